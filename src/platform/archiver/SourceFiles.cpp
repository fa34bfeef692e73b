#include "SourceFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace SourceFiles {

QString normalizedFolder(const QString &folder)
{
    QString result = folder.trimmed();
    result.replace(u'\\', u'/');
    if (result.isEmpty())
        return QStringLiteral("/");
    return result;
}

bool hasWildcards(const QString &name)
{
    return name.contains(u'*') || name.contains(u'?');
}

static QRegularExpression patternExpression(const QString &name)
{
    QString expression;
    for (const QChar c : name) {
        if (c == u'*')
            expression += QStringLiteral(".*");
        else if (c == u'?')
            expression += u'.';
        else
            expression += QRegularExpression::escape(QString(c));
    }
    return QRegularExpression(QRegularExpression::anchoredPattern(expression),
                              QRegularExpression::CaseInsensitiveOption);
}

static bool nameOrder(const QString &a, const QString &b)
{
    const int folded = QString::compare(a, b, Qt::CaseInsensitive);
    return folded != 0 ? folded < 0 : a < b;
}

QStringList match(const QString &folder, const QString &name)
{
    const QDir dir(normalizedFolder(folder));
    if (name.isEmpty() || !dir.exists())
        return {};

    if (!hasWildcards(name)) {
        const QFileInfo exact(dir.filePath(name));
        if (exact.isFile() && exact.fileName() == name)
            return {exact.absoluteFilePath()};
    }

    const QString pattern = name == QLatin1String("*.*") ? QStringLiteral("*") : name;
    const QRegularExpression expression = patternExpression(pattern);
    QStringList names;
    // QDir::Files without QDir::System leaves out devices, pipes, sockets and
    // broken links; links to regular files stay.
    const QStringList all = dir.entryList(QDir::Files | QDir::Hidden, QDir::NoSort);
    for (const QString &candidate : all) {
        if (expression.match(candidate).hasMatch())
            names << candidate;
    }
    std::sort(names.begin(), names.end(), nameOrder);

    QStringList paths;
    paths.reserve(names.size());
    for (const QString &n : std::as_const(names))
        paths << QDir::cleanPath(dir.absoluteFilePath(n));
    return paths;
}

QString wholePathName(const QString &absolutePath)
{
    QString path = absolutePath;
    path.replace(u'\\', u'/');
    if (path.size() >= 2 && path.at(1) == u':' && path.at(0).isLetter())
        path.remove(0, 2);
    int start = 0;
    while (start < path.size() && path.at(start) == u'/')
        ++start;
    return path.mid(start);
}

QString foldedName(const QString &entryName)
{
    return entryName.toCaseFolded();
}

} // namespace SourceFiles
