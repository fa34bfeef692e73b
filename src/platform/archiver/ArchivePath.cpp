/*
 * Normalizes a destination: trims blanks at both ends and turns backslashes into slashes.
 */
#include "ArchivePath.h"

QString archiveFilePath(const QString &destination)
{
    QString path = destination.trimmed();
    path.replace(u'\\', u'/');
    return path;
}
