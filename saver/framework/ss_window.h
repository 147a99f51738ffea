// Window objects: a window of the class "SimpleSSWindow" belongs to one
// SSWindow object, whose virtual operations receive the window's messages
// with their parameters unpacked. The window procedure finds the object in
// the window's extra memory and hands it the message; the dispatcher
// (WindowProc) turns each known message into one operation.
//
// Objects are owned by their concrete type (the saver keeps them on the
// stack of its entry point); they are never deleted through a base pointer.
#pragma once

#include <windows.h>

#include <cstdint>

// The saver's window class.
constexpr wchar_t kSaverClassName[] = L"SimpleSSWindow";

// Cursors set by RegisterSaverClass; every frame window copies them when it
// is built. A null running cursor hides the cursor while frames run.
extern HCURSOR SSArrowCursor;
extern HCURSOR SSRunningCursor;

// Where the dispatcher sends messages it does not handle itself. Always
// DefWindowProcW in the program; tests point it elsewhere to watch it.
using SSDefaultProc = LRESULT(WINAPI*)(HWND, UINT, WPARAM, LPARAM);
extern SSDefaultProc SSDefaultProcessing;

class SSWindow {
 public:
  // Creates the window; messages that arrive before this returns are
  // handled by SSWindow's own operations. Creation failure leaves the
  // handle null (IsCreated).
  SSWindow(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
           int width, int height, HWND parent, HMENU menu, void* param);
  // A window that outlives its object is detached from it and destroyed.
  ~SSWindow();
  SSWindow(const SSWindow&) = delete;
  SSWindow& operator=(const SSWindow&) = delete;

  // The virtual operations, in the order of the virtual table.
  virtual void OnDestroy();
  virtual LRESULT OnCommand(WORD notifyCode, WORD id, HWND control);
  virtual int OnActivateApp(int active);
  virtual void OnEnable(int enabled);
  virtual void OnPaint(HDC dc);
  virtual LRESULT OnSize();
  virtual LRESULT OnWindowPosChanging(WINDOWPOS* pos);
  virtual void OnMaximized();
  virtual void OnMinimized();
  virtual void OnRestored();
  virtual void OnSysRestore();
  virtual void OnGetMinMaxInfo(MINMAXINFO* info);
  virtual void OnKeyDown(WPARAM key, LPARAM keyData);
  virtual void OnKeyUp(WPARAM key, LPARAM keyData);
  virtual void OnMenuModeEnter();
  virtual void OnMenuClosed();
  virtual void OnSetCursor();
  virtual void OnCursorChanged();
  virtual void OnLButtonDown(UINT keys, WORD x, WORD y);
  virtual void OnLButtonUp(UINT keys, WORD x, WORD y);
  virtual void OnMButtonDown(UINT keys, WORD x, WORD y);
  virtual void OnMButtonUp(UINT keys, WORD x, WORD y);
  virtual void OnRButtonDown(UINT keys, WORD x, WORD y);
  virtual void OnRButtonUp(UINT keys, WORD x, WORD y);
  virtual void OnMouseMove(UINT keys, WORD x, WORD y);
  virtual void OnEnterSizeMove();
  virtual void OnExitSizeMove();
  virtual LRESULT OnMciAborted(WORD device);
  virtual LRESULT OnMciSuccessful(WORD device);
  virtual LRESULT OnMciSuperseded(WORD device);
  virtual LRESULT OnMciFailure(WORD device);
  virtual LRESULT WindowProc();

  // The object bound to a window, or null.
  static SSWindow* FromHandle(HWND window);
  void Bind(HWND window);

  HWND Window() const { return window; }
  bool IsCreated() const { return window != nullptr; }
  HPALETTE Palette() const { return palette; }
  HDC GetDC() const;
  int ReleaseDC(HDC dc) const;
  BOOL SetTitle(LPCWSTR text) const;
  BOOL Invalidate(const RECT* rect, BOOL erase) const;
  UINT_PTR SetTimer(UINT_PTR id, UINT ms, TIMERPROC proc) const;
  BOOL KillTimer(UINT_PTR id) const;
  BOOL ScreenToClient(HWND other, POINT* point) const;
  LONG_PTR GetStyle() const;
  void SetStyle(LONG_PTR style) const;
  BOOL Show(int command) const;
  BOOL Destroy() const;
  // Sizes the window for a client area of width x height (0 keeps that
  // dimension), moved back onto the screen where it would stick out.
  // Returns whether it fits; moves only when it fits or when forced.
  bool ResizeClient(int width, int height, bool repaint, bool force) const;

 protected:
  // Default processing of the message being handled.
  LRESULT Default() const;
  // Selects (unless full screen) and realises the palette in dc; returns
  // the number of entries realised.
  UINT RealizeInto(HDC dc) const;

  HWND window = nullptr;  // null before creation and after WM_NCDESTROY
  UINT message = 0;       // the message being handled, and its parameters;
  WPARAM wParam = 0;      // a message sent while a handler runs overwrites them
  LPARAM lParam = 0;
  int32_t inSizeMove = 0;
  HPALETTE palette = nullptr;

 private:
  LRESULT RealizeWindowPalette();
  friend LRESULT CALLBACK SSWindowProcedure(HWND, UINT, WPARAM, LPARAM);
};

// The window procedure of every class registered here.
LRESULT CALLBACK SSWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Registers a class served by SSWindowProcedure whose windows keep their
// object pointer in their extra memory. Returns whether it succeeded.
bool RegisterWindowClass(LPCWSTR name, HCURSOR cursor, HICON icon, LPCWSTR menu,
                         HBRUSH background, UINT style);

// Registers "SimpleSSWindow" for the saver and sets the program-wide
// cursors: the arrow, and runningCursorName (null: no cursor while frames
// run).
bool RegisterSaverClass(LPCWSTR runningCursorName);
