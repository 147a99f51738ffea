// The MIDI log of MipoSV3-midilog.scr (the saver whose MIDI output writes its
// stream to the file named by MIPO_MIDILOG), for the tests that listen to
// the running saver.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

inline std::wstring MidiLogSaverPath() {
  std::wstring path = L"Z:";
  for (const char* p = MIPO_MIDILOG_SCR_PATH; *p; ++p)
    path.push_back(*p == '/' ? L'\\' : static_cast<wchar_t>(*p));
  return path;
}

struct LogLine {
  std::string kind;
  uint32_t value = 0;
};

inline std::vector<LogLine> ReadLog(const std::string& path) {
  std::vector<LogLine> lines;
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return lines;
  char kind[32];
  char value[32];
  long long us;
  char line[128];
  while (std::fgets(line, sizeof line, f)) {
    value[0] = 0;
    if (std::sscanf(line, "%lld %31s %31s", &us, kind, value) < 2) continue;
    LogLine l;
    l.kind = kind;
    l.value = static_cast<uint32_t>(std::strtoul(value, nullptr, l.kind == "short" ? 16 : 10));
    lines.push_back(l);
  }
  std::fclose(f);
  return lines;
}

// The channel messages of the log from line `from` on.
inline size_t ChannelMessages(const std::vector<LogLine>& log, size_t from = 0) {
  size_t n = 0;
  for (size_t i = from; i < log.size(); ++i) n += log[i].kind == "short";
  return n;
}

// How the stream ends, at the end of the saver or when it rests: controller
// 7 value 0 on every channel, reset, close. Whether `log` ends so.
inline bool EndsWithStreamEnd(const std::vector<LogLine>& log) {
  if (log.size() < 18) return false;
  const size_t tail = log.size() - 18;
  for (uint32_t ch = 0; ch < 16; ++ch)
    if (log[tail + ch].kind != "short" || log[tail + ch].value != (0x0007B0u | ch)) return false;
  return log[tail + 16].kind == "reset" && log[tail + 17].kind == "close";
}

// A log file name of its own in the temp folder, with no file there yet.
inline std::string FreshLogPath(const char* prefix) {
  char dir[MAX_PATH], path[MAX_PATH];
  GetTempPathA(MAX_PATH, dir);
  GetTempFileNameA(dir, prefix, 0, path);
  DeleteFileA(path);
  return path;
}
