#include "patterns/pattern_resource_posix.h"

#include <map>
#include <string>
#include <tuple>

#include "patterns/pattern_table.h"

namespace {

using Key = std::tuple<void*, std::string, std::string>;

std::map<Key, const uint8_t*>& Resources() {
  static std::map<Key, const uint8_t*> resources;
  return resources;
}

}  // namespace

void PatRegisterResource(void* module, const char* name, const char* type, const uint8_t* image) {
  Key key{module, name, type};
  if (image)
    Resources()[key] = image;
  else
    Resources().erase(key);
}

int PatLoadResource(void* module, const char* name, const char* type, void** memory,
                    const uint8_t** image) {
  auto it = Resources().find(Key{module, name ? name : "", type ? type : ""});
  if (it == Resources().end()) return 0;
  *memory = const_cast<uint8_t*>(it->second);
  *image = it->second;
  return 1;
}
