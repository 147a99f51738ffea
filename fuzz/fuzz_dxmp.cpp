// Any bytes as a package resource: the decoder stays inside its buffers.
// Bytes that are not a package are packed by our writer and must decode
// back to themselves.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "music/data_source.h"
#include "music/dxmp.h"
#include "music/music_resource_posix.h"

namespace {

std::vector<uint8_t> ReadAll(const uint8_t* bytes, size_t size) {
  MusicRegisterResource("FUZZ_DXMP", "MIDI", bytes, static_cast<uint32_t>(size));
  DataSource source;
  source.SetResourceType("MIDI");
  std::vector<uint8_t> out;
  if (source.Open("FUZZ_DXMP")) {
    out.resize(source.Size());
    if (source.Read(out.data(), static_cast<uint32_t>(out.size())) != out.size())
      __builtin_trap();
  }
  MusicRegisterResource("FUZZ_DXMP", "MIDI", nullptr, 0);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The resource is read in place: give it an exact-size buffer of its own.
  std::vector<uint8_t> copy(data, data + size);
  ReadAll(copy.data(), copy.size());
  if (size >= 5 && std::memcmp(data, "DXMP", 5) == 0) return 0;
  std::vector<uint8_t> packed = DxmpPack(copy, "fuzz.mid");
  std::vector<uint8_t> back = ReadAll(packed.data(), packed.size());
  if (back != copy) __builtin_trap();
  return 0;
}
