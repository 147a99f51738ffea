#include "music/data_source.h"

#include <climits>
#include <cstring>
#include <new>

#include "music/dxmp.h"
#include "music/music_memory.h"

FileSource::~FileSource() {
  if (handle) std::fclose(handle);
}

void DataSource::SetResourceType(const char* type) {
  hasType_ = type != nullptr;
  resourceType_ = type ? type : "";
}

std::string DataSource::AlternativeName(const char* name) {
  std::string alt = name;
  size_t dot = alt.rfind('.');
  if (dot != std::string::npos) alt.erase(dot);
  return alt + ".dpa";
}

namespace {

// The length of an open file, leaving its position where it stood; -1 when
// it cannot be told.
int64_t FileLength(std::FILE* f) {
  long here = std::ftell(f);
  if (here < 0 || std::fseek(f, 0, SEEK_END) != 0) return -1;
  long end = std::ftell(f);
  std::fseek(f, here, SEEK_SET);
  return end;
}

bool ReadExactly(std::FILE* f, void* buffer, size_t count) {
  return std::fread(buffer, 1, count, f) == count;
}

// Allocates the decoded bytes without throwing; false when memory is short.
bool Reserve(std::vector<uint8_t>& v, uint32_t n) {
  try {
    MusicResize(v, n);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace

namespace {

// The package that a header and the first 20 bytes of its info describe,
// inside something of `total` bytes, with its decoded buffer allocated;
// null when the lengths cannot be trusted or memory is short.
std::unique_ptr<PackedSource> PlanPackage(const uint8_t* header, const uint8_t* infoBytes,
                                          uint64_t total, uint32_t maxSize) {
  uint32_t infoLength = DxmpInfoLength(header);
  PackageInfo info = DxmpReadInfo(infoBytes);
  uint64_t dataOffset = uint64_t{kDxmpHeaderSize} + infoLength + info.nameLength;
  if (!DxmpPlausible(infoLength, info, dataOffset, total) || info.unpackedLength > maxSize)
    return nullptr;
  auto packed = std::make_unique<PackedSource>();
  packed->info = info;
  packed->dataOffset = dataOffset;
  if (!Reserve(packed->decoded, info.unpackedLength)) return nullptr;
  return packed;
}

constexpr uint64_t kDxmpMinimum = kDxmpHeaderSize + kDxmpInfoSize;

}  // namespace

bool DataSource::OpenPackageFile(const char* name) {
  std::string path = name;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    path = AlternativeName(name);
    f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
  }
  FileSource probe;
  probe.handle = f;
  uint8_t header[kDxmpMinimum];
  int64_t total = FileLength(f);
  if (total < int64_t{kDxmpMinimum} || !ReadExactly(f, header, sizeof header) ||
      !DxmpHasMagic(header))
    return false;
  std::unique_ptr<PackedSource> packed =
      PlanPackage(header, header + kDxmpHeaderSize, total, maxSize_);
  if (!packed) return false;
  std::fclose(probe.handle);
  probe.handle = nullptr;
  packed->path = path;
  const PackageInfo& info = packed->info;
  std::vector<uint8_t> flags, tokens;
  if (!Reserve(flags, info.flagLength) || !Reserve(tokens, info.tokenLength)) return false;
  // Decoding opens the file again by the path that succeeded.
  FileSource again;
  again.handle = std::fopen(path.c_str(), "rb");
  if (!again.handle) return false;
  if (packed->dataOffset > uint64_t(LONG_MAX) ||
      std::fseek(again.handle, static_cast<long>(packed->dataOffset), SEEK_SET) != 0 ||
      !ReadExactly(again.handle, flags.data(), flags.size()) ||
      !ReadExactly(again.handle, tokens.data(), tokens.size()) ||
      !DxmpDecode(flags.data(), info.flagLength, tokens.data(), info.tokenLength,
                  packed->decoded.data(), info.unpackedLength))
    return false;
  packed_ = std::move(packed);
  kind_ = kPackage;
  return true;
}

bool DataSource::OpenResource(const char* name) {
  if (!hasType_) return false;
  auto res = std::make_unique<ResourceSource>();
  res->name = name;
  if (!MusicFindResource(name, resourceType_.c_str(), &res->bytes, &res->size)) return false;
  if (res->size < kDxmpHeaderSize || !DxmpHasMagic(res->bytes)) {
    resource_ = std::move(res);
    kind_ = kResource;
    return true;
  }
  // A damaged package resource is not handed out as raw bytes.
  if (res->size < kDxmpMinimum) return false;
  std::unique_ptr<PackedSource> packed =
      PlanPackage(res->bytes, res->bytes + kDxmpHeaderSize, res->size, maxSize_);
  if (!packed) return false;
  packed->memory = res->bytes;
  const PackageInfo& info = packed->info;
  const uint8_t* flags = res->bytes + packed->dataOffset;
  if (!DxmpDecode(flags, info.flagLength, flags + info.flagLength, info.tokenLength,
                  packed->decoded.data(), info.unpackedLength))
    return false;
  packed_ = std::move(packed);
  resource_ = std::move(res);
  kind_ = kPackage;
  return true;
}

bool DataSource::Open(const char* name) {
  if (!name) return false;
  kind_ = kNone;
  file_.reset();
  resource_.reset();
  packed_.reset();
  // A file that is missing, not a package, or a damaged package: try the
  // next way.
  if (OpenPackageFile(name)) return true;
  if (std::FILE* f = std::fopen(name, "rb")) {
    file_ = std::make_unique<FileSource>();
    file_->handle = f;
    file_->name = name;
    kind_ = kFile;
    return true;
  }
  return OpenResource(name);
}

uint32_t DataSource::Size() {
  switch (kind_) {
    case kFile: {
      int64_t n = FileLength(file_->handle);
      return n < 0 || n > int64_t{UINT32_MAX} ? 0 : static_cast<uint32_t>(n);
    }
    case kPackage:
      return static_cast<uint32_t>(packed_->decoded.size());
    case kResource:
      return resource_->size;
    default:
      return 0;
  }
}

uint32_t DataSource::Read(void* buffer, uint32_t count) {
  const uint8_t* from = nullptr;
  uint32_t* position = nullptr;
  uint32_t size = 0;
  switch (kind_) {
    case kFile:
      return static_cast<uint32_t>(std::fread(buffer, 1, count, file_->handle));
    case kPackage:
      from = packed_->decoded.data();
      position = &packed_->position;
      size = static_cast<uint32_t>(packed_->decoded.size());
      break;
    case kResource:
      from = resource_->bytes;
      position = &resource_->position;
      size = resource_->size;
      break;
    default:
      return 0;
  }
  uint32_t n = count < size - *position ? count : size - *position;
  if (n) std::memcpy(buffer, from + *position, n);
  *position += n;
  return n;
}
