// DataSource: a read-only stream over one named item, found as a DXMP
// package file, a plain file, or a resource of the program's own module
// (raw or itself a package), in that order.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "music/dxmp.h"

// A plain file opened for binary reading; closed when destroyed.
struct FileSource {
  std::FILE* handle = nullptr;
  const char* name = nullptr;  // borrowed from the caller
  ~FileSource();
};

// A resource of the program's own module; nothing to release.
struct ResourceSource {
  const char* name = nullptr;  // borrowed
  const uint8_t* bytes = nullptr;
  uint32_t size = 0;
  uint32_t position = 0;
};

// A decoded package: its info, where it came from, and the unpacked bytes.
struct PackedSource {
  PackageInfo info = {};
  const uint8_t* memory = nullptr;       // the resource's bytes, or null for a file
  uint64_t dataOffset = 0;               // where the flag area starts
  uint32_t position = 0;                 // in the decoded bytes
  std::string path;                      // the package file that was opened
  std::vector<uint8_t> decoded;
};

class DataSource {
 public:
  enum Kind { kNone, kFile, kPackage, kResource };

  DataSource() = default;
  DataSource(const DataSource&) = delete;
  DataSource& operator=(const DataSource&) = delete;

  // Keeps a private copy of the resource type; null keeps none.
  void SetResourceType(const char* type);
  // A package that unpacks to more bytes than this is not opened (nothing
  // of that size is allocated); the other ways are tried.
  void SetMaxSize(uint32_t bytes) { maxSize_ = bytes; }
  // Releases whatever an earlier open held, then tries the package file,
  // the plain file and the resource, in this order.
  bool Open(const char* name);
  // The item's length in bytes; 0 when nothing is open (or a file is too
  // long to be described in 32 bits).
  uint32_t Size();
  // Copies up to count bytes from the read position and advances it;
  // returns the number of bytes copied.
  uint32_t Read(void* buffer, uint32_t count);
  Kind kind() const { return kind_; }

  // The name tried for a package when `name` itself does not open: the
  // name with everything from its last '.' removed, then ".dpa".
  static std::string AlternativeName(const char* name);

 private:
  bool OpenPackageFile(const char* name);
  bool OpenResource(const char* name);

  Kind kind_ = kNone;
  bool hasType_ = false;
  uint32_t maxSize_ = UINT32_MAX;
  std::string resourceType_;
  std::unique_ptr<FileSource> file_;
  std::unique_ptr<ResourceSource> resource_;
  std::unique_ptr<PackedSource> packed_;
};

// Platform: finds resource (name, type) in the program's own module.
bool MusicFindResource(const char* name, const char* type, const uint8_t** bytes,
                       uint32_t* size);
