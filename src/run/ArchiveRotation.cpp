#include "ArchiveRotation.h"

#include "ArchivePath.h"
#include "FileRename.h"
#include "SystemErrorText.h"
#include "ZipKind.h"

#include <QFile>
#include <QFileInfo>
#include <QList>

#include <cerrno>

namespace ArchiveRotation {

namespace {

struct Move
{
    QString from;
    QString to;
};

bool isPresent(const QFileInfo &info)
{
    return info.exists() || info.isSymLink();
}

// A name beside `path` that nothing holds, for the generation on its way out.
QString freeNameBeside(const QString &path)
{
    QString candidate = path + QStringLiteral(".apagar");
    for (int i = 2; isPresent(QFileInfo(candidate)); ++i)
        candidate = path + QStringLiteral(".apagar") + QString::number(i);
    return candidate;
}

// Renames a file, or a link as a link, never over something already there.
QString renameAlone(const QString &from, const QString &to)
{
    if (isPresent(QFileInfo(to)))
        return SystemErrorText::describeErrno(EEXIST);
    return FileRename::over(from, to);
}

} // namespace

QString generationPath(const QString &destination, int number)
{
    if (number <= 0)
        return destination;
    const qsizetype nameStart =
        std::max(destination.lastIndexOf(u'/'), destination.lastIndexOf(u'\\')) + 1;
    const qsizetype dot = destination.lastIndexOf(u'.');
    const QString tag = u'.' + QString::number(number);
    if (dot <= nameStart) // no dot in the name, or only a leading one
        return destination + tag;
    return destination.left(dot) + tag + destination.mid(dot);
}

// The generations from the destination up to the first free number: only
// what is in the way moves. A gap left by a failed run costs no archive.
static int generationsInTheWay(const QString &destination, int keep)
{
    int inTheWay = 0;
    while (inTheWay < keep && isPresent(QFileInfo(generationPath(destination, inTheWay))))
        ++inTheWay;
    return inTheWay;
}

QString obstacle(const QString &destinationPath, int keep)
{
    const QString destination = archiveFilePath(destinationPath);
    keep = std::max(keep, 1);
    // Everything that moves must be an archive, or a link (moved as a link): a
    // document, a folder or a device in the way is the user's, not an old archive.
    const int inTheWay = generationsInTheWay(destination, keep);
    for (int n = 0; n < inTheWay; ++n) {
        const QString path = generationPath(destination, n);
        if (QFileInfo(path).isSymLink())
            continue;
        const ZipKind::Kind kind = ZipKind::of(path);
        if (kind != ZipKind::Kind::Archive && kind != ZipKind::Kind::Empty)
            return QStringLiteral("Não foi possível substituir ") + path +
                   QStringLiteral(": não é um arquivo ZIP; ficou onde estava");
    }
    return QString();
}

QString rotate(const QString &destinationPath, int keep, const std::function<QString()> &putInPlace)
{
    const QString destination = archiveFilePath(destinationPath);
    keep = std::max(keep, 1);
    if (const QString problem = obstacle(destination, keep); !problem.isEmpty())
        return problem;
    int inTheWay = generationsInTheWay(destination, keep);

    QList<Move> done;
    auto fail = [&done](const QString &text) {
        for (auto it = done.crbegin(); it != done.crend(); ++it)
            renameAlone(it->to, it->from);
        return text;
    };
    auto move = [&done](const QString &from, const QString &to, QString *error) {
        if (const QString reason = renameAlone(from, to); !reason.isEmpty()) {
            *error = QStringLiteral("Não foi possível mudar o nome de ") + from +
                     QStringLiteral(" para ") + to + QStringLiteral(": ") + reason;
            return false;
        }
        done.append({from, to});
        return true;
    };

    // When every number is taken the oldest makes room: it steps aside first
    // and is deleted last, so that a failure on the way can put every archive
    // back where it was.
    QString error;
    const QString oldest = generationPath(destination, keep - 1);
    QString aside;
    if (inTheWay == keep) {
        aside = freeNameBeside(oldest);
        if (!move(oldest, aside, &error))
            return fail(error);
        --inTheWay;
    }
    for (int n = inTheWay - 1; n >= 0; --n) {
        if (!move(generationPath(destination, n), generationPath(destination, n + 1), &error))
            return fail(error);
    }
    if (putInPlace) {
        if (const QString problem = putInPlace(); !problem.isEmpty())
            return fail(problem);
    }
    // Once the new archive is in place nothing moves back; the oldest, now
    // aside, goes (a link as a link).
    if (!aside.isEmpty()) {
        QFile file(aside);
        if (!file.remove() && !putInPlace)
            return fail(QStringLiteral("Não foi possível apagar ") + oldest + QStringLiteral(": ") +
                        SystemErrorText::describe(file));
    }
    return QString();
}

} // namespace ArchiveRotation
