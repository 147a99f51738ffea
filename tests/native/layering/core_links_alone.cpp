// Linked with every object of the portable core and nothing of the
// platform (see CMakeLists.txt): that it links is the check. Running it
// reports a library error with no platform box installed, which must be
// silent and harmless.
#include "dibra/dibra_error.h"

int main() {
  DibraError(-8, "DibraEnd");
  return 0;
}
