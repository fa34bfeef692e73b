#include "StandardStreams.h"

#include <QtGlobal>

#include <atomic>
#include <cstdio>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <io.h>
#endif

namespace {

std::atomic<qint64> g_dropped{0};

#ifdef Q_OS_UNIX
// How the program writes to one standard stream without waiting.
struct Stream
{
    enum class Kind { Unknown, File, Socket, Other };
    int fd = -1;       // the descriptor written to
    bool own = false;  // a private, non-blocking descriptor of the same pipe
    Kind kind = Kind::Unknown;
};

Stream g_streams[3];

// A pipe gets a descriptor of its own opened non-blocking, so that the flag does
// not change the pipe for the other processes that share it (a shell's
// terminal, a log collector). A socket is sent to with MSG_DONTWAIT; anything
// else is asked first whether it takes data now.
Stream &streamFor(int fd)
{
    Stream &stream = g_streams[fd];
    if (stream.kind != Stream::Kind::Unknown)
        return stream;
    stream.fd = fd;
    stream.kind = Stream::Kind::Other;
    struct stat info{};
    if (::fstat(fd, &info) != 0)
        return stream;
    if (S_ISREG(info.st_mode)) {
        stream.kind = Stream::Kind::File;
    } else if (S_ISSOCK(info.st_mode)) {
        stream.kind = Stream::Kind::Socket;
    } else if (S_ISFIFO(info.st_mode)) {
        const QByteArray path = "/proc/self/fd/" + QByteArray::number(fd);
        const int own = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (own >= 0) {
            stream.fd = own;
            stream.own = true;
        }
    }
    return stream;
}

bool readyForWriting(int fd)
{
    pollfd waiting{fd, POLLOUT, 0};
    int ready;
    do {
        ready = ::poll(&waiting, 1, 0);
    } while (ready < 0 && errno == EINTR);
    return ready == 1 && (waiting.revents & POLLOUT) && !(waiting.revents & (POLLERR | POLLHUP));
}

// Writes what can be written now; true when all of it was.
bool writeNow(int fd, const QByteArray &bytes)
{
    Stream &stream = streamFor(fd);
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        ssize_t written;
        if (stream.kind == Stream::Kind::Socket) {
            written = ::send(stream.fd, data, size_t(left), MSG_DONTWAIT | MSG_NOSIGNAL);
        } else if (stream.kind == Stream::Kind::File || stream.own) {
            written = ::write(stream.fd, data, size_t(left));
        } else {
            // One atomic piece at a time, each only when the reader has room.
            if (!readyForWriting(stream.fd))
                return false;
            written = ::write(stream.fd, data, size_t(qMin<qsizetype>(left, PIPE_BUF)));
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        left -= written;
    }
    return true;
}
#else
bool writeNow(int fd, const QByteArray &bytes)
{
    return ::_write(fd, bytes.constData(), unsigned(bytes.size())) == bytes.size();
}
#endif

} // namespace

namespace StandardStreams {

bool writeOutput(const QByteArray &bytes)
{
    return bytes.isEmpty() || writeNow(1, bytes);
}

void addDroppedOutputLines(qint64 count)
{
    g_dropped += count;
}

qint64 droppedOutputLines()
{
    return g_dropped;
}

bool standardErrorIsJournal()
{
#ifdef Q_OS_UNIX
    const QByteArray value = qgetenv("JOURNAL_STREAM");
    const qsizetype colon = value.indexOf(':');
    if (colon <= 0)
        return false;
    bool deviceOk = false;
    bool inodeOk = false;
    const qulonglong device = value.left(colon).toULongLong(&deviceOk);
    const qulonglong inode = value.mid(colon + 1).toULongLong(&inodeOk);
    struct stat info{};
    if (!deviceOk || !inodeOk || ::fstat(2, &info) != 0)
        return false;
    return qulonglong(info.st_dev) == device && qulonglong(info.st_ino) == inode;
#else
    return false;
#endif
}

void writeErrorLine(const QString &line, Priority priority)
{
    QByteArray bytes = line.toUtf8() + '\n';
    if (priority == Priority::Error && standardErrorIsJournal())
        bytes.prepend("<3>");
    writeNow(2, bytes);
}

void resetForTests()
{
#ifdef Q_OS_UNIX
    for (Stream &stream : g_streams) {
        if (stream.own)
            ::close(stream.fd);
        stream = Stream();
    }
#endif
    g_dropped = 0;
}

} // namespace StandardStreams
