#include "song_loop.h"

#include <dirent.h>
#include <fcntl.h>
#include <fluidsynth.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "private_folder.h"

namespace {

constexpr char kMagic[8] = {'M', 'I', 'P', 'O', 'L', 'O', 'O', 'P'};
constexpr uint32_t kFormat = 1;
constexpr size_t kHeaderSize = 48;

struct Header {
  char magic[8];
  uint32_t format;
  uint32_t rate;
  uint64_t key;
  uint64_t introFrames;
  uint64_t frames;
  uint64_t checksum;
};
static_assert(sizeof(Header) == kHeaderSize, "the header is 48 bytes");

// FNV-1a, 64 bits.
struct Hash {
  uint64_t value = 0xcbf29ce484222325ull;
  void Add(const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) value = (value ^ p[i]) * 0x100000001b3ull;
  }
  template <class T>
  void AddValue(const T& v) {
    Add(&v, sizeof v);
  }
};

// The samples' checksum, a word at a time: cheap enough to take over the
// whole recording at every start.
uint64_t Checksum(const std::vector<int16_t>& samples) {
  uint64_t sum = 0x9e3779b97f4a7c15ull;
  const size_t words = samples.size() / 4;
  const int16_t* p = samples.data();
  for (size_t i = 0; i < words; ++i, p += 4) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    sum = (sum ^ w) * 0x100000001b3ull;
  }
  for (size_t i = words * 4; i < samples.size(); ++i)
    sum = (sum ^ static_cast<uint16_t>(samples[i])) * 0x100000001b3ull;
  return sum;
}

// What the recording depends on. The soundfont is known by its path, size
// and modification time: reading the whole file at every start would cost
// more than the cache saves.
uint64_t CacheKey(const uint8_t* song, size_t size, const std::string& soundFont, uint32_t rate,
                  const std::string& programVersion) {
  Hash h;
  h.AddValue(kFormat);
  h.AddValue(uint64_t{size});
  h.Add(song, size);
  h.Add(soundFont.c_str(), soundFont.size() + 1);
  struct stat st {};
  if (stat(soundFont.c_str(), &st) == 0) {
    h.AddValue(uint64_t(st.st_size));
    h.AddValue(int64_t(st.st_mtim.tv_sec));
    h.AddValue(int64_t(st.st_mtim.tv_nsec));
  }
  h.AddValue(rate);
  const char* version = fluid_version_str();
  h.Add(version, std::strlen(version) + 1);
  // Another version of the program may render the song differently.
  h.Add(programVersion.c_str(), programVersion.size() + 1);
  return h.value;
}

// All of size bytes through read or write, again after a signal; false
// when the file gives or takes no more.
template <class Io, class Byte>
bool Whole(Io io, int fd, Byte* data, size_t size) {
  while (size > 0) {
    const ssize_t n = io(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool ReadAll(int fd, void* data, size_t size) {
  return Whole(::read, fd, static_cast<uint8_t*>(data), size);
}
bool WriteAll(int fd, const void* data, size_t size) {
  return Whole(::write, fd, static_cast<const uint8_t*>(data), size);
}

// Removes the temporary files of writers that ended before their rename:
// a writer holds a lock on its file until then, so a file nobody holds is
// a dead writer's. (A writer is open to this in the instant between making
// its file and locking it: it then keeps no recording this time.)
void RemoveStaleTemporaries(const std::string& dir) {
  DIR* folder = opendir(dir.c_str());
  if (!folder) return;
  while (dirent* e = readdir(folder)) {
    const std::string name = e->d_name;
    if (name.rfind("song-", 0) != 0 || name.find(".pcm.tmp-") == std::string::npos) continue;
    const std::string path = dir + "/" + name;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ELOOP) ::unlink(path.c_str());  // a link: not a writer's
      continue;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(path.c_str());
    ::close(fd);
  }
  closedir(folder);
}

std::string FileName(uint64_t key) {
  char name[32];
  std::snprintf(name, sizeof name, "song-%016llx.pcm", static_cast<unsigned long long>(key));
  return name;
}

}  // namespace

std::string SongLoop::CacheDir(const char* xdgCacheHome, const char* home) {
  if (xdgCacheHome && xdgCacheHome[0] == '/') return std::string(xdgCacheHome) + "/mipo-saver";
  if (home && home[0]) return std::string(home) + "/.cache/mipo-saver";
  return "";
}

std::string SongLoop::CacheDirRefusal(const std::string& dir) {
  struct stat st {};
  if (dir.empty() || lstat(dir.c_str(), &st) != 0) return "";
  std::string why;
  const int fd = OpenPrivateFolder(dir, "the cache folder", false, &why);
  if (fd >= 0) ::close(fd);
  return why;
}

std::string SongLoop::Open(const uint8_t* song, size_t size, const std::string& soundFont,
                           uint32_t rate, const std::string& cacheDir) {
  return Open(song, size, soundFont, rate, cacheDir, MIPO_VERSION_TEXT);
}

std::string SongLoop::Open(const uint8_t* song, size_t size, const std::string& soundFont,
                           uint32_t rate, const std::string& cacheDir, const std::string& version) {
  Close();
  // The loop points first, while no synthesizer hears the player: they
  // give the recording's length, the only one a cache file may have.
  std::string why = PlanSongRounds(song, size, rate, &pcm_);
  if (!why.empty()) {
    Close();
    return why;
  }
  const uint64_t key = CacheKey(song, size, soundFont, rate, version);
  std::string refusal;
  const int folder = cacheDir.empty() ? -1 : OpenPrivateFolder(cacheDir, "the cache folder", true, &refusal);
  const bool cache = folder >= 0;
  if (cache) ::close(folder);
  cacheDir_ = cache ? cacheDir : "";
  cachePath_ = cache ? cacheDir + "/" + FileName(key) : "";
  if (cache) RemoveStaleTemporaries(cacheDir_);
  if (ReadCache(key, rate)) {
    fromCache_ = true;
    return "";
  }
  why = render_.Open(soundFont, rate, song, size);
  if (!why.empty()) {
    Close();
    return why;
  }
  renderer_ = std::thread(&SongLoop::RenderThread, this, key, rate);
  return "";
}

void SongLoop::Close() {
  stop_ = true;
  if (renderer_.joinable()) renderer_.join();
  render_.Close();
  pcm_ = SongPcm{};
  stop_ = false;
  failed_ = false;
  settled_ = false;
  introGone_ = false;
  done_ = 0;
  position_ = 0;
  fromCache_ = false;
}

bool SongLoop::WaitRendered() {
  if (renderer_.joinable()) renderer_.join();
  return !failed_ && pcm_.Frames() > 0 && done_.load() == pcm_.Frames();
}

void SongLoop::RenderThread(uint64_t key, uint32_t rate) {
  const bool whole = render_.RenderAll(&pcm_, &done_, &stop_);
  // The synthesizer and the soundfont's samples are needed no more.
  render_.Close();
  if (!whole) {
    failed_ = true;
    return;
  }
  WriteCache(key, rate);
  settled_.store(true, std::memory_order_release);
}

void SongLoop::Read(int16_t* out, uint32_t frames) {
  const uint64_t total = pcm_.Frames();
  while (frames > 0) {
    uint64_t ready = done_.load(std::memory_order_acquire);
    // Rendering is far faster than playing: the reader waits only at the
    // start, or on a machine too busy to render, and never for frames
    // that will not come.
    while (ready <= position_) {
      if (total == 0 || failed_.load() || stop_.load()) {
        std::fill(out, out + 2 * frames, 0);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ready = done_.load(std::memory_order_acquire);
    }
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(frames, ready - position_));
    std::copy_n(pcm_.samples.data() + 2 * position_, 2 * n, out);
    out += 2 * n;
    frames -= n;
    position_ += n;
    if (position_ == total) position_ = pcm_.introFrames;  // the loop again
  }
  if (!introGone_ && position_ >= pcm_.introFrames && settled_.load(std::memory_order_acquire))
    DropIntro();
}

// The first round plays once: its pages are given back (reading them
// again would read zeros, and nothing does), the half of the recording's
// memory.
void SongLoop::DropIntro() {
  introGone_ = true;
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t start = reinterpret_cast<uintptr_t>(pcm_.samples.data());
  const uintptr_t from = (start + page - 1) / page * page;
  const uintptr_t to = (start + 4 * pcm_.introFrames) / page * page;
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

bool SongLoop::ReadCache(uint64_t key, uint32_t rate) {
  if (cachePath_.empty()) return false;
  // Not through a link, and without waiting for a writer (a named pipe).
  const int fd = ::open(cachePath_.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const uint64_t frames = pcm_.Frames();
  Header h{};
  struct stat st {};
  // The rest of the samples is read only into the planned recording's
  // memory; a file that fails here leaves it to the rendering, which
  // writes every frame before the reader may see it.
  const bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                  uint64_t(st.st_size) == kHeaderSize + 4 * frames && ReadAll(fd, &h, sizeof h) &&
                  std::memcmp(h.magic, kMagic, sizeof kMagic) == 0 && h.format == kFormat &&
                  h.rate == rate && h.key == key && h.introFrames == pcm_.introFrames &&
                  h.frames == frames && ReadAll(fd, pcm_.samples.data(), 4 * frames) &&
                  Checksum(pcm_.samples) == h.checksum;
  ::close(fd);
  if (!ok) return false;
  done_.store(h.frames, std::memory_order_release);
  settled_.store(true, std::memory_order_release);
  return true;
}

void SongLoop::WriteCache(uint64_t key, uint32_t rate) const {
  if (cachePath_.empty()) return;
  Header h{};
  std::memcpy(h.magic, kMagic, sizeof kMagic);
  h.format = kFormat;
  h.rate = rate;
  h.key = key;
  h.introFrames = pcm_.introFrames;
  h.frames = pcm_.Frames();
  h.checksum = Checksum(pcm_.samples);
  std::string temp = cachePath_ + ".tmp-XXXXXX";
  const int fd = mkostemp(&temp[0], O_CLOEXEC);
  if (fd < 0) return;
  // Locked and renamed before it is closed: until then a start sees a
  // writer at work, not a dead writer's file.
  bool ok = flock(fd, LOCK_EX) == 0 && WriteAll(fd, &h, sizeof h) &&
            WriteAll(fd, pcm_.samples.data(), pcm_.samples.size() * sizeof(int16_t)) &&
            ::rename(temp.c_str(), cachePath_.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  ::close(fd);
  if (!ok) return;
  // One song is kept: the recordings of other soundfonts or versions go.
  const std::string kept = FileName(key);
  if (DIR* dir = opendir(cacheDir_.c_str())) {
    while (dirent* e = readdir(dir)) {
      const std::string name = e->d_name;
      if (name.size() == kept.size() && name.rfind("song-", 0) == 0 &&
          name.compare(name.size() - 4, 4, ".pcm") == 0 && name != kept)
        ::unlink((cacheDir_ + "/" + name).c_str());
    }
    closedir(dir);
  }
}
