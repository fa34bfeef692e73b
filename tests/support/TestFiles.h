#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

// Writes a test's input file, folders included; a file that cannot be written
// ends the test program rather than letting a test pass on nothing.
inline QString writeTestFile(const QString &folder, const QString &relative,
                             const QByteArray &content)
{
    const QString path = QDir(folder).filePath(relative);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}
