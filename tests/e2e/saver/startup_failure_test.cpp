// Start-up failures as a user meets them: copies of the saver whose pattern
// archive is missing, cut short or not an archive show their message boxes
// and end with 0; a copy without its music still runs.
#include <windows.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/settings.h"
#include "patterns/dar_format.h"
#include "saver_process.h"

namespace {

// The saver's own archive resource, as bytes.
std::vector<uint8_t> SaverArchive() {
  std::vector<uint8_t> bytes;
  HMODULE module = LoadLibraryExW(SaverPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) return bytes;
  if (HRSRC res = FindResourceA(module, "MIPOSV3_DAR", "DAR")) {
    const uint8_t* p = static_cast<const uint8_t*>(LockResource(LoadResource(module, res)));
    bytes.assign(p, p + SizeofResource(module, res));
  }
  FreeLibrary(module);
  return bytes;
}

std::string Utf8(const std::wstring& text) {
  std::string out(text.size() * 3 + 1, '\0');
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0],
                                    static_cast<int>(out.size()), nullptr, nullptr);
  out.resize(n > 0 ? n - 1 : 0);
  return out;
}

// A resource type or name: a number or a text.
struct ResId {
  explicit ResId(LPCWSTR id)
      : number(IS_INTRESOURCE(id) ? LOWORD(reinterpret_cast<ULONG_PTR>(id)) : 0),
        text(IS_INTRESOURCE(id) ? L"" : id) {}
  LPCWSTR get() const { return number ? MAKEINTRESOURCEW(number) : text.c_str(); }
  bool operator==(const ResId& o) const { return number == o.number && text == o.text; }
  WORD number;
  std::wstring text;
};

struct Resource {
  ResId type, name;
  WORD language;
  std::vector<uint8_t> bytes;
};

struct Enumeration {
  HMODULE module;
  std::vector<Resource>* all;
};

BOOL CALLBACK EachLanguage(HMODULE m, LPCWSTR type, LPCWSTR name, WORD language, LONG_PTR out) {
  Resource r{ResId(type), ResId(name), language, {}};
  if (HRSRC found = FindResourceExW(m, type, name, language)) {
    const uint8_t* p = static_cast<const uint8_t*>(LockResource(LoadResource(m, found)));
    r.bytes.assign(p, p + SizeofResource(m, found));
  }
  reinterpret_cast<std::vector<Resource>*>(out)->push_back(std::move(r));
  return TRUE;
}

BOOL CALLBACK EachName(HMODULE m, LPCWSTR type, LPWSTR name, LONG_PTR out) {
  return EnumResourceLanguagesW(m, type, name, EachLanguage, out);
}

BOOL CALLBACK EachType(HMODULE m, LPWSTR type, LONG_PTR out) {
  return EnumResourceNamesW(m, type, EachName, out);
}

// Every resource of the saver, with its bytes.
std::vector<Resource> SaverResources() {
  std::vector<Resource> all;
  HMODULE module = LoadLibraryExW(SaverPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) return all;
  EnumResourceTypesW(module, EachType, reinterpret_cast<LONG_PTR>(&all));
  FreeLibrary(module);
  return all;
}

// A copy of the saver in the temporary folder with one resource replaced
// (or removed, when `data` is null). Its resources are written afresh,
// since Wine's UpdateResource does not remove a single one. Deleted again
// at the end.
class SaverCopy {
 public:
  SaverCopy(const wchar_t* type, const wchar_t* name, const std::vector<uint8_t>* data) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    path_ = std::wstring(temp) + L"MipoSV3-copy-" + std::to_wstring(GetCurrentProcessId()) + L".scr";
    const std::vector<Resource> resources = SaverResources();
    if (resources.empty() || !CopyFileW(SaverPath().c_str(), path_.c_str(), FALSE)) return;
    HANDLE update = BeginUpdateResourceW(path_.c_str(), TRUE);
    if (!update) return;
    bool ok = true, met = false;
    for (const Resource& r : resources) {
      const std::vector<uint8_t>* bytes = &r.bytes;
      if (r.type == ResId(type) && r.name == ResId(name)) {
        met = true;
        if (!data) continue;
        bytes = data;
      }
      ok = ok && UpdateResourceW(update, r.type.get(), r.name.get(), r.language,
                                 const_cast<uint8_t*>(bytes->data()),
                                 static_cast<DWORD>(bytes->size()));
    }
    ok = ok && met;
    ready_ = EndUpdateResourceW(update, !ok) && ok;
  }
  ~SaverCopy() { DeleteFileW(path_.c_str()); }
  bool ready() const { return ready_; }
  const std::wstring& path() const { return path_; }
  // Whether the copy still holds the resource.
  bool Holds(const wchar_t* type, const wchar_t* name) const {
    HMODULE m = LoadLibraryExW(path_.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!m) return false;
    const bool found = FindResourceW(m, name, type) != nullptr;
    FreeLibrary(m);
    return found;
  }

 private:
  std::wstring path_;
  bool ready_ = false;
};

class StartupFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\MipoSV3");
    const DWORD off = 0;
    RegSetKeyValueA(HKEY_CURRENT_USER, kSettingsKey, "Bgm", REG_DWORD, &off, 4);
  }
  void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\MipoSV3"); }

  // Waits for the next message box of the saver (not `previous`), checks it
  // against the reference and closes it.
  static HWND ExpectBox(SaverProcess& saver, HWND previous, const std::wstring& text,
                        const BoxLook& reference, const wchar_t* caption = nullptr) {
    HWND box = nullptr;
    for (int i = 0; i < 200 && !box && saver.Running(); ++i) {
      box = saver.FindTopWindow(kDialogClass, nullptr, previous);
      if (!box) PumpFor(50);
    }
    EXPECT_NE(box, nullptr) << "no box for " << Utf8(text);
    if (!box) return nullptr;
    const BoxLook look = LookAt(box);
    EXPECT_NE(look.text.find(text), std::wstring::npos) << Utf8(look.text);
    EXPECT_EQ(look.caption, caption ? std::wstring(caption) : reference.caption);
    EXPECT_EQ(look.owner, nullptr) << "a box with no owner";
    EXPECT_TRUE(look.hasIcon);
    EXPECT_TRUE(look.icon == reference.icon) << "the error icon";
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    return box;
  }
};

TEST_F(StartupFailure, AMissingCutOrForeignArchiveShowsBothMessagesAndEndsWithZero) {
  const BoxLook error = ReferenceBox(MB_ICONERROR);
  ASSERT_FALSE(error.icon.empty());
  ASSERT_FALSE(ReferenceBox(MB_ICONWARNING).icon == error.icon) << "icons must be told apart";

  const std::vector<uint8_t> archive = SaverArchive();
  ASSERT_GT(archive.size(), kDarEntryTableOffset);
  ASSERT_EQ(DarPatternCount(archive.data()), 27);
  // Cut short inside its last pattern, the header still counting 27.
  const std::vector<uint8_t> cut(archive.begin(), archive.end() - 1);
  std::vector<uint8_t> foreign = archive;
  std::memcpy(foreign.data(), "RIFF", 4);

  struct Case {
    const char* name;
    const std::vector<uint8_t>* data;  // null: removed
    bool libraryReport;                // the library's own "not found" box first
  };
  for (const Case& c : {Case{"removed", nullptr, true}, Case{"cut short", &cut, false},
                        Case{"not an archive", &foreign, false}}) {
    SCOPED_TRACE(c.name);
    SaverCopy copy(L"DAR", L"MIPOSV3_DAR", c.data);
    ASSERT_TRUE(copy.ready());
    EXPECT_EQ(copy.Holds(L"DAR", L"MIPOSV3_DAR"), c.data != nullptr);
    SaverProcess saver(L"/s", copy.path());
    ASSERT_TRUE(saver.started());
    HWND last = nullptr;
    if (c.libraryReport)
      last = ExpectBox(saver, last, L"MIPOSV3_DAR: ﾘｿｰｽが見つかりません", error, L"Dibra Error");
    last = ExpectBox(saver, last, L"!PatEntryDAR", error);
    last = ExpectBox(saver, last, L"起動に失敗しました。", error);
    EXPECT_EQ(saver.WaitExit(10000), 0u);
    EXPECT_EQ(saver.FindTopWindow(kSaverClass, nullptr), nullptr);
  }
}

TEST_F(StartupFailure, WithoutItsMusicTheSaverStillRuns) {
  const DWORD on = 1;  // music asked for, and missing
  RegSetKeyValueA(HKEY_CURRENT_USER, kSettingsKey, "Bgm", REG_DWORD, &on, 4);
  SaverCopy copy(L"MIDI", L"BGM", nullptr);
  ASSERT_TRUE(copy.ready());
  EXPECT_FALSE(copy.Holds(L"MIDI", L"BGM"));
  SaverProcess saver(L"/s", copy.path());
  HWND w = saver.WaitSaverWindow(15000);
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(WaitShown(LoadSprite(10), 0, 0, 0.99, 5000)) << "the scene runs";
  EXPECT_EQ(saver.FindTopWindow(kDialogClass, nullptr), nullptr) << "no message";
  PostMessageW(w, WM_KEYDOWN, VK_SPACE, 1);
  EXPECT_EQ(saver.WaitExit(10000), 0u);
}

// A window that cannot be created: a hook in the test's hands refuses the
// saver's window class.
TEST_F(StartupFailure, AWindowThatCannotBeCreatedShowsItsMessageAndEndsWithZero) {
  const BoxLook error = ReferenceBox(MB_ICONERROR);
  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring dll(self, n);
  dll = dll.substr(0, dll.find_last_of(L"\\/") + 1) + L"saver_refuse_window_hook.dll";
  // The hook goes away with the test, whatever happens in it.
  struct Hook {
    HMODULE module = nullptr;
    HHOOK hook = nullptr;
    ~Hook() {
      if (hook) UnhookWindowsHookEx(hook);
      if (module) FreeLibrary(module);
    }
  };
  {
    Hook refuse;
    refuse.module = LoadLibraryW(dll.c_str());
    ASSERT_NE(refuse.module, nullptr);
    auto proc = reinterpret_cast<HOOKPROC>(
        reinterpret_cast<void*>(GetProcAddress(refuse.module, "RefuseSaverWindow")));
    ASSERT_NE(proc, nullptr);
    refuse.hook = SetWindowsHookExW(WH_CBT, proc, refuse.module, 0);
    ASSERT_NE(refuse.hook, nullptr);
    SaverProcess saver(L"/s");
    ExpectBox(saver, nullptr, L"ウィンドウが開かないよう", error);
    EXPECT_EQ(saver.WaitExit(10000), 0u);
    EXPECT_EQ(saver.FindTopWindow(kSaverClass, nullptr), nullptr);
  }
  // Without the hook the saver opens its window again.
  SaverProcess saver(L"/s");
  HWND w = saver.WaitSaverWindow(15000);
  ASSERT_NE(w, nullptr);
  PostMessageW(w, WM_KEYDOWN, VK_SPACE, 1);
  EXPECT_EQ(saver.WaitExit(10000), 0u);
}

}  // namespace
