// Unit LogoAbout: the version box, shown modally over the main form.
#pragma once

#include <windows.h>

class TFormAbout {
 public:
  // Owned by `owner`; uses the forms' font (not taken over).
  TFormAbout(HINSTANCE instance, HWND owner, HFONT font);
  ~TFormAbout();
  TFormAbout(const TFormAbout&) = delete;
  TFormAbout& operator=(const TFormAbout&) = delete;

  // Shows the box and returns when it is closed; the owner is disabled
  // meanwhile.
  void ShowModal();
  void ButtonOKClick();

 private:
  static LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT OnMessage(UINT msg, WPARAM wp, LPARAM lp);

  HINSTANCE instance_;
  HWND owner_;
  HFONT font_;
  HWND hwnd_ = nullptr;
  bool closed_ = false;
};
