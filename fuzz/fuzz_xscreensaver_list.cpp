// Any bytes as ~/.xscreensaver (first byte even) or, with no such file,
// as xscreensaver's app-defaults file (first byte odd): the list editor
// never crashes, and on every file it agrees to change, adding our entry
// then taking it out gives the very bytes back (or no file again).
#include <cstddef>
#include <cstdint>
#include <string>

#include "xscreensaver_list.h"
#include "xscreensaver_shapes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool noFile = data[0] & 1;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const ListDefaults defaults{noFile ? rest : std::string(xss_shapes::kDefaults), "/etc/X11/app-defaults/XScreenSaver"};
  const std::string* file = noFile ? nullptr : &rest;

  RemoveFromList(file, &defaults);
  const ListEdit added = AddToList(file, &defaults);
  if (!added.error.empty() || !added.changed) return 0;
  if (added.entry < 1 || added.noFile) __builtin_trap();
  const ListEdit again = AddToList(&added.text, &defaults);
  if (!again.error.empty() || again.changed || again.entry != added.entry) __builtin_trap();
  const ListEdit removed = RemoveFromList(&added.text, &defaults);
  if (!removed.error.empty() || !removed.changed || removed.noFile != noFile) __builtin_trap();
  if (!noFile && removed.text != rest) __builtin_trap();
  return 0;
}
