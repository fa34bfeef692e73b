/*
 * A QIODevice over an archive file that keeps recent writes in one contiguous in-memory run
 * (m_pending, starting at m_pendingAt), so bytes just written can be rewritten in memory. The run
 * goes to the file when a write or seek falls outside it, when it reaches 256 KiB, and before
 * reads, sync, truncate, capture and close. Between startCapture and endCapture nothing reaches
 * the file: writes from a given offset are copied into a separate buffer instead. The first
 * failure is kept with its text and whether it came from lack of space; later writes return -1
 * until openFile clears it.
 */
#include "ArchiveDevice.h"

#include "SystemErrorText.h"

#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
// Large enough that a local header with its name goes out in one write.
constexpr qint64 kPendingLimit = 256 * 1024;
} // namespace

ArchiveDevice::ArchiveDevice() = default;

ArchiveDevice::~ArchiveDevice()
{
    // Flushes the pending run before the file closes.
    ArchiveDevice::close();
}

bool ArchiveDevice::openFile(const QString &path, Opening opening)
{
    clearFailure();
    m_path = path;
    const QIODevice::OpenMode mode = QIODevice::ReadWrite | QIODevice::Unbuffered;
#ifdef Q_OS_WIN
    m_file.setFileName(path);
    // Opening::New empties an existing file; any other opening keeps its content.
    if (!m_file.open(opening == Opening::New ? mode | QIODevice::Truncate : mode)) {
        m_failed = true;
        m_failedForSpace = m_file.error() == QFileDevice::ResourceError;
        m_failureText = SystemErrorText::describe(m_file);
        return false;
    }
#else
    const int fd = openPrivately(path, opening);
    if (fd < 0)
        return false;
    // The QFile takes over fd and closes it when it closes; if it refuses, fd is closed here.
    if (!m_file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        noteFailure();
        return false;
    }
#endif
    m_pending.clear();
    m_capturing = false;
    // The device itself is unbuffered too, so every write reaches writeData and pos() stays exact.
    return QIODevice::open(QIODevice::ReadWrite | QIODevice::Unbuffered);
}

#ifndef Q_OS_WIN
// The archive is this user's own regular file, reached without a link: a link
// planted at the path, or a file that another user put there, is never written.
// A new archive is private (0600) whatever the umask.
int ArchiveDevice::openPrivately(const QString &path, Opening opening)
{
    const QByteArray name = QFile::encodeName(path);
    // O_NOFOLLOW makes a link at the path fail with ELOOP; O_NONBLOCK keeps a FIFO there from
    // blocking the open, and the fstat checks then refuse it.
    const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
    int fd = -1;
    if (opening == Opening::New) {
        fd = ::open(name.constData(), flags | O_CREAT | O_EXCL, 0600);
        // An existing file is reopened without O_CREAT; it must pass the same checks and is
        // emptied below.
        if (fd < 0 && errno == EEXIST)
            fd = ::open(name.constData(), flags);
    } else {
        fd = ::open(name.constData(), flags);
    }
    if (fd < 0) {
        const int error = errno;
        noteFailure(error == ELOOP ? QStringLiteral("o caminho é uma ligação simbólica")
                                   : SystemErrorText::describeErrno(error),
                    error == ENOSPC || error == EDQUOT);
        return -1;
    }
    struct stat buffer = {};
    QString refusal;
    if (::fstat(fd, &buffer) != 0)
        refusal = SystemErrorText::describeErrno(errno);
    else if (!S_ISREG(buffer.st_mode))
        refusal = QStringLiteral("não é um ficheiro normal");
    else if (buffer.st_uid != ::geteuid())
        refusal = QStringLiteral("o ficheiro pertence a outro utilizador");
    else if (opening == Opening::New && ::ftruncate(fd, 0) != 0)
        refusal = SystemErrorText::describeErrno(errno);
    if (!refusal.isEmpty()) {
        ::close(fd);
        noteFailure(refusal);
        return -1;
    }
    return fd;
}
#endif

void ArchiveDevice::close()
{
    if (!isOpen())
        return;
    flushToFile();
    m_file.close();
    QIODevice::close();
}

qint64 ArchiveDevice::size() const
{
    // Pending bytes may run past the file's end: a 1000-byte file with 300 bytes pending from
    // offset 900 reports 1200.
    return std::max(m_file.size(), m_pendingAt + m_pending.size());
}

bool ArchiveDevice::seek(qint64 pos)
{
    // QuaZip goes back to an entry's header once the entry is written; while
    // the entry is still in memory that costs nothing.
    if (!m_capturing && !m_pending.isEmpty() && !withinPending(pos)) {
        if (!flushToFile())
            return false;
    }
    return QIODevice::seek(pos);
}

bool ArchiveDevice::flushToFile()
{
    // With nothing pending, the result only reports an earlier failure.
    if (m_pending.isEmpty())
        return !m_failed;
    bool ok = m_file.seek(m_pendingAt);
    qint64 done = 0;
    while (ok && done < m_pending.size()) {
        const qint64 written = m_file.write(m_pending.constData() + done, m_pending.size() - done);
        if (written <= 0)
            ok = false;
        else
            done += written;
    }
    // The run is dropped whether or not it was written; a failure is noted, so later writes return
    // -1.
    m_pending.clear();
    if (!ok)
        noteFailure();
    return ok && !m_failed;
}

bool ArchiveDevice::sync(bool withFolder)
{
    if (!flushToFile())
        return false;
#ifdef Q_OS_WIN
    Q_UNUSED(withFolder);
    if (::_commit(m_file.handle()) != 0) {
        noteFailure(SystemErrorText::describeErrno(errno));
        return false;
    }
#else
    if (::fsync(m_file.handle()) != 0) {
        const int error = errno;
        noteFailure(SystemErrorText::describeErrno(error), error == ENOSPC || error == EDQUOT);
        return false;
    }
    // Syncing the folder also makes a new file's directory entry durable.
    if (withFolder) {
        const QByteArray folder = QFile::encodeName(QFileInfo(m_path).absolutePath());
        const int fd = ::open(folder.constData(), O_RDONLY | O_CLOEXEC);
        // Some file systems cannot sync a folder; the file itself is what counts.
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    }
#endif
    return true;
}

bool ArchiveDevice::truncate(qint64 length)
{
    // Nothing pending past `length` is wanted any more.
    if (m_pendingAt >= length)
        m_pending.clear();
    flushToFile();
    if (!m_file.resize(length)) {
        noteFailure();
        return false;
    }
    // The position ends at the file's new end.
    return QIODevice::seek(length);
}

void ArchiveDevice::startCapture(qint64 from)
{
    // The file is brought up to date first, as captured writes never reach it.
    flushToFile();
    m_capturing = true;
    m_captureFrom = from;
    m_captured.clear();
}

QByteArray ArchiveDevice::endCapture()
{
    m_capturing = false;
    // Hands back the captured bytes and leaves the buffer empty for the next capture.
    return std::exchange(m_captured, QByteArray());
}

void ArchiveDevice::clearFailure()
{
    m_failed = false;
    m_failedForSpace = false;
    m_failureText.clear();
}

qint64 ArchiveDevice::readData(char *data, qint64 maxSize)
{
    // Reads always come from the file, after the pending run is written and the file is placed at
    // this device's position; during capture they fail.
    if (m_capturing || !flushToFile() || !m_file.seek(pos()))
        return -1;
    return m_file.read(data, maxSize);
}

qint64 ArchiveDevice::writeData(const char *data, qint64 size)
{
    const qint64 at = pos();
    if (m_capturing) {
        // Bytes before m_captureFrom are skipped. With m_captureFrom 100, 20 bytes at 90 skip 10
        // and land at captured offset 0; 5 bytes at 120 land at offset 20, the gap filled with
        // zeros.
        const qint64 skip = std::max<qint64>(0, m_captureFrom - at);
        if (skip < size) {
            const qint64 offset = at + skip - m_captureFrom;
            if (m_captured.size() < offset + size - skip)
                m_captured.resize(offset + size - skip, '\0');
            std::memcpy(m_captured.data() + offset, data + skip, size_t(size - skip));
        }
        // The whole size is reported as written so the writer goes on, though nothing reached the
        // file.
        return size;
    }
    if (m_failed)
        return -1;
    if (!m_pending.isEmpty() && !withinPending(at)) {
        if (!flushToFile())
            return -1;
    }
    if (m_pending.isEmpty())
        m_pendingAt = at;
    const qsizetype offset = at - m_pendingAt;
    // Bytes overlapping the run overwrite it, the rest are appended: with 10 bytes pending at 500,
    // 6 bytes at 507 overwrite 3 and append 3, leaving 13.
    const qsizetype over = std::min<qsizetype>(size, m_pending.size() - offset);
    std::memcpy(m_pending.data() + offset, data, size_t(over));
    m_pending.append(data + over, size - over);
    // At 256 KiB the run goes to the file, which bounds the memory it holds.
    if (m_pending.size() >= kPendingLimit && !flushToFile())
        return -1;
    return size;
}

bool ArchiveDevice::withinPending(qint64 at) const
{
    return at >= m_pendingAt && at <= m_pendingAt + m_pending.size();
}

void ArchiveDevice::noteFailure()
{
    noteFailure(SystemErrorText::describe(m_file), m_file.error() == QFileDevice::ResourceError);
}

void ArchiveDevice::noteFailure(const QString &text, bool forSpace)
{
    // Only the first failure is kept; later ones do not replace its text or its space flag.
    if (m_failed)
        return;
    m_failed = true;
    m_failedForSpace = forSpace;
    m_failureText = text;
}
