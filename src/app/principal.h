#pragma once

#include <QString>
#include <QStringList>

class frmCopia;

// Process-wide values fixed once at start-up.
namespace principal {

// Unattended run: the whole argument text, upper-cased, is "AUTO".
extern bool bAuto;
// The help file beside the program.
extern QString sHelpFile;
// The one main window; owner of every message dialog.
extern frmCopia *oMainWindow;

bool isAutoCommandLine(const QStringList &arguments);

// Whether a window system answers at the X display or Wayland socket named (the
// values of DISPLAY and WAYLAND_DISPLAY; runtimeDir is XDG_RUNTIME_DIR, x11Dir
// the folder of the local X sockets). It connects and hangs up, so a display
// that is gone (cron, sudo, a closed "ssh -X") is known before Qt aborts on it.
bool displayReachable(const QString &display, const QString &waylandDisplay,
                      const QString &runtimeDir,
                      const QString &x11Dir = QStringLiteral("/tmp/.X11-unix"));

// Picks the window platform before the application object exists. Unattended
// with no display that answers: Qt's offscreen platform, so the run needs no
// screen. Interactive with none: says so on standard error and returns false
// (the program then ends with status 1). A stop asked for while an X server is
// being tried returns false too, silently.
bool chooseHeadlessPlatform(bool unattended);

// Creates and shows the main window. The process then lives on the event loop.
void Main(const QStringList &arguments);

// Ends the program on a stop request (StopRequest): at once, status 1, when no
// run is in progress; a run stops by itself at its next safe point (a message
// dialog it waits in is closed). Call once the application object exists.
void watchStopRequests();

// The process's exit status once the event loop has ended.
int exitStatus();

// After the last run-screen line, on standard error: an unattended run that
// ends with a status other than 0 names the job and its first failure (with
// the journal's error prefix when standard error is the journal), and lines
// that standard output could not take are counted. Nothing for a good run.
void reportEndOfRun(int status);

} // namespace principal
