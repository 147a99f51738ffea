#include "music/music_resource_posix.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "music/data_source.h"

namespace {

using Key = std::pair<std::string, std::string>;
struct Block {
  const uint8_t* bytes;
  uint32_t size;
};

std::mutex g_lock;
std::map<Key, Block>& Blocks() {
  static std::map<Key, Block> blocks;
  return blocks;
}

}  // namespace

void MusicRegisterResource(const char* name, const char* type, const uint8_t* bytes,
                           uint32_t size) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (bytes)
    Blocks()[Key{name, type}] = Block{bytes, size};
  else
    Blocks().erase(Key{name, type});
}

bool MusicFindResource(const char* name, const char* type, const uint8_t** bytes,
                       uint32_t* size) {
  std::lock_guard<std::mutex> hold(g_lock);
  auto it = Blocks().find(Key{name, type});
  if (it == Blocks().end()) return false;
  *bytes = it->second.bytes;
  *size = it->second.size;
  return true;
}
