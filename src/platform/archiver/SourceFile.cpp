#include "SourceFile.h"

#include "SystemErrorText.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

#ifndef O_NONBLOCK
#define O_NONBLOCK 0
#endif
#ifndef O_NOCTTY
#define O_NOCTTY 0
#endif
#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif
#ifndef O_BINARY
#define O_BINARY 0
#endif

namespace {

#ifdef Q_OS_WIN
using StatBuffer = struct _stat64;
int statFd(int fd, StatBuffer *buffer)
{
    return ::_fstat64(fd, buffer);
}
int statPath(const char *path, StatBuffer *buffer)
{
    return ::_stat64(path, buffer);
}
qint64 modifiedNs(const StatBuffer &buffer)
{
    return qint64(buffer.st_mtime) * 1000000000;
}
#else
using StatBuffer = struct stat;
int statFd(int fd, StatBuffer *buffer)
{
    return ::fstat(fd, buffer);
}
int statPath(const char *path, StatBuffer *buffer)
{
    return ::stat(path, buffer);
}
qint64 modifiedNs(const StatBuffer &buffer)
{
    return qint64(buffer.st_mtim.tv_sec) * 1000000000 + buffer.st_mtim.tv_nsec;
}
#endif

bool isRegular(const StatBuffer &buffer)
{
    return (buffer.st_mode & S_IFMT) == S_IFREG;
}

QFileDevice::Permissions permissionsOf(unsigned mode)
{
    QFileDevice::Permissions permissions;
    const std::pair<unsigned, QFileDevice::Permission> bits[] = {
        {0400, QFileDevice::ReadOwner}, {0200, QFileDevice::WriteOwner},
        {0100, QFileDevice::ExeOwner},  {040, QFileDevice::ReadGroup},
        {020, QFileDevice::WriteGroup}, {010, QFileDevice::ExeGroup},
        {04, QFileDevice::ReadOther},   {02, QFileDevice::WriteOther},
        {01, QFileDevice::ExeOther},
    };
    for (const auto &[bit, permission] : bits) {
        if (mode & bit)
            permissions |= permission;
    }
    return permissions;
}

#ifndef Q_OS_WIN
// A root run follows a link only when the link's owner is root or owns what it
// leads to, as the kernel does for links in shared folders: a link that another
// user planted must not hand a root-only file to the archive. Every link on the
// way is held to the file at the end. Empty when the path may be followed;
// `target` is the file it leads to, to be checked once open.
QString refusedLink(const QByteArray &path, StatBuffer &target)
{
    StatBuffer link{};
    if (::geteuid() != 0 || ::lstat(path.constData(), &link) != 0 || !S_ISLNK(link.st_mode))
        return QString();
    if (::stat(path.constData(), &target) != 0)
        return QString(); // the open says why
    QByteArray hop = path;
    for (int hops = 0; hops < 40 && ::lstat(hop.constData(), &link) == 0 && S_ISLNK(link.st_mode);
         ++hops) {
        if (link.st_uid != 0 && link.st_uid != target.st_uid)
            return QStringLiteral("ligação simbólica do utilizador %1 para um ficheiro do "
                                  "utilizador %2; não foi seguida")
                .arg(link.st_uid)
                .arg(target.st_uid);
        QByteArray next(4096, Qt::Uninitialized);
        const auto length = ::readlink(hop.constData(), next.data(), size_t(next.size()));
        if (length < 0)
            break;
        next.truncate(length);
        if (!next.startsWith('/'))
            next = hop.left(hop.lastIndexOf('/') + 1) + next;
        hop = next;
    }
    return QString();
}
#endif

} // namespace

SourceFile::~SourceFile()
{
    close();
}

SourceFile::Opening SourceFile::open(const QByteArray &path)
{
    close();
    // Nothing but a regular file is opened: opening some devices has effects of its own.
    StatBuffer buffer{};
    if (statPath(path.constData(), &buffer) == 0 && !isRegular(buffer))
        return Opening::NotRegular;
#ifndef Q_OS_WIN
    StatBuffer linked{};
    m_error = refusedLink(path, linked);
    if (!m_error.isEmpty())
        return Opening::Failed;
    const bool throughLink = linked.st_ino != 0;
#endif

    int fd = -1;
    do {
        fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_BINARY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // A socket cannot be opened at all.
        if (errno == ENXIO)
            return Opening::NotRegular;
        m_error = SystemErrorText::describeErrno(errno);
        return Opening::Failed;
    }
    // It may have become something else since the look above.
    if (statFd(fd, &buffer) != 0 || !isRegular(buffer)) {
        const int error = errno;
        const bool regular = isRegular(buffer);
        ::close(fd);
        if (!regular)
            return Opening::NotRegular;
        m_error = SystemErrorText::describeErrno(error);
        return Opening::Failed;
    }
#ifndef Q_OS_WIN
    // The link may have been pointed elsewhere since it was judged.
    if (throughLink && (buffer.st_dev != linked.st_dev || buffer.st_ino != linked.st_ino)) {
        ::close(fd);
        m_error = QStringLiteral("a ligação simbólica mudou durante a cópia; não foi seguida");
        return Opening::Failed;
    }
#endif
    m_fd = fd;
    m_opened = {qint64(buffer.st_size), modifiedNs(buffer)};
    m_permissions = permissionsOf(unsigned(buffer.st_mode));
    return Opening::Opened;
}

void SourceFile::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

qint64 SourceFile::read(char *data, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        // Reads of at most 1 GiB go through on every system.
        const auto part = unsigned(std::min<qint64>(size - done, qint64(1) << 30));
        const auto got = ::read(m_fd, data + done, part);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            m_error = SystemErrorText::describeErrno(errno);
            return -1;
        }
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

bool SourceFile::currentStatus(Status &status)
{
    StatBuffer buffer{};
    if (statFd(m_fd, &buffer) != 0) {
        m_error = SystemErrorText::describeErrno(errno);
        return false;
    }
    status = {qint64(buffer.st_size), modifiedNs(buffer)};
    return true;
}

QDateTime SourceFile::modified() const
{
    return QDateTime::fromMSecsSinceEpoch(m_opened.modifiedNs / 1000000);
}
