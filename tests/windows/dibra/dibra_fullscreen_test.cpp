// Runs the full-screen tests (dibra_fullscreen_child.cxx) inside a Wine
// virtual desktop of 1024 x 768, where display-mode switches stay inside
// the desktop window, and reports their outcome from the XML report.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

std::wstring Folder() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring p(path, n);
  return p.substr(0, p.find_last_of(L"\\/") + 1);
}

std::string ReadAll(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(DibraFullScreenInVirtualDesktop, AllFullScreenTestsPass) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring pid = std::to_wstring(GetCurrentProcessId());
  const std::wstring report = std::wstring(temp) + L"dibra_fullscreen_" + pid + L".xml";
  DeleteFileW(report.c_str());
  std::wstring cmd = L"explorer.exe /desktop=DibraFullScreen" + pid + L",1024x768 \"" + Folder() +
                     L"dibra_fullscreen_child.exe\" --gtest_output=xml:" + report;
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  ASSERT_TRUE(CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  const DWORD waited = WaitForSingleObject(pi.hProcess, 180000);
  if (waited != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  ASSERT_EQ(waited, WAIT_OBJECT_0) << "the virtual desktop did not end within 3 minutes";

  const std::string xml = ReadAll(report);
  ASSERT_FALSE(xml.empty()) << "the full-screen tests wrote no report";
  DeleteFileW(report.c_str());
  const size_t root = xml.find("<testsuites ");
  ASSERT_NE(root, std::string::npos) << xml;
  const std::string head = xml.substr(root, xml.find('>', root) - root);
  EXPECT_EQ(head.find("tests=\"0\""), std::string::npos) << "no full-screen test ran";
  EXPECT_NE(head.find("failures=\"0\""), std::string::npos) << xml;
  EXPECT_NE(head.find("errors=\"0\""), std::string::npos) << xml;
}

}  // namespace
