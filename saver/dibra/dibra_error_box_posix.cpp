#include <cstdio>

#include "dibra/dibra_error.h"

// Without a desktop the report goes to the standard error stream.
void DibraShowErrorBox(const char* text) { std::fprintf(stderr, "Dibra Error: %s\n", text); }

namespace {
void ShowBox(int32_t, const char*, const char* text) { DibraShowErrorBox(text); }
}  // namespace

void DibraInstallErrorBox() { DibraSetErrorBox(ShowBox); }
