/*
 * Renames one file over another. On Windows the target is removed and QFile renames into its
 * place; elsewhere std::rename replaces it. Failures return Portuguese text.
 */
#include "FileRename.h"

#include "SystemErrorText.h"

#include <QFile>

#include <cerrno>
#include <cstdio>

namespace FileRename {

QString over(const QString &from, const QString &to)
{
#ifdef Q_OS_WIN
    QFile::remove(to);
    QFile file(from);
    if (!file.rename(to))
        return SystemErrorText::describe(file);
#else
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        return SystemErrorText::describeErrno(errno);
#endif
    return QString();
}

} // namespace FileRename
