// Any bytes as the file BGM or BGM.dpa in the current directory, opened the
// way the player opens its music, then built into a sequence.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "music/data_source.h"
#include "music/midi_sequence.h"

namespace {

char g_dir[] = "/tmp/mipo-fuzz-ds-XXXXXX";

void RemoveFolder() {
  std::remove("BGM");
  std::remove("BGM.dpa");
  if (chdir("/") == 0) rmdir(g_dir);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A private folder, so that no file of the caller is read or replaced.
  if (!mkdtemp(g_dir) || chdir(g_dir) != 0) std::abort();
  std::atexit(RemoveFolder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const char* file = (data[0] & 1) ? "BGM.dpa" : "BGM";
  std::remove("BGM");
  std::remove("BGM.dpa");
  std::FILE* f = std::fopen(file, "wb");
  if (!f) std::abort();
  std::fwrite(data + 1, 1, size - 1, f);
  std::fclose(f);

  DataSource source;
  source.SetResourceType("MIDI");
  if (!source.Open("BGM")) return 0;
  uint32_t n = source.Size();
  std::vector<uint8_t> image(n);
  if (source.Read(image.data(), n) != n) __builtin_trap();
  // A plain file reads back as written.
  if (source.kind() == DataSource::kFile &&
      (n != size - 1 || !std::equal(image.begin(), image.end(), data + 1)))
    __builtin_trap();
  MidiSequence seq;
  seq.BuildFromImage(image.data(), image.size());
  return 0;
}
