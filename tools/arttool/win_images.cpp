#include "win_images.h"

namespace {

void U16(std::vector<uint8_t>* out, unsigned v) {
  out->push_back(v & 0xFF);
  out->push_back(v >> 8 & 0xFF);
}
void U32(std::vector<uint8_t>* out, uint32_t v) {
  U16(out, v & 0xFFFF);
  U16(out, v >> 16);
}

size_t RowBytes(int width, int bits) { return (static_cast<size_t>(width) * bits + 31) / 32 * 4; }

// BITMAPINFOHEADER + 256 RGBQUADs.
void InfoHeader(std::vector<uint8_t>* out, int width, int height, uint32_t imageBytes,
                const DarPalette& palette) {
  U32(out, 40);
  U32(out, static_cast<uint32_t>(width));
  U32(out, static_cast<uint32_t>(height));
  U16(out, 1);   // planes
  U16(out, 8);   // bits per pixel
  U32(out, 0);   // BI_RGB
  U32(out, imageBytes);
  U32(out, 0);
  U32(out, 0);
  U32(out, 256);
  U32(out, 0);
  for (const DarColour& c : palette) {
    out->push_back(c.blue);
    out->push_back(c.green);
    out->push_back(c.red);
    out->push_back(0);
  }
}

void Pixels8(std::vector<uint8_t>* out, const IndexedImage& image, int transparent) {
  const size_t row = RowBytes(image.width, 8);
  for (int y = image.height - 1; y >= 0; --y) {
    for (int x = 0; x < image.width; ++x) {
      const uint8_t v = image.pixels[static_cast<size_t>(y) * image.width + x];
      out->push_back(v == transparent ? 0 : v);
    }
    out->resize(out->size() + row - image.width, 0);
  }
}

}  // namespace

std::vector<uint8_t> WriteBmp8(const IndexedImage& image, const DarPalette& palette) {
  const uint32_t imageBytes = static_cast<uint32_t>(RowBytes(image.width, 8) * image.height);
  const uint32_t offBits = 14 + 40 + 1024;
  std::vector<uint8_t> out;
  out.push_back('B');
  out.push_back('M');
  U32(&out, offBits + imageBytes);
  U32(&out, 0);
  U32(&out, offBits);
  InfoHeader(&out, image.width, image.height, imageBytes, palette);
  Pixels8(&out, image, -1);
  return out;
}

std::vector<uint8_t> WriteIco8(const std::vector<IndexedImage>& images, const DarPalette& palette,
                               int transparent) {
  std::vector<uint8_t> out;
  U16(&out, 0);
  U16(&out, 1);  // icon
  U16(&out, static_cast<unsigned>(images.size()));
  std::vector<std::vector<uint8_t>> bodies;
  for (const IndexedImage& im : images) {
    std::vector<uint8_t> body;
    const size_t colourBytes = RowBytes(im.width, 8) * im.height;
    const size_t maskRow = RowBytes(im.width, 1);
    // The height in an icon's header counts the colour and mask halves.
    InfoHeader(&body, im.width, im.height * 2,
               static_cast<uint32_t>(colourBytes + maskRow * im.height), palette);
    Pixels8(&body, im, transparent);
    for (int y = im.height - 1; y >= 0; --y) {
      std::vector<uint8_t> mask(maskRow, 0);
      for (int x = 0; x < im.width; ++x)
        if (im.pixels[static_cast<size_t>(y) * im.width + x] == transparent)
          mask[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      body.insert(body.end(), mask.begin(), mask.end());
    }
    bodies.push_back(std::move(body));
  }
  uint32_t offset = static_cast<uint32_t>(6 + 16 * images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    out.push_back(static_cast<uint8_t>(images[i].width & 0xFF));
    out.push_back(static_cast<uint8_t>(images[i].height & 0xFF));
    out.push_back(0);  // 256 colours
    out.push_back(0);
    U16(&out, 1);
    U16(&out, 8);
    U32(&out, static_cast<uint32_t>(bodies[i].size()));
    U32(&out, offset);
    offset += static_cast<uint32_t>(bodies[i].size());
  }
  for (const auto& body : bodies) out.insert(out.end(), body.begin(), body.end());
  return out;
}
