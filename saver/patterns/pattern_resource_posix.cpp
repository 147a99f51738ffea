#include "patterns/pattern_resource_posix.h"

#include <map>
#include <string>
#include <tuple>

#include "patterns/pattern_table.h"

namespace {

using Key = std::tuple<void*, std::string, std::string>;

struct Bytes {
  const uint8_t* image;
  size_t size;
};

std::map<Key, Bytes>& Resources() {
  static std::map<Key, Bytes> resources;
  return resources;
}

}  // namespace

void PatRegisterResource(void* module, const char* name, const char* type, const uint8_t* image,
                         size_t size) {
  Key key{module, name, type};
  if (image)
    Resources()[key] = Bytes{image, size};
  else
    Resources().erase(key);
}

int PatLoadResource(void* module, const char* name, const char* type, void** memory,
                    const uint8_t** image, size_t* size) {
  auto it = Resources().find(Key{module, name ? name : "", type ? type : ""});
  if (it == Resources().end()) return 0;
  *memory = const_cast<uint8_t*>(it->second.image);
  *image = it->second.image;
  *size = it->second.size;
  return 1;
}

int PatEntryDAR(int first, int count, void* module, const char* name, const char* type,
                void** handleOut) {
  return PatEntryDARWith(PatLoadResource, first, count, module, name, type, handleOut);
}
