/*
 * Keeps one run per folder with an flock on a file that holds the holder's process number. take
 * opens the file without following links, accepts only a regular file, and tries the lock without
 * waiting. On success it writes the pid; release clears the number and closes the descriptor,
 * which drops the lock. On Windows take always reports Taken.
 */
#include "RunLock.h"

#include "SystemErrorText.h"

#include <QFile>

#include <cerrno>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

RunLock::~RunLock()
{
    release();
}

QString RunLock::heldMessage(qint64 holder)
{
    // A holder of 0, meaning the number could not be read, is worded as "another process".
    const QString who =
        holder > 0 ? QStringLiteral("o processo %1").arg(holder) : QStringLiteral("outro processo");
    return QStringLiteral("Já está a decorrer uma cópia com esta configuração (%1). "
                          "Esta execução termina sem fazer nada.")
        .arg(who);
}

#ifdef Q_OS_WIN
RunLock::State RunLock::take(const QString &)
{
    return State::Taken;
}

void RunLock::release() {}
#else
RunLock::State RunLock::take(const QString &path)
{
    // A lock already held by this object is given up first, and the result fields start fresh.
    release();
    m_holder = 0;
    m_error.clear();
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
    if (fd < 0) {
        m_error = SystemErrorText::describeErrno(errno);
        return State::Unavailable;
    }
    struct stat buffer = {};
    if (::fstat(fd, &buffer) != 0 || !S_ISREG(buffer.st_mode)) {
        ::close(fd);
        m_error = QStringLiteral("não é um ficheiro normal");
        return State::Unavailable;
    }
    int rc = 0;
    // flock is tried again when a signal interrupts it.
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK) {
            char text[32] = {};
            // At most 31 bytes are read from offset 0 and trimmed: "4321\n" gives 4321, and text
            // that does not parse leaves 0.
            const auto got = ::pread(fd, text, sizeof text - 1, 0);
            if (got > 0)
                m_holder = QByteArray(text, int(got)).trimmed().toLongLong();
            ::close(fd);
            return State::HeldByOther;
        }
        ::close(fd);
        m_error = SystemErrorText::describeErrno(error);
        return State::Unavailable;
    }
    // Without the number the lock still holds; a second run only cannot name us.
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    // The file is emptied first so that a longer old number leaves no digits behind; m_written
    // records whether the pid went in, for release.
    if (::ftruncate(fd, 0) == 0)
        m_written = ::pwrite(fd, pid.constData(), size_t(pid.size()), 0) == pid.size();
    m_fd = fd;
    return State::Taken;
}

void RunLock::release()
{
    if (m_fd < 0)
        return;
    // The number goes first, so that nobody names a process that no longer runs.
    if (m_written)
        m_written = ::ftruncate(m_fd, 0) != 0;
    ::close(m_fd);
    m_fd = -1;
}
#endif
