// Writes starting corpora for the music fuzz targets into the folder given:
// a few small MIDI files that use what the loader knows (running status,
// SysEx, tempo, meta events, several tracks), and packages of them.
#include <cstdio>
#include <string>
#include <vector>

#include "music/dxmp.h"
#include "smf_fixture.h"

namespace {

bool Write(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

std::vector<std::vector<uint8_t>> Songs() {
  SmfTrack conductor;
  conductor.Text(0, "seed", 0x03).Tempo(0, 545454).Text(100, "verse").End(2000);
  SmfTrack lead;
  lead.Ev(0, "B0 00 00").Ev(0, "C0 05").Ev(0, "B0 07 64").Ev(0, "0A 40")  // running status
      .Ev(480, "90 3C 64").Ev(480, "3C 00").Ev(0, "E0 00 40")
      .SysEx(0, {0x7E, 0x7F, 0x09, 0x01, 0xF7}).Ev(10, "F7 02 01 F7").Ev(0, "FE").End(960);
  SmfTrack bass;
  bass.Ev(0, "91 30 50").Ev(960, "81 30 40").Ev(0, "D1 20").Tempo(0, 0).End();
  std::vector<uint8_t> two = SmfImage({conductor, lead, bass});
  std::vector<uint8_t> one = SmfImage({lead}, 96, 0);
  std::vector<uint8_t> bare = SmfImage({}, 480, 0);
  return {two, one, bare};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_music_seeds FOLDER\n");
    return 2;
  }
  std::string dir = argv[1];
  bool ok = true;
  int k = 0;
  for (const std::vector<uint8_t>& song : Songs()) {
    std::string n = std::to_string(k++);
    std::vector<uint8_t> package = DxmpPack(song, "BGM.mid");
    ok &= Write(dir + "/midi_sequence/song" + n + ".mid", song);
    ok &= Write(dir + "/dxmp/song" + n + ".dpa", package);
    ok &= Write(dir + "/dxmp/song" + n + ".mid", song);
    // The data-source target takes its first byte as the file's name:
    // even for BGM, odd for BGM.dpa.
    std::vector<uint8_t> plain = {0};
    plain.insert(plain.end(), song.begin(), song.end());
    std::vector<uint8_t> packed = {1};
    packed.insert(packed.end(), package.begin(), package.end());
    ok &= Write(dir + "/data_source/plain" + n, plain);
    ok &= Write(dir + "/data_source/package" + n, packed);
  }
  if (!ok) std::fprintf(stderr, "make_music_seeds: cannot write into %s\n", dir.c_str());
  return ok ? 0 : 1;
}
