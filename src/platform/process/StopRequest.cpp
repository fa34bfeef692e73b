/*
 * Catches the stop signals and records them in two lock-free atomics that any thread can poll, and
 * wakes a self-pipe so an event loop can watch for a stop. install() must run before a stop signal
 * can be caught and before wake() or readFd() have a pipe to use. reset() clears the flags and
 * drains the pipe.
 */
#include "StopRequest.h"

#include <QtGlobal>

#include <atomic>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

std::atomic<bool> g_pending{false};
std::atomic<int> g_signal{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "set from a signal handler");

#ifdef Q_OS_UNIX
// The self-pipe, -1 until install() creates it. Both ends are non-blocking, so the handler's write
// never waits.
int g_pipe[2] = {-1, -1};

void wake()
{
    if (g_pipe[1] < 0)
        return;
    // The handler can interrupt code that is about to read errno, so write() must not leave its
    // own errno behind.
    const int saved = errno;
    const char byte = 1;
    // A full pipe already says what this byte would.
    [[maybe_unused]] const auto written = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

extern "C" void onStopSignal(int signal)
{
    g_signal.store(signal);
    g_pending.store(true);
    wake();
}
#endif

} // namespace

namespace StopRequest {

void install()
{
#ifdef Q_OS_UNIX
    // The pipe is made only once, so a second install() keeps the same descriptors. If pipe()
    // fails, wake() does nothing and readFd() stays -1.
    if (g_pipe[0] < 0 && ::pipe(g_pipe) == 0) {
        for (const int fd : g_pipe) {
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        }
    }
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls that the signal interrupts resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);

    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
#endif
}

bool pending()
{
    return g_pending.load(std::memory_order_relaxed);
}

int signalNumber()
{
    return g_signal.load();
}

void request()
{
    g_pending.store(true);
#ifdef Q_OS_UNIX
    wake();
#endif
}

void reset()
{
    g_signal.store(0);
    g_pending.store(false);
#ifdef Q_OS_UNIX
    char buffer[64];
    // The read end is non-blocking, so this loop ends once the pipe is empty, when read() fails
    // with EAGAIN.
    while (g_pipe[0] >= 0 && ::read(g_pipe[0], buffer, sizeof buffer) > 0) {
    }
#endif
}

int readFd()
{
#ifdef Q_OS_UNIX
    return g_pipe[0];
#else
    return -1;
#endif
}

} // namespace StopRequest
