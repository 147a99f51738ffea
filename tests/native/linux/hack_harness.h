// What the hack's tests share: a private Xvfb, the hack as a child process,
// screenshots as RGB, and the shipped art drawn natively to compare with.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "patterns/dar_format.h"
#include "patterns/pat_blit.h"
#include "patterns/pattern_table.h"
#include "scene/display_layout.h"
#include "scene/scene.h"
#include "shipped_archive.h"

extern char** environ;

namespace hack {

using Clock = std::chrono::steady_clock;

inline void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Waits up to ms for pred(), checking every 20 ms.
template <class Pred>
bool WaitFor(int ms, Pred pred) {
  auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (!pred()) {
    if (Clock::now() > end) return false;
    SleepMs(20);
  }
  return true;
}

inline std::string TempDir() {
  char name[] = "/tmp/mipo-hack-XXXXXX";
  const char* d = mkdtemp(name);
  return d ? d : "/tmp";
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A child process; stdout and stderr go to files. Ended by its id.
class Child {
 public:
  Child(const std::vector<std::string>& args, const std::vector<std::string>& env,
        const std::string& out, const std::string& err)
      : err_(err) {
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&fa);
  }
  ~Child() {
    if (Running()) {
      kill(pid_, SIGKILL);
      Wait(5000);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t Pid() const { return pid_; }
  bool Started() const { return pid_ > 0; }
  bool Running() {
    if (pid_ <= 0 || exited_) return false;
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) Record(status);
    return !exited_;
  }
  // Waits up to ms for the end; true when it ended.
  bool Wait(int ms) { return WaitFor(ms, [&] { return !Running(); }); }
  void Signal(int sig) {
    if (Running()) kill(pid_, sig);
  }
  // The exit code, or 128 + the signal that ended it; -1 while running.
  int Status() const { return status_; }
  std::string Stderr() const { return ReadFile(err_); }

 private:
  void Record(int status) {
    exited_ = true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  pid_t pid_ = 0;
  bool exited_ = false;
  int status_ = -1;
  std::string err_;
};

// Whether the process has the file open.
inline bool HasOpen(pid_t pid, const std::string& file) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = opendir(fds.c_str());
  if (!dir) return false;
  bool found = false;
  while (dirent* e = readdir(dir)) {
    char target[4096];
    const ssize_t n = readlink((fds + "/" + e->d_name).c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = 0;
    if (file == target) found = true;
  }
  closedir(dir);
  return found;
}

// Whether the process is stopped by a signal (SIGSTOP and its kin).
inline bool IsStopped(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  // "pid (name) state ...": the name may hold spaces and parentheses.
  const size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'T';
}

// The environment of this process with some variables replaced or added
// ("NAME=value"), and DISPLAY set. The music's recording is kept in the
// build tree's cache folder, not the user's, unless a test names another.
inline std::vector<std::string> Environment(const std::string& display,
                                            std::vector<std::string> extra = {}) {
  std::vector<std::string> env;
  bool cacheNamed = false;
  for (const auto& x : extra) cacheNamed |= x.rfind("XDG_CACHE_HOME=", 0) == 0;
  if (!cacheNamed) extra.push_back("XDG_CACHE_HOME=" MIPO_TEST_CACHE);
  extra.push_back("DISPLAY=" + display);
  extra.push_back("LSAN_OPTIONS=print_suppressions=0:suppressions=" MIPO_LSAN_SUPPRESSIONS);
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    bool replaced = false;
    for (const auto& x : extra)
      if (v.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0) replaced = true;
    // An X client whatever the session around the tests is.
    if (!replaced && v.rfind("XSCREENSAVER_WINDOW=", 0) != 0 && v.rfind("WAYLAND_DISPLAY=", 0) != 0)
      env.push_back(v);
  }
  for (const auto& x : extra) env.push_back(x);
  return env;
}

// An X display the tests run on, with a scratch folder of its own.
class XDisplay {
 public:
  const std::string& Name() const { return display_; }
  const std::string& Dir() const { return dir_; }

 protected:
  std::string dir_, display_;
};

// The display this process was given ($DISPLAY): one that a wrapper set
// up, such as an Xorg server with several monitors.
class GivenDisplay : public XDisplay {
 public:
  GivenDisplay() {
    const char* name = std::getenv("DISPLAY");
    display_ = name ? name : "";
    dir_ = TempDir();
  }
  bool Ready() const { return !display_.empty(); }
};

// A private X server, stopped by its id.
class Xvfb : public XDisplay {
 public:
  explicit Xvfb(const std::string& screen = "1024x768x24") {
    dir_ = TempDir();
    // Another test may take the same free number at the same moment: the
    // server that loses exits, and the next number is tried. The socket
    // alone does not tell which won (the loser may not have exited yet when
    // the winner's socket appears): the lock file holds the winner's id.
    for (int n = 140 + static_cast<int>(getpid() % 400), tries = 0; tries < 5 && !ready_; ++n) {
      const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
      if (access(socket.c_str(), F_OK) == 0 ||
          access(("/tmp/.X" + std::to_string(n) + "-lock").c_str(), F_OK) == 0)
        continue;
      ++tries;
      display_ = ":" + std::to_string(n);
      server_ = std::make_unique<Child>(
          std::vector<std::string>{"/usr/bin/Xvfb", display_, "-screen", "0", screen,
                                   "-nolisten", "tcp"},
          Environment(display_), dir_ + "/xvfb.out", dir_ + "/xvfb.err");
      const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
      auto ours = [&] { return std::atol(ReadFile(lock).c_str()) == static_cast<long>(server_->Pid()); };
      ready_ = WaitFor(10000, [&] { return (access(socket.c_str(), F_OK) == 0 && ours()) || !server_->Running(); }) &&
               server_->Running() && ours();
      if (!ready_) {
        server_->Signal(SIGTERM);
        server_->Wait(5000);
      }
    }
  }
  ~Xvfb() {
    if (!server_) return;
    server_->Signal(SIGTERM);
    server_->Wait(5000);
  }
  bool Ready() const { return ready_; }

 private:
  std::unique_ptr<Child> server_;
  bool ready_ = false;
};

// The hack under test: the one this tree built, or, with MIPO_PACKAGE_ROOT
// set, the one a Debian package put under that folder ("/" once installed).
inline std::string PackageRoot() {
  const char* root = std::getenv("MIPO_PACKAGE_ROOT");
  return root && *root ? root : "";
}
inline std::string HackPath() {
  return PackageRoot().empty() ? MIPO_HACK : PackageRoot() + "/usr/libexec/xscreensaver/mipo-saver";
}

// A folder holding the command "mipo-saver" as a user's PATH finds it: the
// package's usr/bin, or, for the built hack, a link made in x's folder.
// Empty for an installed package, whose command is already on PATH.
inline std::string CommandFolder(const XDisplay& x) {
  if (PackageRoot() == "/") return "";
  if (!PackageRoot().empty()) return PackageRoot() + "/usr/bin";
  const std::string bin = x.Dir() + "/bin";
  mkdir(bin.c_str(), 0755);
  return symlink(HackPath().c_str(), (bin + "/mipo-saver").c_str()) == 0 ? bin : "";
}

// The hack on the given display, with stderr kept in dir.
inline std::unique_ptr<Child> StartHack(const XDisplay& x, std::vector<std::string> args,
                                        std::vector<std::string> env = {}) {
  args.insert(args.begin(), HackPath());
  static int n = 0;
  const std::string base = x.Dir() + "/hack" + std::to_string(++n);
  return std::make_unique<Child>(args, Environment(x.Name(), env), base + ".out", base + ".err");
}

// An RGB picture, rows top-down.
struct Rgb {
  int width = 0, height = 0;
  std::vector<uint8_t> bytes;
  const uint8_t* At(int x, int y) const { return &bytes[(static_cast<size_t>(y) * width + x) * 3]; }
};

// A binary PPM as the hack saves it.
inline Rgb ReadPpm(const std::string& path) {
  Rgb p;
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int max = 0;
  in >> magic >> p.width >> p.height >> max;
  in.get();
  if (magic != "P6" || max != 255 || p.width <= 0 || p.height <= 0) return Rgb{};
  p.bytes.resize(static_cast<size_t>(p.width) * p.height * 3);
  in.read(reinterpret_cast<char*>(p.bytes.data()), static_cast<std::streamsize>(p.bytes.size()));
  if (!in) return Rgb{};
  return p;
}

// Saves a picture as a binary PPM (for a failing test's reader to look at).
inline void WritePpm(const Rgb& p, const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << p.width << " " << p.height << "\n255\n";
  out.write(reinterpret_cast<const char*>(p.bytes.data()), static_cast<std::streamsize>(p.bytes.size()));
}

// The shipped archive registered as the scene's patterns, for the whole
// test program.
class ShippedArt {
 public:
  static ShippedArt& Get() {
    static ShippedArt art;
    return art;
  }
  bool Ok() const { return ok_; }
  // RGB of a palette index.
  const uint8_t* Colour(int index) const { return rgb_ + 3 * index; }

  // The pattern's opaque pixels at (x, y) of a w x h picture, as palette
  // indices (-1: transparent): drawn over two different grounds, a pixel
  // the pattern leaves alone keeps each ground.
  std::vector<int> Opaque(int pattern, int w, int h, int x, int y) const {
    std::vector<uint8_t> zero(static_cast<size_t>(w) * h, 0), one(zero.size(), 1);
    DrawRequest r{};
    r.pattern = static_cast<uint32_t>(pattern);
    r.x = x;
    r.y = y;
    PatBlit(SurfaceView{w, h, zero.data(), 0, w, 0, 0, w, h}, r);
    PatBlit(SurfaceView{w, h, one.data(), 0, w, 0, 0, w, h}, r);
    std::vector<int> out(zero.size(), -1);
    for (size_t i = 0; i < out.size(); ++i)
      if (zero[i] == one[i]) out[i] = zero[i];
    return out;
  }

 private:
  ShippedArt() {
    words_ = ReadShippedArchive(std::string(MIPO_ASSETS_DIR) + "/mipo.dar");
    if (words_.size() * 4 < kDarEntryTableOffset) return;
    const uint8_t* image = reinterpret_cast<const uint8_t*>(words_.data());
    ok_ = PatEntryDARImage(0, 27, kPatKindResource, image) == 27;
    if (!ok_) return;
    const uint8_t* table = DarColourTable(PatTable[0].paletteBlock);
    for (int i = 0; i < 256; ++i) {
      rgb_[3 * i] = table[4 * i + 2];
      rgb_[3 * i + 1] = table[4 * i + 1];
      rgb_[3 * i + 2] = table[4 * i];
    }
  }
  std::vector<uint32_t> words_;
  bool ok_ = false;
  uint8_t rgb_[768] = {};
};

// Of the pattern's opaque pixels drawn at (x, y), the share that the
// picture shows in exactly their palette colours.
inline double PatternShown(const Rgb& shot, int pattern, int x, int y) {
  const ShippedArt& art = ShippedArt::Get();
  std::vector<int> idx = art.Opaque(pattern, shot.width, shot.height, x, y);
  size_t opaque = 0, same = 0;
  for (int py = 0; py < shot.height; ++py)
    for (int px = 0; px < shot.width; ++px) {
      int i = idx[static_cast<size_t>(py) * shot.width + px];
      if (i < 0) continue;
      ++opaque;
      same += std::equal(shot.At(px, py), shot.At(px, py) + 3, art.Colour(i));
    }
  return opaque ? static_cast<double>(same) / opaque : 0.0;
}

// Share of the rectangle's pixels that are black.
inline double BlackShare(const Rgb& shot, int x0, int y0, int x1, int y1) {
  size_t n = 0, black = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x, ++n) {
      const uint8_t* p = shot.At(x, y);
      black += !p[0] && !p[1] && !p[2];
    }
  return n ? static_cast<double>(black) / n : 0.0;
}

inline long long FileSize(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// The names in a folder, but . and ..
inline std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
  while (dirent* e = dir ? readdir(dir.get()) : nullptr)
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
  return names;
}

// The whole recording the folder holds (not one still being written), or "".
inline std::string Recording(const std::string& folder) {
  for (const std::string& name : Names(folder))
    if (name.rfind("song-", 0) == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".pcm") == 0)
      return folder + "/" + name;
  return "";
}
inline bool HasRecording(const std::string& folder) { return !Recording(folder).empty(); }

// Two savers sharing one screen or session, each told to write its music
// into wavs[i]: one plays (two seconds of sound in its file) while the
// other has not even made its file; the one playing ended by `sig`, the
// other takes over within 3 s.
inline void ExpectOnePlaysAndTheOtherTakesOver(std::unique_ptr<Child> (&savers)[2],
                                               const std::string (&wavs)[2], int sig) {
  const long long twoSeconds = 44 + 2LL * 44100 * 4;
  int playing = -1;
  ASSERT_TRUE(WaitFor(40000, [&] {
    for (int i = 0; i < 2; ++i)
      if (FileSize(wavs[i]) >= twoSeconds) playing = i;
    return playing >= 0 || !savers[0]->Running() || !savers[1]->Running();
  })) << savers[0]->Stderr() << savers[1]->Stderr();
  ASSERT_GE(playing, 0) << savers[0]->Stderr() << savers[1]->Stderr();
  const int silent = 1 - playing;
  // The other looks for its turn every second.
  EXPECT_EQ(FileSize(wavs[silent]), -1) << "both play";
  ASSERT_TRUE(savers[silent]->Running()) << savers[silent]->Stderr();

  savers[playing]->Signal(sig);
  ASSERT_TRUE(savers[playing]->Wait(3000));
  const auto ended = Clock::now();
  ASSERT_TRUE(WaitFor(10000, [&] { return FileSize(wavs[silent]) > 44 || !savers[silent]->Running(); }))
      << "the silent one did not take over";
  const auto took = Clock::now() - ended;
  EXPECT_LT(took, std::chrono::seconds(3))
      << "took over after " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  ASSERT_TRUE(savers[silent]->Running()) << savers[silent]->Stderr();
  savers[silent]->Signal(SIGTERM);
  ASSERT_TRUE(savers[silent]->Wait(5000));
  EXPECT_EQ(savers[silent]->Status(), 0);
  EXPECT_EQ(savers[silent]->Stderr(), "");
}

// A scene of the core drawn natively in its own literal order into pixels
// (w x h palette indices).
inline void DrawNative(const Scene& scene, int w, int h, std::vector<uint8_t>* pixels) {
  pixels->assign(static_cast<size_t>(w) * h, 0);
  scene.DrawLiteral(w, [&](int pattern, int x, int y) {
    DrawRequest r{};
    r.pattern = static_cast<uint32_t>(pattern);
    r.x = x;
    r.y = y;
    PatBlit(SurfaceView{w, h, pixels->data(), 0, w, 0, 0, w, h}, r);
  });
}

// The scene of the core drawn natively, frame by frame from reset, as
// palette indices.
inline std::vector<uint8_t> NativeFrame(int w, int h, int objects, int frames, bool* itemsShown) {
  Scene scene;
  scene.ResetScene(w, h, objects, false);
  for (int f = 1; f <= frames; ++f) scene.Update(w, h);
  std::vector<uint8_t> pixels;
  DrawNative(scene, w, h, &pixels);
  *itemsShown = false;
  for (int i = 0; i < objects; ++i) *itemsShown |= scene.items[i].state == 1 || scene.items[i].state == 2;
  return pixels;
}

// The pixels of a picture that differ from a w x h scene of palette
// indices shown at whole-pixel scale k (black where no scene pixel shows);
// *first tells the first, *box (when given) bounds them all.
inline size_t Mismatches(const Rgb& got, const std::vector<uint8_t>& scene, int w, int h, int k,
                  std::string* first, ScreenRect* box = nullptr) {
  const ShippedArt& art = ShippedArt::Get();
  size_t wrong = 0;
  for (int y = 0; y < got.height; ++y)
    for (int x = 0; x < got.width; ++x) {
      const bool shown = x < w * k && y < h * k;
      const int index = shown ? scene[static_cast<size_t>(y / k) * w + x / k] : 0;
      const uint8_t* c = art.Colour(index);
      if (std::equal(c, c + 3, got.At(x, y))) continue;
      if (box) {
        *box = wrong ? ScreenRect{std::min(box->left, x), std::min(box->top, y),
                                  std::max(box->right, x + 1), std::max(box->bottom, y + 1)}
                     : ScreenRect{x, y, x + 1, y + 1};
      }
      if (!wrong++)
        *first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") index " + std::to_string(index);
    }
  return wrong;
}

// Whether a picture shows both corner decorations of a scene `width` wide
// at whole-pixel scale 1.
inline bool CornersShown(const Rgb& shot, int width) {
  return shot.width > 0 && PatternShown(shot, kPatLeftCorner, 0, 0) > 0.99 &&
         PatternShown(shot, kPatRightCorner, width - 280, 0) > 0.99;
}

// The frame from `from` on whose native drawing equals the picture (w x h
// scene shown at k), or -1 within `frames` frames.
inline int MatchingFrame(const Rgb& shot, int w, int h, int k, int objects, int from, int frames) {
  Scene scene;
  scene.ResetScene(w, h, objects, false);
  std::vector<uint8_t> pixels;
  for (int f = 1; f < from + frames; ++f) {
    scene.Update(w, h);
    if (f < from) continue;
    DrawNative(scene, w, h, &pixels);
    std::string first;
    if (Mismatches(shot, pixels, w, h, k, &first) == 0) return f;
  }
  return -1;
}

}  // namespace hack
