/*
 * Runs the login on a worker thread and checks `cancelled` every 100 ms while waiting on a
 * condition variable. On Linux, a cancel shuts down every socket in /proc/self/fd that was not in
 * the snapshot taken at the start. Elsewhere the login runs inline, and the result is just whether
 * a cancel was asked for afterwards.
 */
#include "CancellableLogin.h"

#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>

#ifdef Q_OS_LINUX
#include <dirent.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_LINUX
using OpenSocket = std::pair<int, std::string>; // descriptor, "socket:[inode]"

std::set<OpenSocket> openSockets()
{
    std::set<OpenSocket> found;
    DIR *folder = ::opendir("/proc/self/fd");
    if (!folder)
        return found;
    while (const dirent *entry = ::readdir(folder)) {
        char target[64];
        const std::string path = std::string("/proc/self/fd/") + entry->d_name;
        const ssize_t length = ::readlink(path.c_str(), target, sizeof target - 1);
        // readlink does not add a terminating NUL, so the length bounds the compare. The key holds
        // both the number and the inode, so a reused descriptor number with a new socket counts as
        // new.
        if (length > 7 && std::string(target, 7) == "socket:")
            found.emplace(std::atoi(entry->d_name), std::string(target, size_t(length)));
    }
    ::closedir(folder);
    return found;
}

void shutDownSocketsSince(const std::set<OpenSocket> &before)
{
    for (const OpenSocket &socket : openSockets()) {
        if (!before.count(socket))
            ::shutdown(socket.first, SHUT_RDWR);
    }
}
#endif

} // namespace

bool runCancellableLogin(const std::function<void()> &login, const std::function<bool()> &cancelled)
{
#ifdef Q_OS_LINUX
    const std::set<OpenSocket> before = openSockets();
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::thread worker([&] {
        login();
        std::lock_guard lock(mutex);
        done = true;
        ended.notify_one();
    });
    bool cancelMade = false;
    std::unique_lock lock(mutex);
    while (!done) {
        ended.wait_for(lock, std::chrono::milliseconds(100));
        if (done)
            break;
        if (cancelMade || cancelled()) {
            // Again on every turn: the driver may open its socket later.
            cancelMade = true;
            // The lock is released during the scan so that the worker can still set `done` in the
            // meantime.
            lock.unlock();
            shutDownSocketsSince(before);
            lock.lock();
        }
    }
    lock.unlock();
    // The join happens after unlocking, because the worker needs the mutex to finish.
    worker.join();
    return cancelMade;
#else
    login();
    return cancelled();
#endif
}
