# Writes the bytes of IN as a C++ array kWebArt into OUT.
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" n)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){32})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUT} "// Generated from ${IN}.\n#include \"web_art.h\"\n\n"
  "alignas(4) const uint8_t kWebArt[] = {\n${bytes}\n};\n")
