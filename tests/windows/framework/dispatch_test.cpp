#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recording_window.h"

namespace {

using Calls = std::vector<std::string>;

std::string Def(UINT message, unsigned long long wParam, unsigned long long lParam) {
  char text[80];
  std::snprintf(text, sizeof text, "Def(%04x,%llx,%llx)", message, wParam, lParam);
  return text;
}

struct Row {
  const char* what;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  Calls expected;
  bool checkResult = false;
  LRESULT result = 0;
};

class DispatchTest : public FrameworkTest {};

// Each message is sent to a running frame window with default processing
// only written down; the log must hold exactly the expected calls.
TEST_F(DispatchTest, EachMessageReachesItsOperationOrDefaultProcessing) {
  RecordingWindow w;
  ASSERT_TRUE(w.IsCreated());
  ASSERT_EQ(w.StateCode(), 0);
  HWND self = w.Window();
  HMENU menu = CreateMenu();
  MINMAXINFO info = {};
  WINDOWPOS pos = {};
  const auto selfHex = calls::Hex(self);
  const auto menuHex = calls::Hex(menu);
  const auto infoHex = calls::Hex(&info);
  const auto posHex = calls::Hex(&pos);
  char buf[96];
  auto S = [&buf](const char* format, unsigned long long v) {
    std::snprintf(buf, sizeof buf, format, v);
    return std::string(buf);
  };
  const LPARAM farPoint = MAKELPARAM(0xFFFE, 0x8001);  // x 65534, y 32769

  const std::vector<Row> rows = {
      {"SC_SCREENSAVE", WM_SYSCOMMAND, SC_SCREENSAVE, 0, {Def(0x112, 0xF140, 0)}},
      {"SC_CLOSE", WM_SYSCOMMAND, SC_CLOSE, 0, {Def(0x112, 0xF060, 0)}},
      {"SC_RESTORE", WM_SYSCOMMAND, SC_RESTORE, 0, {Def(0x112, 0xF120, 0)}},
      {"0xF000", WM_SYSCOMMAND, 0xF000, 0, {Def(0x112, 0xF000, 0)}},
      {"a high word makes it a system value", WM_SYSCOMMAND, 0x51234, 0, {Def(0x112, 0x51234, 0)}},
      {"0x1234", WM_SYSCOMMAND, 0x1234, 0x40,
       {"OnCommand(0,0x1234,40)", Def(0x112, 0x1234, 0x40)}},
      {"WM_COMMAND", WM_COMMAND, MAKEWPARAM(0x42, 3), 0x99,
       {"OnCommand(3,0x42,99)", Def(0x111, 0x30042, 0x99)}},
      {"menu closed", WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0,
       {"OnMenuClosed", Def(0x11F, 0xFFFF0000, 0)}},
      {"0xFFFF with a menu", WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), reinterpret_cast<LPARAM>(menu),
       {Def(0x11F, 0xFFFF0000, menuHex)}},
      {"an item selected", WM_MENUSELECT, MAKEWPARAM(5, 0x80), 0, {Def(0x11F, 0x800005, 0)}},
      {"palette changed by itself", WM_PALETTECHANGED, reinterpret_cast<WPARAM>(self), 0,
       {Def(0x311, selfHex, 0)}},
      {"palette changed by another", WM_PALETTECHANGED, reinterpret_cast<WPARAM>(GetDesktopWindow()), 0,
       {}},
      {"new palette", WM_QUERYNEWPALETTE, 0, 0, {}},
      {"MCI successful", 0x3B9, 1, 0x20007, {"OnMciSuccessful(7)"}, true, 0x107},
      {"MCI superseded", 0x3B9, 2, 0x20007, {"OnMciSuperseded(7)"}, true, 0x107},
      {"MCI aborted", 0x3B9, 4, 0x20007, {"OnMciAborted(7)"}, true, 0x107},
      {"MCI failure", 0x3B9, 8, 0x20007, {"OnMciFailure(7)"}, true, 0x107},
      {"MCI 3", 0x3B9, 3, 7, {Def(0x3B9, 3, 7)}},
      {"MCI 5", 0x3B9, 5, 7, {Def(0x3B9, 5, 7)}},
      {"MCI 6", 0x3B9, 6, 7, {Def(0x3B9, 6, 7)}},
      {"MCI 7", 0x3B9, 7, 7, {Def(0x3B9, 7, 7)}},
      {"MCI 9", 0x3B9, 9, 7, {Def(0x3B9, 9, 7)}},
      {"left double click", WM_LBUTTONDBLCLK, MK_LBUTTON, 0x50005, {Def(0x203, 1, 0x50005)}},
      {"right double click", WM_RBUTTONDBLCLK, MK_RBUTTON, 0x50005, {Def(0x206, 2, 0x50005)}},
      {"middle double click", WM_MBUTTONDBLCLK, MK_MBUTTON, 0x50005, {Def(0x209, 0x10, 0x50005)}},
      {"left down", WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, farPoint, {"OnLButtonDown(5,65534,32769)"}, true, 0},
      {"left up", WM_LBUTTONUP, MK_SHIFT, farPoint, {"OnLButtonUp(4,65534,32769)"}},
      {"right down", WM_RBUTTONDOWN, MK_RBUTTON, farPoint, {"OnRButtonDown(2,65534,32769)"}},
      {"right up", WM_RBUTTONUP, 0, farPoint, {"OnRButtonUp(0,65534,32769)"}},
      {"middle down", WM_MBUTTONDOWN, MK_MBUTTON, farPoint, {"OnMButtonDown(16,65534,32769)"}},
      {"middle up", WM_MBUTTONUP, 0, farPoint, {"OnMButtonUp(0,65534,32769)"}},
      {"move: only the low 32 bits of lParam count", WM_MOUSEMOVE, 0,
       static_cast<LPARAM>(0x1234000000020003LL), {"OnMouseMove(0,3,2)"}},
      {"key down", WM_KEYDOWN, 'A', 0x1E0001, {"OnKeyDown(0x41,0x1e0001)"}, true, 0},
      {"key up", WM_KEYUP, 'A', 0xC01E0001, {"OnKeyUp(0x41,0xc01e0001)"}},
      {"Print Screen without full screen", WM_KEYUP, VK_SNAPSHOT, 1, {"OnKeyUp(0x2c,0x1)"}},
      {"enter size/move", WM_ENTERSIZEMOVE, 0, 0, {"OnEnterSizeMove"}},
      {"exit size/move", WM_EXITSIZEMOVE, 0, 0, {"OnExitSizeMove"}},
      {"min/max info", WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info),
       {S("OnGetMinMaxInfo(%llx)", infoHex)}, true, 0},
      {"position changing", WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos),
       {S("OnWindowPosChanging(%llx)", posHex), Def(0x46, 0, posHex)}},
      {"maximized", WM_SIZE, SIZE_MAXIMIZED, 0, {"OnSize", "OnMaximized"}, true, 0},
      {"restored", WM_SIZE, SIZE_RESTORED, 0, {"OnSize", "OnRestored"}},
      {"shown", WM_SIZE, SIZE_MAXSHOW, 0, {"OnSize"}},
      {"create", WM_CREATE, 0, 0, {}, true, 0},
      {"enabled", WM_ENABLE, 1, 0, {"OnEnable(1)"}},
      {"activated", WM_ACTIVATEAPP, 1, 0, {"OnActivateApp(1)", "DibraActivate(1)"}},
      {"caption active", WM_NCACTIVATE, 1, 0, {Def(0x86, 1, 0), "OnActivateApp(1)", "DibraActivate(1)"}},
      {"a message of its own", WM_USER + 7, 8, 9, {Def(WM_USER + 7, 8, 9)}},
  };
  calls::ForwardDefault() = false;
  for (const Row& row : rows) {
    calls::Log().clear();
    LRESULT result = SendMessageW(self, row.message, row.wParam, row.lParam);
    EXPECT_EQ(calls::Log(), row.expected) << row.what;
    if (row.checkResult) {
      EXPECT_EQ(result, row.result) << row.what;
    }
  }
  calls::ForwardDefault() = true;
  DestroyMenu(menu);
  EXPECT_EQ(w.StateCode(), 0) << "none of these changed the state";
}

TEST_F(DispatchTest, PostedMessagesTakeTheSameRoute) {
  RecordingWindow w;
  calls::Log().clear();
  PostMessageW(w.Window(), WM_COMMAND, MAKEWPARAM(9, 0), 0);
  PostMessageW(w.Window(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 4));
  PostMessageW(w.Window(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(3, 4));
  calls::ForwardDefault() = false;
  PumpPending();
  calls::ForwardDefault() = true;
  EXPECT_EQ(calls::Log(), (Calls{"OnCommand(0,0x9,0)", Def(0x111, 9, 0), "OnLButtonDown(1,3,4)",
                                 Def(0x203, 1, 0x40003)}));
}

TEST_F(DispatchTest, SizeMoveLoopIsFlagged) {
  RecordingWindow w;
  SendMessageW(w.Window(), WM_ENTERSIZEMOVE, 0, 0);
  EXPECT_EQ(w.InSizeMove(), 1);
  SendMessageW(w.Window(), WM_EXITSIZEMOVE, 0, 0);
  EXPECT_EQ(w.InSizeMove(), 0);
}

TEST_F(DispatchTest, TheWindowKeepsItsObjectInItsExtraMemory) {
  RecordingWindow w;
  EXPECT_EQ(SSWindow::FromHandle(w.Window()), &w);
  EXPECT_EQ(GetClassLongPtrW(w.Window(), GCL_CBWNDEXTRA), static_cast<LONG_PTR>(sizeof(void*)));
  EXPECT_EQ(SSWindow::FromHandle(nullptr), nullptr);
  EXPECT_EQ(SSWindow::FromHandle(GetDesktopWindow()), nullptr);
}

TEST_F(DispatchTest, AfterNcDestroyTheObjectHasNoWindow) {
  RecordingWindow w;
  HWND h = w.Window();
  ASSERT_TRUE(DestroyWindow(h));
  EXPECT_FALSE(w.IsCreated());
  EXPECT_EQ(w.Window(), nullptr);
  EXPECT_EQ(calls::Count("OnDestroy"), 1u);
  // Wrappers act on the null handle: nothing happens to any window.
  EXPECT_FALSE(w.SetTitle(L"gone"));
  EXPECT_FALSE(w.Destroy());
  EXPECT_FALSE(IsWindow(h));
}

TEST_F(DispatchTest, PaintingSelectsThePaletteUnlessFullScreenIsHeld) {
  LOGPALETTE lp = {0x300, 1, {{10, 20, 30, 0}}};
  HPALETTE pal = CreatePalette(&lp);
  RecordingWindow w;
  w.SetPalette(pal);
  for (int fullScreen : {0, 1}) {
    fakeFullScreenActive = fullScreen;
    calls::Log().clear();
    InvalidateRect(w.Window(), nullptr, FALSE);
    SendMessageW(w.Window(), WM_PAINT, 0, 0);
    ASSERT_EQ(calls::Log().size(), 1u);
    EXPECT_EQ(calls::Log()[0], fullScreen ? "OnPaint(no palette)" : "OnPaint(palette)");
  }
  w.SetPalette(nullptr);
  DeleteObject(pal);
}

// Print Screen copies the full-screen picture only when this window holds
// full screen and the clipboard can be opened; the clipboard is closed
// again afterwards.
TEST_F(DispatchTest, PrintScreenCopiesTheFullScreenPictureOfThisWindow) {
  RecordingWindow w;
  RecordingWindow other(L"Other");
  const std::string copied = "Copy(clipboard open by the window)";
  struct Case {
    const char* what;
    HWND fullScreen;
    WPARAM key;
    bool clipboardBusy;
    bool copies;
  };
  const Case cases[] = {
      {"held by this window", w.Window(), VK_SNAPSHOT, false, true},
      {"another key", w.Window(), VK_SPACE, false, false},
      {"held by another window", other.Window(), VK_SNAPSHOT, false, false},
      {"no full screen", nullptr, VK_SNAPSHOT, false, false},
      {"clipboard held elsewhere", w.Window(), VK_SNAPSHOT, true, false},
  };
  for (const Case& c : cases) {
    fakeFullScreenWindow = c.fullScreen;
    ASSERT_TRUE(ClipboardFree());
    if (c.clipboardBusy) {
      ASSERT_TRUE(OpenClipboard(other.Window()));
    }
    calls::Log().clear();
    SendMessageW(w.Window(), WM_KEYUP, c.key, 0xC0370001);
    EXPECT_EQ(calls::Count(copied), c.copies ? 1u : 0u) << c.what;
    EXPECT_EQ(GetOpenClipboardWindow(), c.clipboardBusy ? other.Window() : nullptr) << c.what;
    if (c.clipboardBusy) CloseClipboard();
  }
}

TEST_F(DispatchTest, ClassRegistration) {
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof wc;
  ASSERT_TRUE(GetClassInfoExW(GetModuleHandleW(nullptr), kSaverClassName, &wc));
  EXPECT_EQ(wc.style, static_cast<UINT>(CS_DBLCLKS));
  EXPECT_EQ(wc.lpfnWndProc, &SSWindowProcedure);
  EXPECT_EQ(wc.cbWndExtra, static_cast<int>(sizeof(void*)));
  EXPECT_EQ(wc.cbClsExtra, 0);
  EXPECT_EQ(wc.hCursor, nullptr);
  EXPECT_EQ(wc.hbrBackground, nullptr);
  EXPECT_EQ(wc.lpszMenuName, nullptr);
  EXPECT_EQ(SSArrowCursor, LoadCursorW(nullptr, IDC_ARROW));
  EXPECT_EQ(SSRunningCursor, nullptr) << "no running cursor was asked for";
  EXPECT_FALSE(RegisterSaverClass(IDC_ARROW)) << "the class exists already";
  EXPECT_EQ(SSRunningCursor, LoadCursorW(nullptr, IDC_ARROW));
  SSRunningCursor = nullptr;

  EXPECT_TRUE(RegisterWindowClass(L"FrameworkTestClass", nullptr, nullptr, nullptr, nullptr,
                                  0x12345 | CS_HREDRAW));
  ASSERT_TRUE(GetClassInfoExW(GetModuleHandleW(nullptr), L"FrameworkTestClass", &wc));
  EXPECT_EQ(wc.style, static_cast<UINT>(0x2345 | CS_HREDRAW)) << "only the low 16 bits";
}

TEST_F(DispatchTest, ResizeClientSizesTheClientAreaAndKeepsTheWindowOnScreen) {
  RecordingWindow w;
  const int screenW = GetSystemMetrics(SM_CXFULLSCREEN);
  const int screenH = GetSystemMetrics(SM_CYFULLSCREEN);
  RECT r;
  EXPECT_TRUE(w.ResizeClient(200, 100, false, false));
  GetClientRect(w.Window(), &r);
  EXPECT_EQ(r.right, 200);
  EXPECT_EQ(r.bottom, 100);

  // Width 0 keeps the width.
  EXPECT_TRUE(w.ResizeClient(0, 120, false, false));
  GetClientRect(w.Window(), &r);
  EXPECT_EQ(r.right, 200);
  EXPECT_EQ(r.bottom, 120);

  // Sticking out on the right: moved left so that it fits.
  MoveWindow(w.Window(), screenW - 50, 10, 100, 100, FALSE);
  EXPECT_TRUE(w.ResizeClient(300, 100, false, false));
  GetWindowRect(w.Window(), &r);
  EXPECT_EQ(r.right, screenW);
  EXPECT_EQ(r.top, 10);

  // Too big for the screen: not moved unless forced.
  RECT before;
  GetWindowRect(w.Window(), &before);
  EXPECT_FALSE(w.ResizeClient(screenW + 10, 100, false, false));
  GetWindowRect(w.Window(), &r);
  EXPECT_TRUE(EqualRect(&r, &before));
  EXPECT_FALSE(w.ResizeClient(100, screenH + 10, false, true));
  GetWindowRect(w.Window(), &r);
  EXPECT_EQ(r.top, 0) << "forced: moved to the top";
}

TEST_F(DispatchTest, StyleWrappers) {
  RecordingWindow w;
  LONG_PTR style = w.GetStyle();
  EXPECT_TRUE(style & WS_CAPTION);
  w.SetStyle(style & ~WS_CAPTION);
  EXPECT_FALSE(w.GetStyle() & WS_CAPTION);
  RECT outer, client;
  GetWindowRect(w.Window(), &outer);
  GetClientRect(w.Window(), &client);
  EXPECT_LT(outer.bottom - outer.top - client.bottom, GetSystemMetrics(SM_CYCAPTION))
      << "the frame was recomputed without the caption";
}

}  // namespace
