// Measures, inside the installer's own process, whether every control's
// text fits its control. Fonts are a process's own, so the wizard test
// cannot measure them from outside: it hooks the window's thread with
// MipoClipProbe (which loads this library into the installer) and sends
// the window the registered message "MipoClipProbe". The probe then
// measures each visible control below the window with the control's own
// font, as the control draws it, and writes one line per text (UTF-8) to
// the file beside this library named "<library>.txt":
//
//   fits<TAB>text
//   clipped<TAB>text<TAB>needs WxH, has WxH
//
// "clipped" also stands for a control that reaches outside its parent.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

HINSTANCE self;

struct Room {
  SIZE need{}, has{};
  bool fits = true;
};

std::wstring TextOf(HWND w) {
  const int n = GetWindowTextLengthW(w);
  std::wstring text(static_cast<size_t>(n) + 1, L'\0');
  text.resize(GetWindowTextW(w, text.data(), n + 1));
  return text;
}

// The text laid out by DrawText in a box `width` wide (flags as the
// control draws it), against the box the control has for it.
Room Measure(HDC dc, const std::wstring& text, const RECT& box, UINT flags) {
  Room r;
  RECT calc{0, 0, box.right - box.left, 0};
  if (flags & DT_SINGLELINE) calc.right = 0;
  DrawTextW(dc, text.c_str(), -1, &calc, flags | DT_CALCRECT | DT_EXPANDTABS);
  r.need = {calc.right - calc.left, calc.bottom - calc.top};
  r.has = {box.right - box.left, box.bottom - box.top};
  r.fits = r.need.cx <= r.has.cx && r.need.cy <= r.has.cy;
  return r;
}

struct Line {
  bool fits;
  std::wstring text, detail;
};

void Add(std::vector<Line>* out, const std::wstring& text, const Room& r) {
  wchar_t detail[96];
  swprintf(detail, 96, L"needs %ldx%ld, has %ldx%ld", r.need.cx, r.need.cy, r.has.cx, r.has.cy);
  out->push_back({r.fits, text, detail});
}

// A tree's items (the components page): each item's text within the tree.
void MeasureTree(HWND w, std::vector<Line>* out) {
  RECT client;
  GetClientRect(w, &client);
  for (auto item = reinterpret_cast<HTREEITEM>(SendMessageW(w, TVM_GETNEXTITEM, TVGN_FIRSTVISIBLE, 0)); item;
       item = reinterpret_cast<HTREEITEM>(
           SendMessageW(w, TVM_GETNEXTITEM, TVGN_NEXTVISIBLE, reinterpret_cast<LPARAM>(item)))) {
    wchar_t buf[512] = {};
    TVITEMW tv{};
    tv.mask = TVIF_TEXT;
    tv.hItem = item;
    tv.pszText = buf;
    tv.cchTextMax = 512;
    SendMessageW(w, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
    RECT r{};
    memcpy(&r, &item, sizeof item);  // TVM_GETITEMRECT takes the item in the rectangle
    SendMessageW(w, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&r));
    Room room;
    room.need = {r.right, r.bottom};
    room.has = {client.right, client.bottom};
    room.fits = r.right <= client.right && r.bottom <= client.bottom;
    Add(out, buf, room);
  }
}

void MeasureControl(HWND w, std::vector<Line>* out) {
  wchar_t cls[64] = {};
  GetClassNameW(w, cls, 64);
  const std::wstring kind = cls;
  if (kind == WC_TREEVIEWW) return MeasureTree(w, out);
  std::wstring text = TextOf(w);
  const LONG style = GetWindowLongW(w, GWL_STYLE);
  if (kind == L"ComboBox") {
    const LRESULT i = SendMessageW(w, CB_GETCURSEL, 0, 0);
    const LRESULT n = i == CB_ERR ? CB_ERR : SendMessageW(w, CB_GETLBTEXTLEN, i, 0);
    text.clear();
    if (n != CB_ERR) {
      text.resize(static_cast<size_t>(n) + 1);
      SendMessageW(w, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text.data()));
      text.resize(static_cast<size_t>(n));
    }
  }
  if (text.empty()) return;

  RECT box;
  GetClientRect(w, &box);
  UINT flags = 0;
  HDC dc = GetDC(w);
  const int dpi = GetDeviceCaps(dc, LOGPIXELSX);
  auto font = reinterpret_cast<HFONT>(SendMessageW(w, WM_GETFONT, 0, 0));
  HGDIOBJ old = SelectObject(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(SYSTEM_FONT));
  bool measured = true;
  if (kind == L"Static") {
    const LONG type = style & SS_TYPEMASK;
    if (type != SS_LEFT && type != SS_CENTER && type != SS_RIGHT && type != SS_SIMPLE &&
        type != SS_LEFTNOWORDWRAP) {
      measured = false;  // a picture, a frame or a line
    } else {
      flags = (type == SS_SIMPLE || type == SS_LEFTNOWORDWRAP) ? DT_SINGLELINE : DT_WORDBREAK;
      if (style & SS_NOPREFIX) flags |= DT_NOPREFIX;
    }
  } else if (kind == L"Button") {
    const LONG type = style & BS_TYPEMASK;
    flags = (style & BS_MULTILINE) ? DT_WORDBREAK : DT_SINGLELINE;
    if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) {
      // The face's edge and the focus rectangle inside it.
      InflateRect(&box, -3 * dpi / 96, -3 * dpi / 96);
    } else if (type == BS_GROUPBOX) {
      box.left += 8 * dpi / 96;
      box.right -= 8 * dpi / 96;
      flags = DT_SINGLELINE;
    } else if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE ||
               type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) {
      // The box or the circle, then half a digit's width of space.
      INT digit = 0;
      GetCharWidth32W(dc, L'0', L'0', &digit);
      box.left += 12 * dpi / 96 + 1 + digit / 2;
    } else {
      measured = false;  // drawn by its owner
    }
  } else if (kind == L"Edit") {
    SendMessageW(w, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&box));
    flags = (style & ES_MULTILINE) ? DT_WORDBREAK : DT_SINGLELINE;
    flags |= DT_NOPREFIX;
  } else if (kind == L"ComboBox") {
    box.right -= GetSystemMetrics(SM_CXVSCROLL) + 4 * dpi / 96;
    box.left += 2 * dpi / 96;
    flags = DT_SINGLELINE | DT_NOPREFIX;
  } else {
    measured = false;  // a progress bar, a list of details: no text of their own to fit
  }
  if (measured) Add(out, text, Measure(dc, text, box, flags));
  SelectObject(dc, old);
  ReleaseDC(w, dc);

  // A control that reaches outside its parent is cut off by it.
  HWND parent = GetParent(w);
  RECT mine, room;
  GetWindowRect(w, &mine);
  GetClientRect(parent, &room);
  MapWindowPoints(parent, nullptr, reinterpret_cast<POINT*>(&room), 2);
  if (mine.left < room.left || mine.top < room.top || mine.right > room.right || mine.bottom > room.bottom) {
    Room r;
    r.fits = false;
    r.need = {mine.right - mine.left, mine.bottom - mine.top};
    r.has = {room.right - mine.left, room.bottom - mine.top};
    Add(out, text + L" (outside its parent)", r);
  }
}

void Report(HWND top) {
  std::vector<Line> lines;
  EnumChildWindows(
      top,
      [](HWND w, LPARAM p) {
        if (IsWindowVisible(w)) MeasureControl(w, reinterpret_cast<std::vector<Line>*>(p));
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&lines));
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(self, path, MAX_PATH - 4);
  if (n == 0 || n >= MAX_PATH - 4) return;
  wcscat(path, L".txt");
  std::wstring all;
  for (const Line& l : lines) {
    all += l.fits ? L"fits\t" : L"clipped\t";
    all += l.text;
    if (!l.fits) all += L"\t" + l.detail;
    all += L"\n";
  }
  std::string utf8(all.size() * 3 + 1, '\0');
  utf8.resize(static_cast<size_t>(WideCharToMultiByte(CP_UTF8, 0, all.c_str(), static_cast<int>(all.size()),
                                                       utf8.data(), static_cast<int>(utf8.size()), nullptr,
                                                       nullptr)));
  // Written whole under another name, then renamed: the test reads it
  // only once it is complete.
  const std::wstring tmp = std::wstring(path) + L".tmp";
  FILE* f = _wfopen(tmp.c_str(), L"wb");
  if (!f) return;
  fwrite(utf8.data(), 1, utf8.size(), f);
  fclose(f);
  MoveFileExW(tmp.c_str(), path, MOVEFILE_REPLACE_EXISTING);
}

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK MipoClipProbe(int code, WPARAM wp, LPARAM lp) {
  static const UINT ask = RegisterWindowMessageW(L"MipoClipProbe");
  if (code == HC_ACTION) {
    const auto* m = reinterpret_cast<const CWPSTRUCT*>(lp);
    if (m->message == ask) Report(m->hwnd);
  }
  return CallNextHookEx(nullptr, code, wp, lp);
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) self = instance;
  return TRUE;
}
