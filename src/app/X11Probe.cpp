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

// The child: connect, say so with a byte, and stay connected until the parent
// closes `holdUntilClosed` (or ends). An X server with no other client resets
// when its last one leaves, and Qt's own connection must not meet that reset.
// A refusal is told by the child's end. Only what is safe after a fork: no Qt.
[[noreturn]] void probeInChild(const char *display, int tell, int holdUntilClosed)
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
    if (!connect || !hasError || hasError(connect(display, nullptr)) != 0)
        ::_exit(1);
    const char yes = 'y';
    if (::write(tell, &yes, 1) != 1)
        ::_exit(1);
    char ignored;
    while (::read(holdUntilClosed, &ignored, 1) != 0 && errno == EINTR) {
    }
    ::_exit(0);
}

// The child that holds its connection while Qt makes its own.
pid_t g_holder = -1;
int g_holderControl = -1;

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
    int told[2];
    int control[2];
    if (::pipe2(told, O_CLOEXEC) != 0)
        return Answer::LetsIn;
    if (::pipe2(control, O_CLOEXEC) != 0) {
        ::close(told[0]);
        ::close(told[1]);
        return Answer::LetsIn;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(told[0]);
        ::close(control[1]);
        probeInChild(name.constData(), told[1], control[0]);
    }
    ::close(told[1]);
    ::close(control[0]);
    if (child < 0) {
        ::close(told[0]);
        ::close(control[1]);
        return Answer::LetsIn;
    }

    // Wait for the child's word (or its end), or for a stop.
    bool answered = false;
    bool letsIn = false;
    bool stopped = false;
    const qint64 deadline = nowMs() + kAnswerTimeoutMs;
    pollfd waiting[2] = {{told[0], POLLIN, 0}, {StopRequest::readFd(), POLLIN, 0}};
    const nfds_t count = StopRequest::readFd() >= 0 ? 2 : 1;
    while (!answered && !stopped) {
        const qint64 left = deadline - nowMs();
        if (left <= 0)
            break;
        const int ready = ::poll(waiting, count, int(left));
        if (ready < 0 && errno != EINTR)
            break;
        if (waiting[0].revents != 0) {
            char word = 0;
            answered = true;
            letsIn = ::read(told[0], &word, 1) == 1 && word == 'y';
        }
        stopped = StopRequest::pending();
    }
    ::close(told[0]);
    if (letsIn && !stopped) {
        g_holder = child;
        g_holderControl = control[1];
        return Answer::LetsIn;
    }
    ::close(control[1]);
    ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return stopped ? Answer::Stopped : Answer::Refuses;
}

void release()
{
    if (g_holder < 0)
        return;
    ::close(g_holderControl);
    int status = 0;
    while (::waitpid(g_holder, &status, 0) < 0 && errno == EINTR) {
    }
    g_holder = -1;
    g_holderControl = -1;
}
#else
Answer letsUsIn(const QString &)
{
    return Answer::LetsIn;
}

void release() {}
#endif

} // namespace X11Probe
