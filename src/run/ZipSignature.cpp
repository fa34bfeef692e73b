/*
 * Accepts a file that opens for reading and is either empty or starts with a ZIP local header or
 * end record.
 */
#include "ZipSignature.h"

#include <QByteArray>
#include <QFile>

bool looksLikeZipArchive(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    if (file.size() == 0)
        return true;
    const QByteArray start = file.read(4);
    return start == QByteArrayLiteral("PK\x03\x04") || start == QByteArrayLiteral("PK\x05\x06");
}
