#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

std::wstring DemoPath() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring p(path, n);
  return p.substr(0, p.find_last_of(L"\\/") + 1) + L"dibra_error_box_demo.exe";
}

struct Found {
  DWORD pid;
  HWND box;
};

BOOL CALLBACK FindBox(HWND hwnd, LPARAM param) {
  Found* f = reinterpret_cast<Found*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  wchar_t cls[32] = {}, title[64] = {};
  GetClassNameW(hwnd, cls, 32);
  GetWindowTextW(hwnd, title, 64);
  if (pid == f->pid && std::wstring(cls) == L"#32770" && std::wstring(title) == L"Dibra Error") {
    f->box = hwnd;
    return FALSE;
  }
  return TRUE;
}

TEST(DibraErrorBox, ShowsTheMinus8ReportInAModalBoxOwnedByTheActiveWindow) {
  std::wstring cmd = L"\"" + DemoPath() + L"\"";
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  ASSERT_TRUE(CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
      << "CreateProcess failed, error " << GetLastError();
  Found found = {pi.dwProcessId, nullptr};
  // Generous: a loaded machine can take many seconds to start a process.
  bool exited = false;
  for (int i = 0; i < 1200 && !found.box && !exited; ++i) {
    Sleep(50);
    EnumWindows(FindBox, reinterpret_cast<LPARAM>(&found));
    exited = WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0;
  }
  ASSERT_NE(found.box, nullptr) << "no box captioned \"Dibra Error\" appeared"
                                << (exited ? " (the demo program ended)" : "");

  wchar_t text[512] = {};
  GetDlgItemTextW(found.box, 0xFFFF, text, 512);  // the box's message control
  EXPECT_EQ(std::wstring(text),
            L"DibraEnd: DibraInitされていないDIBRA構造体が渡されました\n"
            L"(上記をアプリケーションの作者に正確にお伝えください)");
  HWND owner = GetWindow(found.box, GW_OWNER);
  wchar_t ownerClass[64] = {};
  GetClassNameW(owner, ownerClass, 64);
  EXPECT_EQ(std::wstring(ownerClass), L"MipoErrorBoxDemo");
  EXPECT_NE(GetDlgItem(found.box, IDOK), nullptr);
  EXPECT_EQ(GetDlgItem(found.box, IDCANCEL), nullptr) << "MB_OK has a single button";

  PostMessageW(found.box, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  EXPECT_EQ(code, 0u);
  TerminateProcess(pi.hProcess, 1);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

}  // namespace
