#include "logo_files.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

std::string LogoStripSeparator(const std::string& folder) {
  std::string s = folder;
  while (!s.empty() && IsSeparator(s.back())) {
    // "C:\" and "/" are roots: the separator is the folder.
    if (s.size() == 1 || (s.size() == 3 && s[1] == ':')) break;
    s.pop_back();
  }
  return s;
}

std::string LogoWindowsDrive(const std::string& windowsDir) {
  if (windowsDir.size() >= 2 && windowsDir[1] == ':') return windowsDir.substr(0, 2);
  if (windowsDir.size() >= 2 && IsSeparator(windowsDir[0]) && IsSeparator(windowsDir[1])) {
    // \\server\share: the share is the drive.
    size_t server = windowsDir.find_first_of("\\/", 2);
    if (server == std::string::npos || server == 2) return std::string();
    size_t share = windowsDir.find_first_of("\\/", server + 1);
    if (share == server + 1) return std::string();
    return windowsDir.substr(0, share);
  }
  return std::string();
}

std::string LogoDirectoryOf(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  if (slash == std::string::npos) return std::string();
  return path.substr(0, slash);
}

namespace {

std::string Join(const std::string& folder, const char* name) {
  std::string s = folder;
  if (s.empty() || !IsSeparator(s.back())) s += kLogoPathSeparator;
  return s + name;
}

}  // namespace

LogoPaths LogoMakePaths(const std::string& installerDir, const std::string& windowsDir,
                        const std::string& windowsDrive) {
  LogoPaths p;
  for (int i = 0; i < kLogoFileCount; ++i) {
    p.source[i] = Join(installerDir, kLogoFileNames[i]);
    // The start-up logo lives in the root of the Windows drive, the two
    // shut-down screens in the Windows directory.
    p.target[i] = Join(i == 0 ? windowsDrive : windowsDir, kLogoFileNames[i]);
  }
  return p;
}

std::string LogoBackupName(const std::string& target) { return target + ".___"; }

std::string LogoSetAsideName(const std::string& target) { return target + ".~mipo"; }

LogoCheck LogoCheckFiles(const LogoState& state, const LogoPaths& paths, const LogoFileSystem& fs) {
  LogoCheck check;
  for (int i = 0; i < kLogoFileCount; ++i) {
    const std::string backup = LogoBackupName(paths.target[i]);
    if (!state.installed) {
      if (!fs.exists(paths.source[i])) check.sourcesComplete = false;
      // An install would have nowhere to keep the system's file.
      if (fs.exists(backup)) check.backupsConsistent = false;
    } else if (state.backedUp[i]) {
      if (!fs.exists(backup)) check.backupsConsistent = false;
    }
  }
  return check;
}

namespace {

// Runs one rename and records it; on failure records the failed step.
bool Rename(LogoRun& run, const LogoFileSystem& fs, const std::string& from, const std::string& to,
            LogoStep step, const std::string& about) {
  if (!fs.rename(from, to)) {
    run.failedStep = step;
    run.failedPath = about;
    return false;
  }
  run.done.push_back({LogoUndoStep::kRenamed, from, to});
  return true;
}

LogoRun& Fail(LogoRun& run, const LogoFileSystem& fs) {
  LogoUndo(run, fs);
  run.ok = false;
  return run;
}

const char* OperationName(bool uninstall) {
  return uninstall ? "アンインストール" : "インストール";
}

// Each name on a line of its own.
std::string NameLines(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += "\n\r" + name;
  return text;
}

}  // namespace

LogoRun LogoInstall(const LogoPaths& paths, const LogoFileSystem& fs) {
  LogoRun run;
  run.state.installed = true;
  for (int i = 0; i < kLogoFileCount; ++i) {
    const std::string& target = paths.target[i];
    if (fs.exists(target)) {
      if (!Rename(run, fs, target, LogoBackupName(target), LogoStep::kBackUp, target)) {
        return Fail(run, fs);
      }
      run.state.backedUp[i] = true;
    }
    // Recorded before the attempt: whatever lies at the target after a
    // failed copy is a partial copy of ours (the name was free before).
    run.done.push_back({LogoUndoStep::kCopied, paths.source[i], target});
    if (!fs.copy(paths.source[i], target)) {
      run.failedStep = LogoStep::kCopy;
      run.failedPath = target;
      return Fail(run, fs);
    }
  }
  run.ok = true;
  return run;
}

LogoRun LogoUninstall(const LogoState& state, const LogoPaths& paths, const LogoFileSystem& fs) {
  LogoRun run;  // leaves everything false
  for (int i = 0; i < kLogoFileCount; ++i) {
    const std::string& target = paths.target[i];
    const std::string backup = LogoBackupName(target);
    const bool restore = state.backedUp[i] || fs.exists(backup);
    if (fs.exists(target)) {
      const std::string aside = LogoSetAsideName(target);
      // Only an earlier run of ours leaves this name behind, holding a copy
      // of our file: it goes, or it is the file in the way and is named.
      if (fs.exists(aside) && !fs.remove(aside)) {
        run.failedStep = LogoStep::kSetAside;
        run.failedPath = aside;
        return Fail(run, fs);
      }
      if (!Rename(run, fs, target, aside, LogoStep::kSetAside, target)) return Fail(run, fs);
      run.setAside.push_back(aside);
    }
    if (restore && !Rename(run, fs, backup, target, LogoStep::kRestore, target)) {
      return Fail(run, fs);
    }
  }
  run.ok = true;
  return run;
}

void LogoUndo(LogoRun& run, const LogoFileSystem& fs) {
  for (size_t k = run.done.size(); k-- > 0;) {
    const LogoUndoStep& step = run.done[k];
    if (step.kind == LogoUndoStep::kRenamed) {
      if (!fs.rename(step.to, step.from)) run.notRestored.push_back(step.from);
    } else if (fs.exists(step.to) && !fs.remove(step.to)) {
      run.notRestored.push_back(step.to);
    }
  }
  run.done.clear();
  run.setAside.clear();
}

bool LogoCommit(LogoRun& run, const LogoFileSystem& fs) {
  for (const std::string& aside : run.setAside) {
    if (!fs.remove(aside)) run.notDeleted.push_back(aside);
  }
  run.done.clear();
  run.setAside.clear();
  return run.notDeleted.empty();
}

std::string LogoFailureText(const LogoRun& run, bool uninstall) {
  std::string text;
  switch (run.failedStep) {
    case LogoStep::kBackUp:
      text = run.failedPath + " をバックアップ・ファイルに名前変更できませんでした。";
      break;
    case LogoStep::kCopy:
      text = "ロゴ・ファイルを " + run.failedPath + " にコピーできませんでした。";
      break;
    case LogoStep::kSetAside:
      text = run.failedPath + " を削除できませんでした。";
      break;
    case LogoStep::kRestore:
      text = "バックアップ・ファイルを " + run.failedPath + " に戻せませんでした。";
      break;
    case LogoStep::kRegistry:
      text = "設定をレジストリに書き込めませんでした。";
      break;
    case LogoStep::kNone:
      break;
  }
  const char* what = OperationName(uninstall);
  if (run.notRestored.empty()) {
    text += std::string("\n\r") + what + "を中止し、元の状態に戻しました。";
  } else {
    text += std::string("\n\r") + what + "を中止しましたが、次のファイルを元に戻せませんでした。";
    text += NameLines(run.notRestored);
  }
  return text;
}

std::string LogoLeftoverText(const LogoRun& run, bool uninstall) {
  return std::string("起動/終了ロゴを") + OperationName(uninstall) +
         "しましたが、次のファイルを削除できませんでした。" + NameLines(run.notDeleted);
}
