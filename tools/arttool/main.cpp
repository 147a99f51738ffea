// arttool: the build steps between the art sources and the packer.
//
//   arttool palette  PALETTE.txt OUT.pal
//   arttool pixels   PALETTE.txt ART.txt OUT.png [--mirror] [C=colour ...]
//   arttool quantize PALETTE.txt IN.png OUT.png [--mirror] [--crop X Y W H]
//                    [--touch ART.txt]   (hand touch-ups over the reduced image)
//   arttool bmp      PALETTE.txt IN.png OUT.bmp [--half-width]
//                    (--half-width: averages each pair of columns, for the
//                    logo screens that the system shows at double width)
//   arttool ico      PALETTE.txt OUT.ico ART.txt...
//   arttool sheet    ARCHIVE.dar OUT.png
//   arttool report   ARCHIVE.dar
//
// Images for the archive use the art's entries 10-245 only and 249 for
// transparency; see art_palette.h.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "art_palette.h"
#include "contact_sheet.h"
#include "pixel_art.h"
#include "png_image.h"
#include "quantize.h"
#include "win_images.h"

namespace {

constexpr int kTransparent = 249;

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
  const std::string tmp = path + ".tmp";
  std::ofstream out(tmp, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out || std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    *error = path + ": cannot write";
    return false;
  }
  return true;
}

// Keeps the rectangle x, y, w, h of an RGBA image (a sheet of drawings).
bool CropRgba(int* width, int* height, std::vector<uint8_t>* rgba, const int crop[4],
              std::string* error) {
  const int x = crop[0], y = crop[1], w = crop[2], h = crop[3];
  if (x < 0 || y < 0 || h <= 0 || x + w > *width || y + h > *height) {
    *error = "crop rectangle lies outside the image";
    return false;
  }
  std::vector<uint8_t> out;
  for (int row = y; row < y + h; ++row) {
    const auto from = rgba->begin() + (static_cast<ptrdiff_t>(row) * *width + x) * 4;
    out.insert(out.end(), from, from + static_cast<ptrdiff_t>(w) * 4);
  }
  *rgba = std::move(out);
  *width = w;
  *height = h;
  return true;
}

// Hand touch-ups: every pixel of the overlay that is not `keep` replaces
// the image's pixel.
bool Overlay(IndexedImage* image, const IndexedImage& over, std::string* error) {
  if (over.width != image->width || over.height != image->height) {
    *error = "touch-up size differs from the image's";
    return false;
  }
  for (size_t i = 0; i < image->pixels.size(); ++i)
    if (over.pixels[i] != kPixelKeep) image->pixels[i] = over.pixels[i];
  return true;
}

void HalveWidth(int* width, int height, std::vector<uint8_t>* rgba) {
  const int half = *width / 2;
  std::vector<uint8_t> out(static_cast<size_t>(half) * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < half; ++x)
      for (int c = 0; c < 4; ++c) {
        const size_t from = (static_cast<size_t>(y) * *width + 2 * x) * 4 + c;
        out[(static_cast<size_t>(y) * half + x) * 4 + c] =
            static_cast<uint8_t>(((*rgba)[from] + (*rgba)[from + 4] + 1) / 2);
      }
  *rgba = std::move(out);
  *width = half;
}

bool ReadFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = path + ": cannot open";
    return false;
  }
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

int Run(const std::vector<std::string>& args, std::string* error) {
  const size_t n = args.size();
  if (n < 2) return 2;
  const std::string& command = args[0];
  if ((command == "sheet" && n == 3) || (command == "report" && n == 2)) {
    std::vector<uint8_t> archive;
    if (!ReadFile(args[1], &archive, error)) return 1;
    if (command == "report") {
      std::fputs(ArchiveReport(archive).c_str(), stdout);
      return 0;
    }
    RgbaImage sheet;
    if (!ContactSheet(archive, &sheet, error)) return 1;
    PngImage png;
    png.width = sheet.width;
    png.height = sheet.height;
    png.pixels = std::move(sheet.pixels);
    return PngWrite(args[2], png, error) ? 0 : 1;
  }
  if (n < 3) return 2;
  ArtPalette palette;
  if (!ArtPaletteRead(args[1], &palette, error)) return 1;
  if (command == "palette" && n == 3) return ArtPaletteWriteJasc(args[2], palette.colours, error) ? 0 : 1;
  if ((command == "pixels" || command == "quantize") && n >= 4) {
    bool mirror = false;
    int crop[4] = {0, 0, 0, 0};
    std::string touch;
    std::map<char, std::string> overrides;
    for (size_t i = 4; i < n; ++i) {
      if (args[i] == "--mirror") {
        mirror = true;
      } else if (command == "quantize" && args[i] == "--crop" && i + 4 < n) {
        for (int k = 0; k < 4; ++k) crop[k] = std::atoi(args[++i].c_str());
      } else if (command == "quantize" && args[i] == "--touch" && i + 1 < n) {
        touch = args[++i];
      } else if (command == "pixels" && args[i].size() > 2 && args[i][1] == '=') {
        overrides[args[i][0]] = args[i].substr(2);
      } else {
        *error = "unknown option " + args[i];
        return 2;
      }
    }
    IndexedImage image;
    if (command == "pixels") {
      if (!PixelArtRead(args[2], palette, overrides, kTransparent, &image, error)) return 1;
    } else {
      int w = 0, h = 0;
      std::vector<uint8_t> rgba;
      if (!ReadRgbaPng(args[2], &w, &h, &rgba, error)) return 1;
      if (crop[2] > 0 && !CropRgba(&w, &h, &rgba, crop, error)) return 1;
      image = QuantizeRgba(w, h, rgba, palette.colours, kTransparent, kArtFirstIndex,
                           palette.used - 1);
      if (!touch.empty()) {
        IndexedImage over;
        if (!PixelArtRead(touch, palette, {}, kTransparent, &over, error)) return 1;
        if (!Overlay(&image, over, error)) return 1;
      }
    }
    if (mirror) MirrorImage(&image);
    return WriteIndexedPng(args[3], image, palette.colours, error) ? 0 : 1;
  }
  if (command == "bmp" && (n == 4 || (n == 5 && args[4] == "--half-width"))) {
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;
    if (!ReadRgbaPng(args[2], &w, &h, &rgba, error)) return 1;
    if (n == 5) HalveWidth(&w, h, &rgba);
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;  // a logo covers the screen
    const IndexedImage image = QuantizeRgba(w, h, rgba, palette.colours, -1, 0, 255);
    return WriteFile(args[3], WriteBmp8(image, palette.colours), error) ? 0 : 1;
  }
  if (command == "ico" && n >= 4) {
    std::vector<IndexedImage> images;
    for (size_t i = 3; i < n; ++i) {
      IndexedImage image;
      if (!PixelArtRead(args[i], palette, {}, kTransparent, &image, error)) return 1;
      images.push_back(std::move(image));
    }
    return WriteFile(args[2], WriteIco8(images, palette.colours, kTransparent), error) ? 0 : 1;
  }
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  const int rc = Run(std::vector<std::string>(argv + 1, argv + argc), &error);
  if (rc == 2 && error.empty()) {
    std::fprintf(stderr, "usage: see the comment at the top of tools/arttool/main.cpp\n");
  } else if (rc != 0) {
    std::fprintf(stderr, "arttool: %s\n", error.c_str());
  }
  return rc;
}
