// midic SCORE OUTPUT.mid: compiles a text score (see score.h) into a
// Standard MIDI File.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "score.h"
#include "smf_writer.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: midic SCORE OUTPUT.mid\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::fprintf(stderr, "midic: %s: cannot open\n", argv[1]);
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  CompiledScore score;
  std::string error;
  if (!CompileScore(text.str(), &score, &error)) {
    std::fprintf(stderr, "midic: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  const std::vector<uint8_t> file = WriteSmf(score);
  const std::string tmp = std::string(argv[2]) + ".tmp";
  std::ofstream out(tmp, std::ios::binary);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  out.close();
  if (!out || std::rename(tmp.c_str(), argv[2]) != 0) {
    std::fprintf(stderr, "midic: cannot write %s\n", argv[2]);
    std::remove(tmp.c_str());
    return 1;
  }
  return 0;
}
