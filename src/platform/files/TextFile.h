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

// How a file's bytes stand for its text.
enum class Encoding {
    System,      // the system's code page: UTF-8 here, the ANSI code page on Windows
    Windows1252, // an older file with bytes that are not UTF-8
};

// A leading UTF-8 byte-order mark is dropped. `found` tells whether any byte
// had to be read as Windows-1252.
QString decode(const QByteArray &bytes, Encoding *found = nullptr);
// Windows-1252 only when asked for and every character fits; the system's
// code page otherwise.
QByteArray encode(const QString &text, Encoding preferred = Encoding::System);

// Splits at CR LF, CR and a lone LF. A line end at the very end does not start
// one more (empty) line, so "a\r\n" is one line.
QStringList splitLines(QStringView text);

// Whole-file operations; on failure they return nothing/false and put the
// system's reason, in Portuguese, into `error`.
std::optional<QString> read(const QString &path, QString *error = nullptr,
                            Encoding *found = nullptr);
std::optional<QStringList> readLines(const QString &path, QString *error = nullptr);

// Replaces the file atomically: the new content is written aside and renamed
// over the old file, so a full disk or a crash never leaves it half-written.
// Pass the encoding the file was read in to keep it.
bool write(const QString &path, const QString &text, QString *error = nullptr,
           Encoding preferred = Encoding::System);

// Adds the text at the end of the file, creating it when needed. A file that
// either creates is readable and writable by its owner only (0600).
bool append(const QString &path, const QString &text, QString *error = nullptr);

} // namespace TextFile
