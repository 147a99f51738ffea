#include "music/dxmp.h"

#include <cstring>

bool DxmpHasMagic(const uint8_t* header) { return std::memcmp(header, "DXMP", 5) == 0; }

PackageInfo DxmpReadInfo(const uint8_t* info) {
  return PackageInfo{DxmpU32(info), DxmpU32(info + 4), DxmpU32(info + 8), DxmpU32(info + 12),
                     DxmpU32(info + 16)};
}

bool DxmpPlausible(uint32_t infoLength, const PackageInfo& info, uint64_t dataOffset,
                   uint64_t total) {
  if (infoLength < kDxmpInfoSize) return false;
  if (dataOffset + info.flagLength + info.tokenLength > total) return false;
  return info.unpackedLength <= uint64_t{kDxmpMaxPerTokenByte} * info.tokenLength;
}

bool DxmpDecode(const uint8_t* flags, uint32_t flagLength, const uint8_t* tokens,
                uint32_t tokenLength, uint8_t* out, uint32_t unpackedLength) {
  uint64_t t = 0;  // token number
  uint32_t j = 0;  // token byte
  uint32_t o = 0;  // output byte
  while (j < tokenLength) {
    if (t / 8 >= flagLength) return false;
    if (flags[t / 8] & (1u << (t % 8))) {
      if (o >= unpackedLength) return false;
      out[o++] = tokens[j++];
    } else {
      if (tokenLength - j < 2) return false;
      uint32_t w = tokens[j] | (tokens[j + 1] << 8);
      uint32_t length = (w & 0x0F) + 3;
      uint32_t distance = (w >> 4) + 3;
      if (distance > o || length > unpackedLength - o) return false;
      // Byte by byte: a reference may overlap the bytes it produces.
      for (uint32_t k = 0; k < length; ++k, ++o) out[o] = out[o - distance];
      j += 2;
    }
    ++t;
  }
  return o == unpackedLength;
}

namespace {

void PutU32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

}  // namespace

std::vector<uint8_t> DxmpPack(const std::vector<uint8_t>& data, const std::string& storedName) {
  std::vector<uint8_t> flags, tokens;
  size_t t = 0;
  auto token = [&](bool literal) {
    if (t % 8 == 0) flags.push_back(0);
    if (literal) flags.back() |= static_cast<uint8_t>(1u << (t % 8));
    ++t;
  };
  // Earlier positions by their first three bytes: head[h] is the latest,
  // previous[p] the one before p with the same hash.
  constexpr size_t kHashSize = 1 << 12;
  std::vector<int64_t> head(kHashSize, -1), previous(data.size(), -1);
  auto hash = [&](size_t p) {
    return ((data[p] << 8) ^ (data[p + 1] << 4) ^ data[p + 2]) & (kHashSize - 1);
  };
  size_t hashed = 0;  // positions below this are in the chains
  for (size_t o = 0; o < data.size();) {
    for (; hashed + 3 <= data.size() && hashed < o; ++hashed) {
      size_t h = hash(hashed);
      previous[hashed] = head[h];
      head[h] = static_cast<int64_t>(hashed);
    }
    // Longest earlier match (distance 3..4098, length 3..18), nearest first.
    size_t bestLength = 0, bestDistance = 0;
    if (o + 3 <= data.size()) {
      for (int64_t p = head[hash(o)]; p >= 0 && o - p <= 4098; p = previous[p]) {
        size_t d = o - static_cast<size_t>(p);
        if (d < 3) continue;
        size_t n = 0;
        while (n < 18 && o + n < data.size() && data[o + n - d] == data[o + n]) ++n;
        if (n > bestLength) {
          bestLength = n;
          bestDistance = d;
          if (n == 18) break;
        }
      }
    }
    if (bestLength >= 3) {
      uint32_t w = static_cast<uint32_t>(((bestDistance - 3) << 4) | (bestLength - 3));
      token(false);
      tokens.push_back(static_cast<uint8_t>(w));
      tokens.push_back(static_cast<uint8_t>(w >> 8));
      o += bestLength;
    } else {
      token(true);
      tokens.push_back(data[o++]);
    }
  }
  std::vector<uint8_t> out = {'D', 'X', 'M', 'P', 0, 0, 0, 0};
  PutU32(out, 100);
  PutU32(out, kDxmpInfoSize);
  PutU32(out, 1);
  PutU32(out, static_cast<uint32_t>(storedName.size() + 1));
  PutU32(out, static_cast<uint32_t>(flags.size()));
  PutU32(out, static_cast<uint32_t>(tokens.size()));
  PutU32(out, static_cast<uint32_t>(data.size()));
  out.insert(out.end(), storedName.begin(), storedName.end());
  out.push_back(0);
  out.insert(out.end(), flags.begin(), flags.end());
  out.insert(out.end(), tokens.begin(), tokens.end());
  return out;
}
