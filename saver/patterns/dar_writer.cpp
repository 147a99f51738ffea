#include "patterns/dar_writer.h"

#include <algorithm>

#include "patterns/dar_format.h"

namespace {

void Put16(std::vector<uint8_t>& out, int v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, static_cast<int>(v & 0xFFFF));
  Put16(out, static_cast<int>(v >> 16));
}

void PutRun(std::vector<uint8_t>& out, int skip, const uint8_t* pixels, int count) {
  Put16(out, skip);
  Put16(out, count);
  out.insert(out.end(), pixels, pixels + count);
  while (out.size() % 4) out.push_back(0);
}

bool Fits16(int v) { return v >= 0 && v <= 0x7FFF; }

}  // namespace

std::vector<uint8_t> DarEncodeRow(const uint8_t* row, int width, int transparent) {
  std::vector<uint8_t> out;
  if (transparent < 0 || std::find(row, row + width, transparent) == row + width) {
    PutRun(out, 0, row, width);
    return out;
  }
  int skip = 0, count = 0;
  for (int x = 0; x < width; ++x) {
    if (row[x] == transparent) {
      if (count > 0) {
        PutRun(out, skip, row + x - count, count);
        skip = count = 0;
      }
      ++skip;
    } else {
      ++count;
    }
  }
  PutRun(out, skip, row + width - count, count);
  return out;
}

int DarHeaderLength(const DarImage& image) {
  int length = 10;
  if (!image.name.empty()) {
    int n = (1 + static_cast<int>(image.name.size()) + 1 + 3) & ~3;
    length = 14 + n;
  } else if (image.hotX != 0 || image.hotY != 0) {
    length = 14;
  }
  return length + image.extraHeader;
}

std::vector<uint8_t> DarWriteArchive(const DarPalette& palette, const std::vector<DarImage>& images,
                                     int version) {
  std::vector<uint8_t> out(kDarMagic, kDarMagic + sizeof kDarMagic);
  if (images.size() > 0xFFFF || version < 0 || version > 255) return {};
  out.push_back(static_cast<uint8_t>(version));
  Put16(out, static_cast<int>(images.size()));
  Put32(out, kDarColourTableOffset - kDarPaletteBlockOffset);
  for (const DarColour& c : palette) {
    out.push_back(c.blue);
    out.push_back(c.green);
    out.push_back(c.red);
    out.push_back(c.reserved);
  }
  for (const DarImage& im : images) {
    if (!Fits16(im.width) || !Fits16(im.height) ||
        im.pixels.size() != static_cast<size_t>(im.width) * im.height || im.name.size() > 250 ||
        im.extraHeader < 0 || im.extraHeader % 4 || im.background > 255)
      return {};
    // Rows bottom-up, each padded to the longest.
    std::vector<std::vector<uint8_t>> rows;
    size_t pitch = 0;
    for (int y = im.height - 1; y >= 0; --y) {
      rows.push_back(DarEncodeRow(&im.pixels[static_cast<size_t>(y) * im.width], im.width, im.background));
      pitch = std::max(pitch, rows.back().size());
    }
    if (pitch > 0xFFFF) return {};
    const size_t start = out.size();
    if (version >= 1) Put16(out, DarHeaderLength(im));
    Put16(out, im.width);
    Put16(out, im.height);
    Put16(out, static_cast<int>(pitch));
    Put16(out, im.background);
    if (version >= 1 && DarHeaderLength(im) - im.extraHeader >= 14) {
      Put16(out, im.hotX);
      Put16(out, im.hotY);
      Put16(out, im.height);
      if (!im.name.empty()) {
        const int n = DarHeaderLength(im) - im.extraHeader - 14;
        out.push_back(static_cast<uint8_t>(n));
        out.insert(out.end(), im.name.begin(), im.name.end());
      }
    }
    // The header is padded with zeros to its length (L = 10 leaves two bytes
    // after the background index), so that rows start 4-byte aligned.
    if (version >= 1) out.resize(start + 2 + DarHeaderLength(im), 0);
    for (auto& r : rows) {
      r.resize(pitch, 0);
      out.insert(out.end(), r.begin(), r.end());
    }
  }
  return out;
}
