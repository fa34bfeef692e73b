#include "ArchiveRotation.h"

#include "ArchivePath.h"
#include "SystemErrorText.h"

#include <QFile>
#include <QFileInfo>
#include <QList>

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

QString rotate(const QString &destinationPath, int keep)
{
    const QString destination = archiveFilePath(destinationPath);
    keep = std::max(keep, 1);
    // Only what is in the way moves: the generations from the destination up
    // to the first free number. A gap left by a failed run costs no archive.
    int inTheWay = 0;
    while (inTheWay < keep && isPresent(QFileInfo(generationPath(destination, inTheWay))))
        ++inTheWay;
    // Everything that moves must be a plain file: a folder or a device in the
    // way is the user's, not an old archive.
    for (int n = 0; n < inTheWay; ++n) {
        const QString path = generationPath(destination, n);
        const QFileInfo info(path);
        if (!info.isFile() && !info.isSymLink())
            return QStringLiteral("Não foi possível substituir ") + path +
                   QStringLiteral(": não é um ficheiro");
    }

    QList<Move> done;
    auto fail = [&done](const QString &text) {
        for (auto it = done.crbegin(); it != done.crend(); ++it)
            QFile::rename(it->to, it->from);
        return text;
    };
    auto move = [&done](const QString &from, const QString &to, QString *error) {
        QFile file(from);
        if (!file.rename(to)) {
            *error = QStringLiteral("Não foi possível mudar o nome de ") + from +
                     QStringLiteral(" para ") + to + QStringLiteral(": ") +
                     SystemErrorText::describe(file);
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
    if (!aside.isEmpty()) {
        QFile file(aside);
        if (!file.remove())
            return fail(QStringLiteral("Não foi possível apagar ") + oldest + QStringLiteral(": ") +
                        SystemErrorText::describe(file));
    }
    return QString();
}

} // namespace ArchiveRotation
