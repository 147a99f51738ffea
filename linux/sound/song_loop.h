// The hack's music as a recording: the song's first round, then its loop
// forever (song_render.h), replayed from memory instead of synthesized
// while it plays. The recording is kept in a cache file, so that it is
// rendered once for a song, a soundfont, a rate and a version of the
// program; without one it is rendered in a thread of its own, far faster
// than it plays, while the music already plays from what is done.
//
// The cache file, <cache folder>/song-<key>.pcm: a 48-byte header (magic,
// format, rate, key, the first round's frames, all frames, a checksum of
// the samples), then the samples, 16-bit interleaved stereo in the
// machine's byte order. The key covers the song's bytes, the soundfont's
// path, size and modification time, the rate, the FluidSynth version and
// the program's. Whatever the folder holds may have been put there by
// someone else, so:
// - the folder is used only when it is the user's own (private_folder.h:
//   owned by the effective user, not a link) and nobody else may write it;
// - the file is written under an unguessable name made only where nothing
//   is (no link planted in advance can turn the writing onto another
//   file), then renamed, so a reader sees a whole file or none;
// - it is opened without following a link and without waiting (a named
//   pipe), and read only when it is a regular file of exactly the planned
//   song's size, and the header and the checksum agree.
// A writer holds a lock on its temporary file until the rename: the
// temporary files nobody holds, left by a writer that ended first (a
// crash), are removed by the next start.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "song_render.h"

class SongLoop {
 public:
  SongLoop() = default;
  ~SongLoop() { Close(); }
  SongLoop(const SongLoop&) = delete;
  SongLoop& operator=(const SongLoop&) = delete;

  // Readies the song's sound at `rate`: from the cache file in cacheDir
  // when there is a valid one, else rendered (then written there, when the
  // folder takes it). An empty cacheDir, or a folder that is not the
  // user's own (CacheDirRefusal): no cache. The recording is this
  // program's version's, or `version`'s. "" or why there is no music.
  std::string Open(const uint8_t* song, size_t size, const std::string& soundFont, uint32_t rate,
                   const std::string& cacheDir);
  std::string Open(const uint8_t* song, size_t size, const std::string& soundFont, uint32_t rate,
                   const std::string& cacheDir, const std::string& version);
  // Stops a rendering still going and frees the sound.
  void Close();

  // Whether Open found the sound in the cache (nothing was rendered).
  bool FromCache() const { return fromCache_; }
  // Waits until the rendering and the cache file's writing are over; true
  // when the whole sound is there.
  bool WaitRendered();
  // The cache file of this song, or "" without a cache folder.
  const std::string& CachePath() const { return cachePath_; }

  // The next frames, interleaved stereo: the first round once, then the
  // loop for ever. Frames not rendered yet are waited for. One reader.
  // Once in the loop, the first round's memory goes back to the system.
  void Read(int16_t* out, uint32_t frames);
  // Whether the first `frames` frames can be read without waiting.
  bool Started(uint32_t frames) const { return done_.load(std::memory_order_acquire) >= frames; }

  // The cache folder of the environment: $XDG_CACHE_HOME/mipo-saver when
  // that is an absolute path, else $HOME/.cache/mipo-saver; "" when neither
  // is set (a user without a home).
  static std::string CacheDir(const char* xdgCacheHome, const char* home);
  // Why the existing folder dir holds no cache: it is another user's, a
  // link, or others may write it; "" when it is the user's own, or not
  // there (Open makes it, or keeps no cache when it cannot).
  static std::string CacheDirRefusal(const std::string& dir);

 private:
  bool ReadCache(uint64_t key, uint32_t rate);
  void WriteCache(uint64_t key, uint32_t rate) const;
  void RenderThread(uint64_t key, uint32_t rate);
  void DropIntro();

  SongPcm pcm_;
  SongRender render_;
  std::thread renderer_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> done_{0};  // frames rendered (all, once read from the cache)
  std::atomic<bool> failed_{false};    // the rendering stopped short
  std::atomic<bool> settled_{false};   // whole, and no more read by the rendering's thread
  bool introGone_ = false;             // the first round's memory given back
  bool fromCache_ = false;
  std::string cacheDir_, cachePath_;
  uint64_t position_ = 0;  // the reader's next frame
};
