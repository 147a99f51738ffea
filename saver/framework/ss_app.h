// The application object: knows the program's main window, quits the
// message loop when that window is destroyed, and runs the message pump
// with its idle list.
#pragma once

#include <windows.h>

#include "framework/idle_list.h"

class SSWindow;

class SSApp {
 public:
  // Makes itself the application object (the last one built wins).
  SSApp(HINSTANCE instance, HINSTANCE previous, LPCWSTR commandLine, int show);
  // Stops being the application object.
  ~SSApp();
  SSApp(const SSApp&) = delete;
  SSApp& operator=(const SSApp&) = delete;

  // The application object, or null.
  static SSApp* Current();

  SSWindow* MainWindow() const { return mainWindow_; }
  void SetMainWindow(SSWindow* window) { mainWindow_ = window; }
  HINSTANCE Instance() const { return instance_; }
  HACCEL Accelerators() const { return accelerators_; }
  void SetAccelerators(HACCEL table) { accelerators_ = table; }
  int ExitCode() const { return exitCode_; }
  const IdleList& Idle() const { return idle_; }

  int AddIdle(IdleCallback callback, void* context) { return idle_.Add(callback, context); }
  int RemoveIdle(IdleCallback callback, void* context) { return idle_.Remove(callback, context); }

  // Pumps messages, running one idle entry each time the queue is empty,
  // until WM_QUIT; returns (and keeps) its exit code.
  int Run();

  // The main window was destroyed: posts WM_QUIT with exit code 0.
  virtual void OnMainWindowDestroyed();

 private:
  IdleList idle_;
  HINSTANCE instance_;
  HINSTANCE previous_;
  int exitCode_ = 0;
  HACCEL accelerators_ = nullptr;
  SSWindow* mainWindow_ = nullptr;
};
