// DXMP packages: a small header, an information record, the packed file's
// name, a bit map of literal flags and an LZ-style token stream. All
// integers are little-endian, unsigned 32-bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr size_t kDxmpHeaderSize = 16;
constexpr uint32_t kDxmpInfoSize = 20;       // the part of the info the reader uses
constexpr uint32_t kDxmpMaxPerTokenByte = 9;  // a 2-byte reference yields at most 18 bytes

struct PackageInfo {
  uint32_t version;       // 1; not looked at
  uint32_t nameLength;    // stored name, its terminating zero included
  uint32_t flagLength;    // bytes of the literal-flag bit map
  uint32_t tokenLength;   // bytes of the token stream
  uint32_t unpackedLength;
};

inline uint32_t DxmpU32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// True when the 16 header bytes begin with "DXMP" and a zero byte.
bool DxmpHasMagic(const uint8_t* header);
// The info record's stated length, from the header.
inline uint32_t DxmpInfoLength(const uint8_t* header) { return DxmpU32(header + 12); }
PackageInfo DxmpReadInfo(const uint8_t* info);

// Whether the stated lengths can describe a package whose flag and token
// areas start at dataOffset in something of total bytes: the areas lie
// inside it, the info record is long enough, and the tokens can produce the
// unpacked length. Keeps a hostile header from asking for huge buffers.
bool DxmpPlausible(uint32_t infoLength, const PackageInfo& info, uint64_t dataOffset,
                   uint64_t total);

// Expands the token stream into out[0..unpackedLength). Fails (and the
// package is to be rejected) when a flag is missing, a reference reaches
// before the start of the output or past its end, the token area ends
// inside a reference, or the tokens do not fill the output exactly.
bool DxmpDecode(const uint8_t* flags, uint32_t flagLength, const uint8_t* tokens,
                uint32_t tokenLength, uint8_t* out, uint32_t unpackedLength);

// Packs bytes into a whole package file (header, info, name, flags, tokens).
std::vector<uint8_t> DxmpPack(const std::vector<uint8_t>& data, const std::string& storedName);
