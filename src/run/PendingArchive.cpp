/*
 * Manages the temporary file an archive is written to beside its destination, and the single
 * rename that replaces the old archive. create clears leftovers for the same destination and makes
 * a fresh, exclusive file for the archiver to fill. commit checks that the file is still the one
 * created, flushes it, copies the old archive's attributes and renames it into place, optionally
 * through the rotation. discard, which the destructor also runs, removes whatever was not
 * committed.
 */
#include "PendingArchive.h"

#include "ArchiveRotation.h"
#include "FileRename.h"
#include "SystemErrorText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

const QString PendingArchive::kMarker = QStringLiteral(".copias-incompleto-");

namespace {

constexpr int kSuffixLength = 6;

QString randomSuffix()
{
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString suffix;
    for (int i = 0; i < kSuffixLength; ++i)
        suffix += QLatin1Char(kLetters[QRandomGenerator::system()->bounded(62)]);
    return suffix;
}

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

#ifndef Q_OS_WIN
// Whose say counts for the replaced archive's mode, group and owner. For root,
// only an archive that root owns, or one in a folder where nobody but root can
// put a file: another user's file planted there must not open tonight's archive
// to its owner.
bool attributesToTrust(const QString &destination, const struct stat &old)
{
    if (::geteuid() != 0 || old.st_uid == 0)
        return true;
    struct stat folder = {};
    const QByteArray name = QFile::encodeName(QFileInfo(destination).absolutePath());
    // 022 is the group and other write bits: the folder must belong to root and be writable by
    // root alone.
    return ::stat(name.constData(), &folder) == 0 && folder.st_uid == 0 &&
           (folder.st_mode & 022) == 0;
}

// The mode, group and owner of the archive replaced, when it is a plain file.
void carryAttributes(int fd, const QString &destination)
{
    struct stat old = {};
    // lstat does not follow links, so a link at the destination is not a plain file and lends no
    // attributes; the new file keeps the mode it has.
    if (::lstat(QFile::encodeName(destination).constData(), &old) != 0 || !S_ISREG(old.st_mode) ||
        !attributesToTrust(destination, old))
        return;
    struct stat now = {};
    ::fstat(fd, &now);
    mode_t mode = old.st_mode & 0777;
    const bool root = ::geteuid() == 0;
    // uid_t(-1) tells fchown to leave the owner unchanged, so only root changes it.
    const uid_t owner = root ? old.st_uid : uid_t(-1);
    // Example: if the old archive has mode 0640 in a group the user cannot take, the new file gets
    // 0600.
    if ((root && old.st_uid != now.st_uid) || old.st_gid != now.st_gid) {
        // A group that cannot be given (not one of the user's) gets no access.
        if (::fchown(fd, owner, old.st_gid) != 0)
            mode &= ~mode_t(070);
    }
    ::fchmod(fd, mode);
}

void syncFolder(const QString &path)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    // O_RDONLY is enough to fsync a folder, which makes the rename itself durable.
    const int fd = ::open(folder.constData(), O_RDONLY | O_CLOEXEC);
    // Some file systems cannot sync a folder; the rename is done all the same.
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}
#endif

} // namespace

PendingArchive::PendingArchive(const QString &destination) : m_destination(destination) {}

PendingArchive::~PendingArchive()
{
    discard();
}

bool PendingArchive::isPendingName(const QString &fileName, const QString &destinationName)
{
    const QString prefix = destinationName + kMarker;
    // The length is checked first: the name must be exactly the prefix plus six characters, so a
    // shorter suffix never matches.
    if (fileName.size() != prefix.size() + kSuffixLength || !fileName.startsWith(prefix))
        return false;
    for (const QChar c : QStringView(fileName).mid(prefix.size())) {
        if (!(c.isDigit() || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')))
            return false;
    }
    return true;
}

bool PendingArchive::create()
{
    const QFileInfo destination(m_destination);
    const QString folder = destination.absolutePath();
    const QString name = destination.fileName();

    // A killed run left its file behind: it is of no use to anyone.
    const QStringList present = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden |
                                                       QDir::System | QDir::NoDotAndDotDot);
    for (const QString &entry : present) {
        const QFileInfo leftover(folder + u'/' + entry);
        // Only files and links are removed; a folder that happens to have such a name is left
        // alone.
        if (isPendingName(entry, name) && (leftover.isSymLink() || leftover.isFile()))
            QFile::remove(leftover.filePath());
    }

    // A name that is already taken is retried with a new suffix, up to 20 times; any other error
    // stops at once.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const QString candidate = folder + u'/' + name + kMarker + randomSuffix();
#ifdef Q_OS_WIN
        QFile file(candidate);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            m_path = candidate;
            return true;
        }
        if (file.error() != QFileDevice::OpenError || !QFileInfo::exists(candidate)) {
            m_error = SystemErrorText::describe(file);
            break;
        }
#else
        const int fd = ::open(QFile::encodeName(candidate).constData(),
                              O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            // The umask takes bits away; the file needs its owner's two.
            ::fchmod(fd, 0600);
            ::close(fd);
            m_path = candidate;
            return true;
        }
        if (errno != EEXIST) {
            m_error = SystemErrorText::describeErrno(errno);
            break;
        }
#endif
    }
    // m_error is empty here only after 20 collisions, which are reported as EEXIST.
    if (m_error.isEmpty())
        m_error = SystemErrorText::describeErrno(EEXIST);
    m_error = QStringLiteral("Não foi possível criar o ficheiro ZIP em %1: %2")
                  .arg(shown(folder), m_error);
    return false;
}

bool PendingArchive::holdsAnArchive() const
{
    const QFileInfo info(m_path);
    return !m_path.isEmpty() && info.isFile() && !info.isSymLink() && info.size() > 0;
}

QString PendingArchive::commit(int keep)
{
    const auto failed = [this](const QString &reason) {
        return QStringLiteral("Não foi possível colocar o novo arquivo em %1: %2")
            .arg(shown(m_destination), reason);
    };
#ifndef Q_OS_WIN
    // The file is reopened without following links and without blocking, so a FIFO or link now at
    // the path cannot hang the commit or redirect it.
    const int fd = ::open(QFile::encodeName(m_path).constData(),
                          O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return failed(SystemErrorText::describeErrno(errno));
    struct stat buffer = {};
    // The path must still be a regular file owned by this user; otherwise it is no longer the file
    // create made.
    if (::fstat(fd, &buffer) != 0 || !S_ISREG(buffer.st_mode) || buffer.st_uid != ::geteuid()) {
        ::close(fd);
        return failed(QStringLiteral("o ficheiro %1 foi substituído").arg(shown(m_path)));
    }
    carryAttributes(fd, m_destination);
    const bool synced = ::fsync(fd) == 0;
    // errno is saved before close, which may change it.
    const int syncError = errno;
    ::close(fd);
    if (!synced)
        return failed(SystemErrorText::describeErrno(syncError));
#endif

    const auto putInPlace = [&] {
        const QString reason = FileRename::over(m_path, m_destination);
        return reason.isEmpty() ? reason : failed(reason);
    };
    // With keep > 1 the rotation decides when to call putInPlace, so the rename happens at the
    // moment the older archives shift.
    const QString problem =
        keep > 1 ? ArchiveRotation::rotate(m_destination, keep, putInPlace) : putInPlace();
    if (!problem.isEmpty())
        return problem;
    // m_path is cleared so that the destructor's discard no longer removes the archive now at the
    // destination.
    m_path.clear();
#ifndef Q_OS_WIN
    syncFolder(m_destination);
#endif
    return QString();
}

void PendingArchive::discard()
{
    if (m_path.isEmpty())
        return;
    const QFileInfo info(m_path);
    if (info.isFile() || info.isSymLink())
        QFile::remove(m_path);
    m_path.clear();
}
