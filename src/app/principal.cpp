/*
 * Decides, before QApplication exists, whether a real display can be used: a Wayland socket is
 * tried first, then the X11 display (local socket or TCP, each connect waiting a bounded time).
 * Failing both, an unattended run switches to the offscreen platform, while an interactive one is
 * refused with a line on standard error. Main then builds the one main window, which the rest of
 * this code reaches through oMainWindow, and watchStopRequests hooks the stop-request descriptor
 * into the event loop. A stop during a run only closes a pending question; a stop while idle ends
 * the event loop, and exitStatus then gives 1.
 */
#include "principal.h"

#include "FailureSummary.h"
#include "MostraMensagem.h"
#include "ProgramFolder.h"
#include "QtTranslations.h"
#include "StandardStreams.h"
#include "StopRequest.h"
#include "X11Probe.h"
#include "frmCopia.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QSocketNotifier>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#endif

namespace principal {

// Set by Main, and true only when the arguments joined by spaces read "AUTO" in any case.
bool bAuto = false;
QString sHelpFile;
frmCopia *oMainWindow = nullptr;

namespace {

// Set only by onStopRequest when no run was going, so that exitStatus returns 1 whatever the
// window's own status is.
bool g_stoppedWhileIdle = false;

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
// Seconds a TCP display may take to answer (an "ssh -X" forward, a remote X).
constexpr int kConnectTimeoutMs = 3000;

// The socket is made non-blocking so connect cannot hang. Immediate success gives true, and any
// error but EINPROGRESS gives false at once. Otherwise the socket is polled for writability for up
// to kConnectTimeoutMs, and SO_ERROR then says whether the connection really succeeded. A timeout
// or poll error gives false. The caller closes fd.
bool connectsWithin(int fd, const sockaddr *address, socklen_t length)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    if (::connect(fd, address, length) == 0)
        return true;
    if (errno != EINPROGRESS)
        return false;
    pollfd waiting{fd, POLLOUT, 0};
    if (::poll(&waiting, 1, kConnectTimeoutMs) != 1)
        return false;
    int error = 0;
    socklen_t size = sizeof error;
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

// A listening local socket; abstract when the name starts with "@" (Linux).
bool localSocketAnswers(const QByteArray &name)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The name must leave room for a terminating zero; since address starts zeroed, the copied
    // name ends up terminated.
    if (name.isEmpty() || size_t(name.size()) >= sizeof address.sun_path)
        return false;
    std::copy(name.begin(), name.end(), address.sun_path);
    socklen_t length = sizeof address;
    // For an abstract name, the "@" becomes a zero byte and length covers only the name's bytes,
    // so the trailing zeros are not part of it. An 18-byte name gives offsetof(sun_path) + 18.
    if (name.startsWith('@')) {
        address.sun_path[0] = '\0';
        length = socklen_t(offsetof(sockaddr_un, sun_path) + name.size());
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool ok = connectsWithin(fd, reinterpret_cast<const sockaddr *>(&address), length);
    ::close(fd);
    return ok;
}

// Each address getaddrinfo returns is tried in turn until one connects; each try may wait the full
// timeout, so several silent addresses add up.
bool tcpAnswers(const QByteArray &host, int port)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (::getaddrinfo(host.constData(), QByteArray::number(port).constData(), &hints, &found) != 0)
        return false;
    bool ok = false;
    for (addrinfo *a = found; a && !ok; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            continue;
        ok = connectsWithin(fd, a->ai_addr, a->ai_addrlen);
        ::close(fd);
    }
    ::freeaddrinfo(found);
    return ok;
}

// "[host]:display[.screen]", host "unix" or empty for the local socket.
bool x11Answers(const QString &display, const QString &x11Dir)
{
    // The last colon splits host from number, so a host containing colons stays whole.
    // "localhost:10.0" gives host "localhost", number "10", screen dropped, port 6010.
    const qsizetype colon = display.lastIndexOf(u':');
    if (colon < 0)
        return false;
    QString host = display.left(colon);
    QString number = display.mid(colon + 1);
    if (const qsizetype dot = number.indexOf(u'.'); dot >= 0)
        number.truncate(dot);
    bool ok = false;
    const int n = number.toInt(&ok);
    // The upper bound keeps 6000 + n within the TCP port range, 65535.
    if (!ok || n < 0 || n > 59535)
        return false;
    if (host.endsWith(u"/unix"_qs))
        host.chop(5);
    if (host.isEmpty() || host == u"unix") {
        // Display n is tried as the file-system socket x11Dir/Xn, then as the abstract socket with
        // the same path.
        const QByteArray path = QFile::encodeName(x11Dir + QStringLiteral("/X%1").arg(n));
        return localSocketAnswers(path) || localSocketAnswers('@' + path);
    }
    return tcpAnswers(host.toLocal8Bit(), 6000 + n);
}
#endif

// Qt's Wayland platform plugin, where Qt looks for its plugins.
bool waylandPluginInstalled()
{
    // QT_PLUGIN_PATH folders come before the built-in plugin path; any file containing "qwayland"
    // under a platforms subfolder counts.
    QStringList folders = qEnvironmentVariable("QT_PLUGIN_PATH").split(u':', Qt::SkipEmptyParts);
    folders << QLibraryInfo::path(QLibraryInfo::PluginsPath);
    for (const QString &folder : std::as_const(folders)) {
        const QDir platforms(folder + QStringLiteral("/platforms"));
        if (!platforms.entryList({QStringLiteral("*qwayland*")}, QDir::Files).isEmpty())
            return true;
    }
    return false;
}

void onStopRequest()
{
#ifdef Q_OS_UNIX
    // Every waiting byte is drained so the notifier does not fire again for the same data;
    // pending() alone decides whether a stop is asked.
    char buffer[64];
    while (::read(StopRequest::readFd(), buffer, sizeof buffer) > 0) {
    }
#endif
    if (!StopRequest::pending())
        return;
    RunSequence &run = oMainWindow->runSequence();
    if (run.running()) {
        // The run stops at its next safe point; a question must not hold it.
        if (run.askingUser()) {
            if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
                dialog->done(QDialog::Rejected);
        }
        return;
    }
    g_stoppedWhileIdle = true;
    QCoreApplication::exit(1);
}

} // namespace

bool isAutoCommandLine(const QStringList &arguments)
{
    // "auto" gives true; "auto now" becomes "AUTO NOW" and gives false; no arguments give an empty
    // string and false.
    return arguments.join(u' ').toUpper() == u"AUTO";
}

bool displayReachable(const QString &display, const QString &waylandDisplay,
                      const QString &runtimeDir, const QString &x11Dir)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // An absolute WAYLAND_DISPLAY is the socket itself; a relative one is resolved in runtimeDir
    // and is not tried when runtimeDir is empty.
    if (!waylandDisplay.isEmpty()) {
        const QString socket = waylandDisplay.startsWith(u'/')
                                   ? waylandDisplay
                                   : QDir(runtimeDir).filePath(waylandDisplay);
        if (!runtimeDir.isEmpty() || waylandDisplay.startsWith(u'/')) {
            if (localSocketAnswers(QFile::encodeName(socket)))
                return true;
        }
    }
    return !display.isEmpty() && x11Answers(display, x11Dir);
#else
    Q_UNUSED(display)
    Q_UNUSED(waylandDisplay)
    Q_UNUSED(runtimeDir)
    Q_UNUSED(x11Dir)
    return true;
#endif
}

bool chooseHeadlessPlatform(bool unattended)
{
    // A platform asked for by name is the user's choice, unless it is a window
    // system that needs the display.
    const QString asked = qEnvironmentVariable("QT_QPA_PLATFORM");
    // "offscreen" or "minimal" is kept as asked; "xcb" or "wayland-egl" are checked as if nothing
    // had been asked.
    if (!asked.isEmpty() && !asked.startsWith(u"xcb"_qs) && !asked.startsWith(u"wayland"_qs))
        return true;
    const QString display = qEnvironmentVariable("DISPLAY");
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // A Wayland compositor is of use only to a Qt that can speak to it.
    if (waylandPluginInstalled() &&
        displayReachable(QString(), qEnvironmentVariable("WAYLAND_DISPLAY"), runtimeDir))
        return true;
    // An X server that answers may still refuse this client, or never finish
    // saying so; either way Qt could not use it.
    if (displayReachable(display, QString(), runtimeDir)) {
        // Stopped gives false, so main returns 1 with no window; Refuses falls through to the
        // no-display handling.
        switch (X11Probe::letsUsIn(display)) {
        case X11Probe::Answer::LetsIn:
            return true;
        case X11Probe::Answer::Stopped:
            return false;
        case X11Probe::Answer::Refuses:
            break;
        }
    }
    // Only unattended runs go on without a display; interactive ones print the reason and main
    // returns 1.
    if (unattended) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return true;
    }
    const QString line =
        display.isEmpty()
            ? QStringLiteral("Não foi possível abrir o ecrã: não há nenhum ecrã indicado "
                             "(DISPLAY).")
            : QStringLiteral("Não foi possível abrir o ecrã %1.").arg(display);
    std::fputs((line + u'\n').toUtf8().constData(), stderr);
    return false;
}

void Main(const QStringList &arguments)
{
    bAuto = isAutoCommandLine(arguments);
    sHelpFile = ProgramFolder::installedFile(QStringLiteral("helpTrevanto.chm"));
    // Our catalogue of Qt's texts is installed beside the help file.
    QtTranslations::load(QCoreApplication::instance(), QFileInfo(sHelpFile).path());
    oMainWindow =
        new frmCopia(bAuto ? frmCopia::Mode::Unattended : frmCopia::Mode::Interactive, sHelpFile);
    // The window must outlive its closing, because main reads exitStatus through it after exec and
    // then deletes it itself.
    oMainWindow->setAttribute(Qt::WA_DeleteOnClose, false);
    MessageGateway::setOwner(oMainWindow);
    oMainWindow->show();
}

void watchStopRequests()
{
    // A negative descriptor means stop requests cannot be watched, so none are.
    if (StopRequest::readFd() < 0)
        return;
    // Parented to the application instance, so it lives as long as the event loop.
    auto *notifier = new QSocketNotifier(StopRequest::readFd(), QSocketNotifier::Read,
                                         QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] { onStopRequest(); });
}

void reportEndOfRun(int status)
{
    // Only a failed unattended run that actually ran gets the line naming the job title and its
    // first failure.
    if (bAuto && status != 0 && oMainWindow && oMainWindow->runSequence().hasRun())
        StandardStreams::writeErrorLine(
            failedRunLine(oMainWindow->job().title, oMainWindow->runSequence().firstFailure()),
            StandardStreams::Priority::Error);
    if (const qint64 dropped = StandardStreams::droppedOutputLines(); dropped > 0)
        StandardStreams::writeErrorLine(
            QStringLiteral("%1 linha(s) do ecrã da cópia não foram escritas na saída padrão "
                           "(ninguém as lia).")
                .arg(dropped));
}

int exitStatus()
{
    // Any stop, idle or interrupting a run, gives 1; with no window the status is also 1.
    if (g_stoppedWhileIdle || (oMainWindow && oMainWindow->runSequence().interrupted))
        return 1;
    return oMainWindow ? oMainWindow->exitStatus() : 1;
}

} // namespace principal
