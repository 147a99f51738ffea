// Runs this thread's messages for a while: test and driver programs wait
// this way so that their own windows keep answering while they wait.
#pragma once

#include <windows.h>

#include <cstdint>

inline void PumpFor(DWORD ms) {
  const DWORD end = GetTickCount() + ms;
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    const DWORD now = GetTickCount();
    if (static_cast<int32_t>(end - now) <= 0) return;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, end - now, QS_ALLINPUT);
  }
}

// Runs this thread's messages until done() holds or ms have passed; whether
// it held. For waiting on a state another program reaches in its own time.
template <class Done>
bool PumpUntil(DWORD ms, Done done) {
  const DWORD end = GetTickCount() + ms;
  for (;;) {
    if (done()) return true;
    if (static_cast<int32_t>(end - GetTickCount()) <= 0) return false;
    PumpFor(20);
  }
}
