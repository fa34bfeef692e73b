#include "X11Probe.h"

#include "StopRequest.h"

#include <QFile>

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
#include <cerrno>
#include <csignal>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace X11Probe {

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
namespace {

// A server answers a new client at once; a forward over a slow link in well
// under a second.
constexpr int kAnswerTimeoutMs = 5000;

// The child: connect, and tell by the exit status. Only what is safe after a
// fork: no Qt, no allocation beyond what dlopen does for itself.
[[noreturn]] void probeInChild(const char *display)
{
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
    }
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        ::signal(signal, SIG_DFL);
    void *xcb = ::dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!xcb)
        ::_exit(2);
    using Connect = void *(*)(const char *, int *);
    using HasError = int (*)(void *);
    const auto connect = reinterpret_cast<Connect>(::dlsym(xcb, "xcb_connect"));
    const auto hasError = reinterpret_cast<HasError>(::dlsym(xcb, "xcb_connection_has_error"));
    if (!connect || !hasError)
        ::_exit(2);
    ::_exit(hasError(connect(display, nullptr)) == 0 ? 0 : 1);
}

qint64 nowMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

} // namespace

Answer letsUsIn(const QString &display)
{
    const QByteArray name = QFile::encodeName(display);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return Answer::LetsIn;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return Answer::LetsIn;
    }
    if (child == 0) {
        ::close(ends[0]);
        probeInChild(name.constData()); // its end of the pipe closes when it ends
    }
    ::close(ends[1]);

    // Wait for the child's end of the pipe to close, or for a stop.
    bool ended = false;
    bool stopped = false;
    const qint64 deadline = nowMs() + kAnswerTimeoutMs;
    pollfd waiting[2] = {{ends[0], POLLIN, 0}, {StopRequest::readFd(), POLLIN, 0}};
    const nfds_t count = StopRequest::readFd() >= 0 ? 2 : 1;
    while (!ended && !stopped) {
        const qint64 left = deadline - nowMs();
        if (left <= 0)
            break;
        const int ready = ::poll(waiting, count, int(left));
        if (ready < 0 && errno != EINTR)
            break;
        ended = (waiting[0].revents & (POLLHUP | POLLIN | POLLERR)) != 0;
        stopped = StopRequest::pending();
    }
    ::close(ends[0]);
    if (!ended)
        ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (stopped)
        return Answer::Stopped;
    return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? Answer::LetsIn
                                                                  : Answer::Refuses;
}
#else
Answer letsUsIn(const QString &)
{
    return Answer::LetsIn;
}
#endif

} // namespace X11Probe
