// Runs a gtest program of the test's own folder inside a Wine virtual
// desktop (display-mode switches then stay inside the desktop window) and
// checks its XML report: at least one test ran, none failed. `arguments`
// are passed on to the program (a --gtest_filter, say).
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

inline void RunInVirtualDesktop(const std::wstring& program, const std::wstring& desktop,
                                const std::wstring& size = L"1024x768",
                                const std::wstring& arguments = L"") {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring self(path, n);
  const std::wstring folder = self.substr(0, self.find_last_of(L"\\/") + 1);
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring pid = std::to_wstring(GetCurrentProcessId());
  const std::wstring report = std::wstring(temp) + desktop + L"_" + pid + L".xml";
  DeleteFileW(report.c_str());
  std::wstring cmd = L"explorer.exe /desktop=" + desktop + pid + L"," + size + L" \"" + folder +
                     program + L"\" " + arguments + L" --gtest_output=xml:" + report;
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  ASSERT_TRUE(CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  const DWORD waited = WaitForSingleObject(pi.hProcess, 180000);
  if (waited != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  ASSERT_EQ(waited, WAIT_OBJECT_0) << "the virtual desktop did not end within 3 minutes";

  std::ifstream in(report.c_str(), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  in.close();
  const std::string xml = s.str();
  ASSERT_FALSE(xml.empty()) << "the program wrote no report";
  DeleteFileW(report.c_str());
  const size_t root = xml.find("<testsuites ");
  ASSERT_NE(root, std::string::npos) << xml;
  const std::string head = xml.substr(root, xml.find('>', root) - root);
  EXPECT_EQ(head.find("tests=\"0\""), std::string::npos) << "no test ran";
  EXPECT_NE(head.find("failures=\"0\""), std::string::npos) << xml;
  EXPECT_NE(head.find("errors=\"0\""), std::string::npos) << xml;
}
