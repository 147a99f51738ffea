#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "music_turn_lock.h"
#include "temp_folder.h"

namespace {

uid_t Nobody() {
  const passwd* p = getpwnam("nobody");
  return p ? p->pw_uid : 0;
}

// The folder a place's descriptor names.
std::string FolderOf(const MusicLockPlace& place) {
  if (place.folder < 0) return "";
  char path[4096];
  const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(place.folder)).c_str(), path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : "?";
}

bool Made(const std::string& dir, mode_t mode) {
  return mkdir(dir.c_str(), 0700) == 0 && chmod(dir.c_str(), mode) == 0;
}

struct Runtime {
  const char* name;
  // Makes the runtime folder at `dir`; false when it cannot be made here.
  bool (*make)(const std::string& dir);
  // "" when the lock is kept there; else why not, "@" standing for the
  // folder's path.
  const char* why;
};
void PrintTo(const Runtime& r, std::ostream* os) { *os << r.name; }

class MusicLockPlaceTest : public ::testing::TestWithParam<Runtime> {};

// The session's runtime folder holds the lock only when it is the user's
// own and nobody else may write it; else the user's cache folder does
// (made when missing, private), and the saver has a line saying why.
TEST_P(MusicLockPlaceTest, TheRuntimeFolderOnlyWhenItIsTheUsersOwn) {
  const TempFolder temp;
  const std::string runtime = temp.path + "/run", cache = temp.path + "/cache/mipo-saver";
  if (!GetParam().make(runtime)) GTEST_SKIP() << "needs root";
  const MusicLockPlace place = FindMusicLockPlace(runtime.c_str(), "wayland-1", cache);
  std::string why = GetParam().why;
  if (why.empty()) {
    EXPECT_EQ(FolderOf(place), runtime);
    EXPECT_EQ(place.name, "mipo-saver-music-wayland-1.lock");
    EXPECT_EQ(place.note, "");
  } else {
    why.replace(why.find('@'), 1, "\"" + runtime + "\"");
    EXPECT_EQ(FolderOf(place), cache);
    EXPECT_EQ(place.name.rfind("music-", 0), 0u) << place.name;
    EXPECT_EQ(place.note,
              why + "; the savers of the session take turns at the music through \"" + cache + "\" instead");
    struct stat st {};
    ASSERT_EQ(stat(cache.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
  }
  if (place.folder >= 0) close(place.folder);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, MusicLockPlaceTest,
    ::testing::Values(
        Runtime{"Private", [](const std::string& d) { return Made(d, 0700); }, ""},
        Runtime{"OthersMayRead", [](const std::string& d) { return Made(d, 0755); }, ""},
        Runtime{"WritableByAll", [](const std::string& d) { return Made(d, 01777); },
                "others may write the runtime folder @"},
        Runtime{"GroupWritable", [](const std::string& d) { return Made(d, 0770); },
                "others may write the runtime folder @"},
        Runtime{"AnotherUsers",
                [](const std::string& d) {
                  return geteuid() == 0 && Nobody() != 0 && Made(d, 0700) && chown(d.c_str(), Nobody(), 0) == 0;
                },
                "the runtime folder @ is another user's"},
        Runtime{"ALinkToAPrivateFolder",
                [](const std::string& d) {
                  return Made(d + "-real", 0700) && symlink((d + "-real").c_str(), d.c_str()) == 0;
                },
                "the runtime folder @ is a link"},
        Runtime{"NotThere", [](const std::string&) { return true; },
                "the runtime folder @ cannot be opened (No such file or directory)"}),
    [](const ::testing::TestParamInfo<Runtime>& i) { return std::string(i.param.name); });

// Without a runtime folder, and without a private folder at all.
TEST(MusicLockPlace, WithoutAPrivateFolderTheMusicPlaysAlone) {
  const TempFolder temp;
  const std::string cache = temp.path + "/cache";
  MusicLockPlace place = FindMusicLockPlace(nullptr, "wayland-1", cache);
  EXPECT_EQ(FolderOf(place), cache);
  EXPECT_EQ(place.note, "XDG_RUNTIME_DIR is not set; the savers of the session take turns at the music through \"" +
                            cache + "\" instead");
  close(place.folder);

  ASSERT_EQ(chmod(cache.c_str(), 0777), 0);
  place = FindMusicLockPlace(nullptr, "wayland-1", cache);
  EXPECT_EQ(place.folder, -1);
  EXPECT_EQ(place.note, "XDG_RUNTIME_DIR is not set, and others may write the cache folder \"" + cache +
                            "\": the music plays without taking turns with the session's other savers");
  LockMusicTurn alone;
  alone.Place(std::move(place));
  std::string said;
  EXPECT_TRUE(alone.Take(&said));
  EXPECT_EQ(said, "");
}

// In the cache folder, each session has a lock file of its own: the
// sessions of this machine differ by their socket's path, and those of
// machines that share the home by the machine's name.
TEST(MusicLockPlace, EachSessionMeetsInItsOwnFileInTheCacheFolder) {
  const TempFolder temp;
  const std::string cache = temp.path + "/cache";
  auto name = [&](const char* runtime, const char* display) {
    const MusicLockPlace place = FindMusicLockPlace(runtime, display, cache);
    close(place.folder);
    return place.name;
  };
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  const std::string one = name("/nonexistent/run", "wayland-1");
  EXPECT_EQ(one.rfind("music-" + std::string(host) + "-wayland-1-", 0), 0u) << one;
  EXPECT_EQ(name("/nonexistent/run", "wayland-1"), one);
  EXPECT_EQ(name("/nonexistent/other", "/nonexistent/run/wayland-1"), one);  // the same socket
  EXPECT_NE(name("/nonexistent/other", "wayland-1"), one);
  EXPECT_NE(name("/nonexistent/run", "wayland-2"), one);
}

// Savers placed alike take turns: one holds the turn, the other not, until
// the first gives it up. The lock file is made private, and a link in its
// place is never followed.
TEST(LockMusicTurn, OneHoldsTheTurnUntilItGivesItUp) {
  const TempFolder temp;
  ASSERT_EQ(chmod(temp.path.c_str(), 0700), 0);
  LockMusicTurn turns[2];
  for (LockMusicTurn& t : turns) t.Place(FindMusicLockPlace(temp.path.c_str(), "wayland-1", ""));
  std::string said;
  EXPECT_TRUE(turns[0].Take(&said));
  EXPECT_FALSE(turns[1].Take(&said));
  EXPECT_TRUE(turns[0].Held());
  EXPECT_FALSE(turns[1].Held());
  turns[0].Give();
  EXPECT_TRUE(turns[1].Take(&said));
  EXPECT_FALSE(turns[0].Take(&said));
  EXPECT_EQ(said, "");
  struct stat st {};
  ASSERT_EQ(stat((temp.path + "/mipo-saver-music-wayland-1.lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  const TempFolder other;
  ASSERT_EQ(chmod(other.path.c_str(), 0700), 0);
  const std::string target = other.path + "/target";
  ASSERT_EQ(symlink(target.c_str(), (other.path + "/mipo-saver-music-wayland-1.lock").c_str()), 0);
  LockMusicTurn linked;
  linked.Place(FindMusicLockPlace(other.path.c_str(), "wayland-1", ""));
  EXPECT_TRUE(linked.Take(&said));  // alone, and says so
  EXPECT_NE(said.find("/mipo-saver-music-wayland-1.lock\" cannot be had"), std::string::npos) << said;
  EXPECT_NE(said.find("without taking turns"), std::string::npos) << said;
  EXPECT_EQ(access(target.c_str(), F_OK), -1) << "the link was followed";
  said.clear();
  linked.Give();
  EXPECT_TRUE(linked.Take(&said));
  EXPECT_EQ(said, "") << "said twice";
}

}  // namespace
