#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// Text files in the system's 8-bit code page. Here that is UTF-8, and bytes
// that are not valid UTF-8 are read as Windows-1252 so that no byte is lost;
// on Windows it is the ANSI code page. Lines are written with CR LF.
namespace TextFile {

inline const QString kLineEnd = QStringLiteral("\r\n");

// A leading UTF-8 byte-order mark is dropped.
QString decode(const QByteArray &bytes);
QByteArray encode(const QString &text);

// Splits at CR LF, CR and a lone LF. A line end at the very end does not start
// one more (empty) line, so "a\r\n" is one line.
QStringList splitLines(QStringView text);

// Whole-file operations; on failure they return nothing/false and put the
// system's description into `error`.
std::optional<QString> read(const QString &path, QString *error = nullptr);
std::optional<QStringList> readLines(const QString &path, QString *error = nullptr);

// Replaces the file atomically: the new content is written aside and renamed
// over the old file, so a full disk or a crash never leaves it half-written.
bool write(const QString &path, const QString &text, QString *error = nullptr);

// Adds the text at the end of the file, creating it when needed.
bool append(const QString &path, const QString &text, QString *error = nullptr);

} // namespace TextFile
