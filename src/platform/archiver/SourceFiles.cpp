/*
 * Turns a folder and a name or wildcard pattern into a Listing of files, and converts names
 * between the system's bytes, text and archive entry names. match makes the folder an absolute
 * byte path ending in "/". It takes a name without wildcards directly when it exists. Otherwise it
 * walks the folder with listMatching, which keeps names whose case-folded characters match the
 * pattern and drops the file to leave out, and then sorts the result with nameOrder. Wherever a
 * name is shown, compared or sorted, bytes that are not valid UTF-8 are read as Windows-1252.
 */
#include "SourceFiles.h"

#include "SystemErrorText.h"
#include "Windows1252.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>

#include <sys/stat.h>
#ifdef Q_OS_UNIX
#include <dirent.h>
#include <fcntl.h>
#endif

namespace SourceFiles {

QString normalizedFolder(const QString &folder)
{
    QString result = folder.trimmed();
    result.replace(u'\\', u'/');
    // A folder of only spaces trims to empty, so it also selects the root.
    if (result.isEmpty())
        return QStringLiteral("/");
    return result;
}

bool hasWildcards(const QString &name)
{
    return name.contains(u'*') || name.contains(u'?');
}

// By characters, not UTF-16 units, so that "?" stands for a whole character.
static QList<uint> foldedCharacters(QStringView text)
{
    return text.toString().toCaseFolded().toUcs4();
}

// Pattern "a*c" on "abxc": "a" matches, and "*" sets star=1 and resume=1. "b" and then "x" fail
// against "c"; each time resume moves on one and i goes back to just past the star. "c" then
// matches, j reaches the end with i at the pattern's end, and the result is true.
static bool foldedMatch(const QList<uint> &p, const QList<uint> &n)
{
    // The classic walk: on a mismatch, the last "*" takes one more character.
    qsizetype i = 0;
    qsizetype j = 0;
    qsizetype star = -1;
    qsizetype resume = 0;
    while (j < n.size()) {
        if (i < p.size() && p[i] == u'*') {
            star = i++;
            resume = j;
        } else if (i < p.size() && (p[i] == u'?' || p[i] == n[j])) {
            ++i;
            ++j;
        } else if (star >= 0) {
            i = star + 1;
            j = ++resume;
        } else {
            return false;
        }
    }
    // Trailing stars match an empty rest, so "ab*" matches "ab".
    while (i < p.size() && p[i] == u'*')
        ++i;
    return i == p.size();
}

bool wildcardMatch(QStringView pattern, QStringView name)
{
    return foldedMatch(foldedCharacters(pattern), foldedCharacters(name));
}

bool isUtf8(QByteArrayView bytes)
{
    return bytes.isValidUtf8();
}

QString nameText(QByteArrayView bytes)
{
    if (isUtf8(bytes))
        return QString::fromUtf8(bytes);
    // In the fallback every byte maps to exactly one character and nothing fails, so any name has
    // a text.
    QString text;
    text.reserve(bytes.size());
    for (const char byte : bytes)
        text.append(Windows1252::toChar(static_cast<unsigned char>(byte)));
    return text;
}

FileId idOf(const QString &path)
{
    struct stat buffer = {};
    // stat follows links, so a link and its target give the same id. An empty path or a failed
    // stat gives an id whose valid flag is false, and that never equals an id built with valid set
    // to true.
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &buffer) != 0)
        return {};
    return {quint64(buffer.st_dev), quint64(buffer.st_ino), true};
}

static bool nameOrder(const QString &a, const QString &b)
{
    const int folded = QString::compare(a, b, Qt::CaseInsensitive);
    // Ties after folding fall back to exact comparison, which keeps the order total: "A.txt" sorts
    // before "a.txt".
    return folded != 0 ? folded < 0 : a < b;
}

// The folder's files whose names match; regular files only, links followed.
static void listMatching(Listing &listing, const QString &wildcards, const FileId &leaveOut)
{
    const QList<uint> pattern = foldedCharacters(wildcards);
#ifdef Q_OS_UNIX
    DIR *dir = ::opendir(listing.folder.constData());
    if (!dir) {
        // A folder that is not there selects nothing; one that cannot be read says why.
        if (errno != ENOENT && errno != ENOTDIR)
            listing.error = SystemErrorText::describeErrno(errno);
        return;
    }
    const int fd = ::dirfd(dir);
    for (;;) {
        // errno is reset so that a null from readdir can tell the end (errno still 0) from a read
        // failure.
        errno = 0;
        const dirent *entry = ::readdir(dir);
        if (!entry) {
            if (errno != 0)
                listing.error = SystemErrorText::describeErrno(errno);
            break;
        }
        const QByteArrayView name(entry->d_name);
        if (name == "." || name == ".." || !foldedMatch(pattern, foldedCharacters(nameText(name))))
            continue;
        struct stat buffer = {};
        // Flag 0 follows links, so a link is judged by its target, and the target's device and
        // inode are what is compared with leaveOut.
        if (::fstatat(fd, entry->d_name, &buffer, 0) != 0) {
            // Gone since, or a link that leads nowhere: nothing to archive. Any other
            // failure is the reader's to report.
            if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR)
                continue;
            // The size only weighs in the progress of the whole, so 0 does no harm.
            buffer.st_mode = S_IFREG;
            buffer.st_size = 0;
        }
        if (!S_ISREG(buffer.st_mode) ||
            leaveOut == FileId{quint64(buffer.st_dev), quint64(buffer.st_ino), true})
            continue;
        listing.add(name, qint64(buffer.st_size));
    }
    ::closedir(dir);
#else
    const QDir dir(QFile::decodeName(listing.folder));
    // NoSort, because match sorts the listing afterwards.
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden, QDir::NoSort);
    for (const QString &name : names) {
        const QFileInfo info(dir.filePath(name));
        if (!foldedMatch(pattern, foldedCharacters(name)) || !info.isFile() ||
            (leaveOut.valid && idOf(info.filePath()) == leaveOut))
            continue;
        listing.add(QFile::encodeName(name), info.size());
    }
#endif
}

Listing match(const QString &folder, const QString &name, const FileId &leaveOut)
{
    Listing listing;
    // An empty name selects nothing, and the listing's folder stays empty too.
    if (name.isEmpty())
        return listing;
    QString absolute = QDir::cleanPath(QDir(normalizedFolder(folder)).absolutePath());
    if (!absolute.endsWith(u'/'))
        absolute += u'/';
    listing.folder = QFile::encodeName(absolute);

    // A name holding "/", one that is not found, or one that names a folder falls through to the
    // listing. There, as a pattern without wildcards, it still matches the same name in another
    // letter case.
    if (!hasWildcards(name)) {
        const QByteArray exact = QFile::encodeName(name);
        struct stat buffer = {};
        if (!exact.contains('/') && ::stat((listing.folder + exact).constData(), &buffer) == 0 &&
            (buffer.st_mode & S_IFMT) != S_IFDIR) {
            if (!(leaveOut == FileId{quint64(buffer.st_dev), quint64(buffer.st_ino), true}))
                listing.add(exact, qint64(buffer.st_size));
            return listing;
        }
    }

    // As a pattern, "*.*" would need a dot in the name; "*" also selects names without one.
    const QString pattern = name == QLatin1String("*.*") ? QStringLiteral("*") : name;
    listMatching(listing, pattern, leaveOut);
    std::sort(listing.files.begin(), listing.files.end(),
              [&listing](const ListedFile &a, const ListedFile &b) {
                  return nameOrder(nameText(listing.name(a)), nameText(listing.name(b)));
              });
    return listing;
}

QString wholePathName(const QString &absolutePath)
{
    QString path = absolutePath;
    path.replace(u'\\', u'/');
    // "C:\a\b.txt" becomes "C:/a/b.txt", then "/a/b.txt" once the drive goes, then "a/b.txt" once
    // the leading slashes are skipped.
    if (path.size() >= 2 && path.at(1) == u':' && path.at(0).isLetter())
        path.remove(0, 2);
    int start = 0;
    while (start < path.size() && path.at(start) == u'/')
        ++start;
    return path.mid(start);
}

QByteArray wholePathName(const QByteArray &absolutePath)
{
    QByteArray path = absolutePath;
    if (path.size() >= 2 && path.at(1) == ':' && std::isalpha(uchar(path.at(0))))
        path.remove(0, 2);
    qsizetype start = 0;
    while (start < path.size() && path.at(start) == '/')
        ++start;
    return path.mid(start);
}

static bool startsWithDrive(QByteArrayView name)
{
    return name.size() >= 2 && name.at(1) == ':' && std::isalpha(uchar(name.at(0)));
}

bool isSafeEntryName(QByteArrayView name)
{
    return !name.contains('\\') && !startsWithDrive(name);
}

QByteArray safeEntryName(QByteArrayView view)
{
    QByteArray name = view.toByteArray();
    name.replace('\\', '_');
    if (startsWithDrive(name))
        name[1] = '_';
    return name;
}

QString foldedName(QByteArrayView entryName)
{
    return nameText(entryName).toCaseFolded();
}

} // namespace SourceFiles
