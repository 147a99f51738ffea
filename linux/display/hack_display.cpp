#include "hack_display.h"

HackDisplayKind ChooseDisplay(const HackOptions& options, const char* waylandDisplay) {
  if (options.display == HackDisplayChoice::X11) return HackDisplayKind::X11;
  if (options.display == HackDisplayChoice::Wayland) return HackDisplayKind::Wayland;
  // An X window named (-root, -window-id, XSCREENSAVER_WINDOW): the hack
  // runs under xscreensaver, on X11 or XWayland.
  if (options.target != HackTarget::OwnWindow) return HackDisplayKind::X11;
  return waylandDisplay && *waylandDisplay ? HackDisplayKind::Wayland : HackDisplayKind::X11;
}

std::string FramePath(const std::string& file, const std::string& outputName) {
  if (outputName.empty()) return file;
  const size_t slash = file.rfind('/');
  const size_t dot = file.rfind('.');
  const bool hasExtension = dot != std::string::npos && dot > 0 &&
                            (slash == std::string::npos || dot > slash + 1);
  if (!hasExtension) return file + "-" + outputName;
  return file.substr(0, dot) + "-" + outputName + file.substr(dot);
}
