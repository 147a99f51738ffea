// What Windows reads from the saver file without running it: the name the
// Screen Saver page lists (string 1), the version page, and the manifest.
#include <windows.h>
#include <psapi.h>
#include <gtest/gtest.h>

#include <cwctype>
#include <string>
#include <vector>

#include "saver_process.h"

namespace {

// Each test gets its own mapping of the file. When the ASSERT in SetUp fails, gtest skips the test
// body but still calls TearDown, so module starts null and is checked before it is freed.
class SaverFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // Mapped as data, the file's entry point is not run and its imports are not loaded, while the
    // resource functions still accept the handle.
    module = LoadLibraryExW(SaverPath().c_str(), nullptr,
                            LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr) << GetLastError();
  }
  void TearDown() override {
    if (module) FreeLibrary(module);
  }
  HMODULE module = nullptr;
};

// One string of the version resource's Japanese/Unicode block.
std::wstring VersionString(const std::vector<char>& info, const wchar_t* name) {
  void* value = nullptr;
  UINT size = 0;
  // The block's name is language then code page in hex: 0411 is Japanese and 04B0 is 1200, UTF-16.
  const std::wstring path = std::wstring(L"\\StringFileInfo\\041104B0\\") + name;
  // The value returned points into info, so it is copied out as a string. A missing entry gives an
  // empty string, which fails the caller's comparison instead of crashing it.
  if (!VerQueryValueW(info.data(), path.c_str(), &value, &size) || size == 0) return L"";
  return std::wstring(static_cast<const wchar_t*>(value));
}

TEST_F(SaverFile, ListedByItsOwnName) {
  wchar_t text[128] = {};
  ASSERT_GT(LoadStringW(module, 1, text, 128), 0);
  EXPECT_STREQ(text, L"Mipomipo Screen Saver 3");
}

TEST_F(SaverFile, CarriesAVersionResource) {
  const std::wstring path = SaverPath();
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
  ASSERT_GT(size, 0u);
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixedSize = 0;
  // The root block is the fixed, language-neutral part. The pointer leads into info, which must
  // outlive it.
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedSize));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // The MS half packs two 16-bit numbers, major on top: 3.1 would be 0x00030001, and HIWORD gives
  // 3.
  EXPECT_EQ(HIWORD(fixed->dwFileVersionMS), MIPO_VERSION_MAJOR);
  EXPECT_EQ(HIWORD(fixed->dwProductVersionMS), MIPO_VERSION_MAJOR);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

  struct Field {
    const wchar_t* name;
    const wchar_t* want;  // null: any non-empty text
  };
  const Field fields[] = {
      {L"ProductName", L"Mipomipo Screen Saver 3"},
      {L"CompanyName", L"Mipomipo"},
      {L"FileDescription", L"Mipomipo Screen Saver 3"},
      {L"OriginalFilename", L"MipoSV3.scr"},
      {L"FileVersion", MIPO_VERSION_TEXT},
      {L"ProductVersion", MIPO_VERSION_TEXT},
      {L"LegalCopyright", nullptr},
  };
  for (const Field& f : fields) {
    const std::wstring got = VersionString(info, f.name);
    if (f.want) {
      EXPECT_EQ(got, f.want) << f.name;
    } else {
      // Without an exact text to match, the string must contain this word; a missing entry comes
      // back empty and fails here too.
      EXPECT_NE(got.find(L"Mipomipo"), std::wstring::npos) << f.name;
    }
  }
}

TEST_F(SaverFile, ManifestAsksForPerMonitorDpiCommonControls6AndNoElevation) {
  HRSRC res = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
  ASSERT_NE(res, nullptr);
  const char* bytes = static_cast<const char*>(LockResource(LoadResource(module, res)));
  ASSERT_NE(bytes, nullptr);
  // Resource bytes carry no terminating null, so the length comes from SizeofResource. The copy is
  // searched as plain text, so spacing and attribute order must match the wanted strings exactly.
  const std::string xml(bytes, SizeofResource(module, res));
  const char* wanted[] = {
      // per-monitor awareness, newest form first, with its fallbacks
      "<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2, PerMonitor</dpiAwareness>",
      "<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true/pm</dpiAware>",
      // Windows 7, 8, 8.1, 10 and 11
      "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
      "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
      "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
      "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",
      "<requestedExecutionLevel level=\"asInvoker\"",
      "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
  };
  for (const char* w : wanted) EXPECT_NE(xml.find(w), std::string::npos) << w;
}

// The manifest takes effect: the settings dialog of a running saver uses
// the common controls of version 6, which live in the side-by-side store;
// without the manifest the system folder's older comctl32 is loaded.
TEST(SaverManifest, SettingsDialogRunsOnCommonControls6) {
  SaverProcess saver(L"/c");
  ASSERT_TRUE(saver.started());
  // The dialog has to be up before the modules are listed, as the process may still be loading its
  // libraries until then.
  HWND dialog = saver.WaitTopWindow(kDialogClass, nullptr, 15000);
  ASSERT_NE(dialog, nullptr);
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, saver.id());
  ASSERT_NE(process, nullptr);
  HMODULE modules[512];
  DWORD bytes = 0;
  ASSERT_TRUE(EnumProcessModules(process, modules, sizeof modules, &bytes));
  std::vector<std::wstring> comctl;
  for (DWORD i = 0; i < bytes / sizeof(HMODULE); ++i) {
    wchar_t path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameExW(process, modules[i], path, MAX_PATH);
    std::wstring p(path, n);
    // The case of a module's path can vary, so it is lowered to match the lower-case names
    // searched for.
    for (wchar_t& c : p) c = static_cast<wchar_t>(std::towlower(c));
    if (p.find(L"comctl32.dll") != std::wstring::npos) comctl.push_back(p);
  }
  CloseHandle(process);
  // Exactly one copy: a second comctl32 from the system folder would fail here, and an empty list
  // stops before comctl[0] is read.
  ASSERT_EQ(comctl.size(), 1u);
  EXPECT_NE(comctl[0].find(L"\\winsxs\\"), std::wstring::npos) << std::string(comctl[0].begin(), comctl[0].end());
  EXPECT_NE(comctl[0].find(L"common-controls"), std::wstring::npos);
  // This is the message a press of Cancel sends; the dialog is expected to close on it and the
  // process to end with code 0.
  PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  EXPECT_EQ(saver.WaitExit(10000), 0u);
}

}  // namespace
