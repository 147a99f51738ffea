// The installer's file work, free of any window: where the three logo files
// live, whether an install or uninstall may go ahead, and the two operations
// themselves. Every step is checked; an operation that cannot finish puts
// back what it did, so the system's own logo files are never lost.
#pragma once

#include <string>
#include <vector>

#include "logo_state.h"

// The file operations the installer needs, as a table of functions: the
// platform's table in the program, a table that fails on demand in tests.
// Paths are UTF-8. Each function returns true on success.
struct LogoFileSystem {
  // Whether anything (file or folder) exists under this name.
  bool (*exists)(const std::string& path);
  // Renames; never replaces an existing entry.
  bool (*rename)(const std::string& from, const std::string& to);
  // Copies a file's bytes to a new, ordinary (writable) file, whatever the
  // source's attributes; fails when `to` exists.
  bool (*copy)(const std::string& from, const std::string& to);
  // Deletes a file of ours, read-only or not.
  bool (*remove)(const std::string& path);
};

// The platform's own operations (Win32 on Windows, POSIX elsewhere).
const LogoFileSystem& LogoPlatformFileSystem();

// The separator of the platform's paths.
#ifdef _WIN32
constexpr char kLogoPathSeparator = '\\';
#else
constexpr char kLogoPathSeparator = '/';
#endif

// A folder name without its trailing separators (a bare drive root such as
// "C:\" keeps its separator).
std::string LogoStripSeparator(const std::string& folder);

// The drive part of a Windows directory: "C:" for "C:\WINDOWS",
// "\\server\share" for a UNC path; empty when there is none.
std::string LogoWindowsDrive(const std::string& windowsDir);

// The folder part of a program's full path, without the separator.
std::string LogoDirectoryOf(const std::string& path);

// Where each of the three files comes from and goes to.
struct LogoPaths {
  std::string source[kLogoFileCount];  // installer directory + name
  std::string target[kLogoFileCount];  // drive (logo.sys) or Windows directory + name
};

LogoPaths LogoMakePaths(const std::string& installerDir, const std::string& windowsDir,
                        const std::string& windowsDrive);

// The name the system's file is kept under while ours is installed.
std::string LogoBackupName(const std::string& target);

// The name an installed file is moved to while an uninstall is under way;
// it is deleted once the uninstall is complete and recorded. A file left
// under this name by an earlier run is removed before the name is used.
std::string LogoSetAsideName(const std::string& target);

struct LogoCheck {
  bool sourcesComplete = true;    // all three package files are there
  bool backupsConsistent = true;  // the backups are as the state says
};

// Not installed: every source must exist and no backup name may be taken.
// Installed: every file whose backed-up flag is set must have its backup.
LogoCheck LogoCheckFiles(const LogoState& state, const LogoPaths& paths, const LogoFileSystem& fs);

// The step that failed, to say so in the error box.
enum class LogoStep {
  kNone,
  kBackUp,    // renaming the system's file to its backup name
  kCopy,      // copying the package file into place
  kSetAside,  // moving the installed file out of the way
  kRestore,   // renaming the backup back to the system's name
  kRegistry,  // recording the new state
};

// One done step that can be taken back.
struct LogoUndoStep {
  enum Kind { kRenamed, kCopied } kind;
  std::string from;  // kRenamed: the old name
  std::string to;    // kRenamed: the new name; kCopied: the file written
};

// The record of one install or uninstall run.
struct LogoRun {
  bool ok = false;
  LogoState state;  // the state the run leaves when it stands
  LogoStep failedStep = LogoStep::kNone;
  std::string failedPath;                // the file the failed step was about
  std::vector<LogoUndoStep> done;        // in the order done
  std::vector<std::string> setAside;     // installed files to delete on commit
  std::vector<std::string> notRestored;  // names an undo could not put back
  std::vector<std::string> notDeleted;   // set-aside files a commit could not delete
};

// Moves each existing system file to its backup name and copies the
// package's file in its place. On failure the run is undone before it
// returns (run.notRestored lists what could not be put back).
LogoRun LogoInstall(const LogoPaths& paths, const LogoFileSystem& fs);

// Moves each installed file aside and renames its backup back: a file whose
// flag says it was backed up must get its backup back, or the run fails; a
// backup present without its flag is restored too. A stale set-aside file
// that cannot be removed fails the run, named as the file in the way. On
// failure the run is undone before it returns.
LogoRun LogoUninstall(const LogoState& state, const LogoPaths& paths, const LogoFileSystem& fs);

// Takes back every done step of a run, newest first (when recording its
// state failed). Names that could not be put back go to run.notRestored.
void LogoUndo(LogoRun& run, const LogoFileSystem& fs);

// Finishes a run whose state was recorded: deletes the set-aside files.
// Returns false when one could not be deleted; run.notDeleted names them.
bool LogoCommit(LogoRun& run, const LogoFileSystem& fs);

// The error box's text for a failed run: which file and step failed, that
// the operation was cancelled and undone, and what could not be put back.
std::string LogoFailureText(const LogoRun& run, bool uninstall);

// The error box's text for a run that stands but left files it could not
// delete: that the operation was done, and the files' names.
std::string LogoLeftoverText(const LogoRun& run, bool uninstall);
