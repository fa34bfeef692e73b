/*
 * Sorts out what sits at a path by checking, in order: whether it is a link, whether it exists,
 * whether it is a regular file, its first four bytes, and then its entry names through QuaZip.
 * When QuaZip cannot read the directory, the first local header is checked instead. marksContainer
 * decides for both paths.
 */
#include "ZipKind.h"

#include <quazip.h>

#include <QFile>
#include <QFileInfo>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ZipKind {

namespace {

const QByteArray kLocalHeader("PK\x03\x04", 4);
const QByteArray kEmptyArchiveEnd("PK\x05\x06", 4);

quint16 le16(const QByteArray &bytes, int at)
{
    return quint16(quint8(bytes[at]) | quint8(bytes[at + 1]) << 8);
}

// When the directory cannot be read (an archive cut short), the first entry's
// local header still tells a document: its marker comes first.
Kind byFirstEntry(QFile &file)
{
    file.seek(0);
    // A local header is 30 bytes, and its name length sits at offset 26. For example, the bytes
    // 0x13 0x00 there read the 19-byte name that follows.
    const QByteArray header = file.read(30);
    if (header.size() < 30)
        return Kind::Archive;
    const QByteArray name = file.read(le16(header, 26));
    return marksContainer(QString::fromUtf8(name)) ? Kind::Container : Kind::Archive;
}

} // namespace

bool marksContainer(const QString &entryName)
{
    return entryName.compare(u"[Content_Types].xml", Qt::CaseInsensitive) == 0 ||
           entryName.compare(u"mimetype", Qt::CaseInsensitive) == 0 ||
           entryName.startsWith(u"META-INF/", Qt::CaseInsensitive);
}

Kind of(const QString &path)
{
    const QFileInfo info(path);
    // This is checked before exists(), so a dangling link is reported as Other rather than Absent.
    if (info.isSymLink())
        return Kind::Other;
    if (!info.exists())
        return Kind::Absent;
    if (!info.isFile())
        return Kind::Other;
    QFile file;
#ifdef Q_OS_WIN
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly))
        return Kind::Other;
#else
    // Something put there since the look above (a FIFO, a link) is not waited on.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    struct stat buffer = {};
    if (fd < 0)
        return Kind::Other;
    // The stat is taken on the opened descriptor, so the regular-file check applies to what was
    // actually opened.
    if (::fstat(fd, &buffer) != 0 || !S_ISREG(buffer.st_mode)) {
        ::close(fd);
        return Kind::Other;
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return Kind::Other;
    }
#endif
    if (file.size() == 0)
        return Kind::Empty;
    const QByteArray start = file.read(4);
    // An archive with no entries consists only of its end record.
    if (start == kEmptyArchiveEnd)
        return Kind::Archive;
    if (start != kLocalHeader)
        return Kind::Other;

    // QuaZip opens the path on its own, separately from `file`.
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdUnzip))
        return byFirstEntry(file);
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        if (marksContainer(zip.getCurrentFileName()))
            return Kind::Container;
    }
    return Kind::Archive;
}

} // namespace ZipKind
