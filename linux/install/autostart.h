/* The one step that turns the resident saver on: an XDG autostart entry,
   ~/.config/autostart/mipo-saver.desktop (under $XDG_CONFIG_HOME), which
   GNOME, KDE Plasma, Xfce and LXQt start at login, and -idle started at
   once for the running session; and the step that turns it off again.

   The entry is ours only while its bytes are exactly what install writes
   for some program path, some MINUTES and some count of folders it made:
   such a file install rewrites and uninstall removes. Any other file there
   (the user's own, or ours edited by hand or by a settings panel) is the
   user's: neither step writes or removes it, and both say so. A link is
   the user's arrangement: install may rewrite our bytes where it points,
   uninstall leaves the link and its file alone. The folders install made
   for the entry are named in it, and uninstall removes them again while
   they are empty; folders that were there stay. */
#pragma once

#include <string>
#include <vector>

// The range of minutes, as -idle takes them.
constexpr double kAutostartMinMinutes = 0.01;
constexpr double kAutostartMaxMinutes = 1440;

// MINUTES as given: decimal digits with at most one point, from 0.01 to
// 1440. "" or one line saying what it must be.
std::string CheckAutostartMinutes(const char* text, double* minutes);

// The entry install writes. program is the absolute path of mipo-saver;
// madeFolders how many of the folders above the entry install made.
std::string AutostartEntry(const std::string& program, const std::string& minutes, int madeFolders);

// Whether text is an entry install wrote (for any program, MINUTES and
// folder count); when it is, those are filled in.
bool IsOurAutostartEntry(const std::string& text, std::string* program, std::string* minutes,
                         int* madeFolders);

// What GNOME's own blanking means for the saver: one line when MINUTES is
// not below its idle-delay (seconds; 0: it never blanks; < 0: unknown) on
// a desktop named GNOME in currentDesktop (XDG_CURRENT_DESKTOP), else "".
std::string GnomeBlanksFirst(const char* currentDesktop, double minutes, long idleDelaySeconds);

// Where and for whom the steps act.
struct AutostartSetup {
  std::string home;        // $HOME
  std::string configHome;  // $XDG_CONFIG_HOME, or "" for <home>/.config
  std::string program;     // the absolute path of mipo-saver
  std::string lockPath;    // the running session's -idle lock; "" outside a Wayland session
  std::string lockFolder;  // where every session's lock is (uninstall stops each -idle there)
  std::string currentDesktop;  // $XDG_CURRENT_DESKTOP
  long gnomeIdleDelay = -1;    // GNOME's idle-delay in seconds; -1: unknown
  std::string minutes;     // install: checked MINUTES, as given
  int waitMs = 10000;      // how long starting or stopping -idle may take
};

struct AutostartResult {
  bool ok = false;
  std::vector<std::string> lines;  // what was done or why not, one line each
};

AutostartResult InstallAutostart(const AutostartSetup& setup);
AutostartResult UninstallAutostart(const AutostartSetup& setup);

// GNOME's org.gnome.desktop.session idle-delay in seconds, read with
// gsettings (found on PATH); -1 when it cannot be read.
long ReadGnomeIdleDelay();

// <configHome or home/.config>/autostart/mipo-saver.desktop
std::string AutostartPath(const AutostartSetup& setup);
