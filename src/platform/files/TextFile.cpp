/*
 * Reads and writes whole text files, decoding UTF-8 with Windows-1252 as the per-byte fallback and
 * encoding to Windows-1252 only when asked and every character fits. read feeds the file's bytes
 * to decode, and readLines splits the result. write goes through QSaveFile, so the old file is
 * replaced only on commit; append adds to the end of a plain QFile. Each failure is turned into
 * Portuguese text right after the failing step, while errno still belongs to it.
 */
#include "TextFile.h"

#include "SystemErrorText.h"
#include "Windows1252.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

namespace {

// Length of the well-formed UTF-8 sequence starting at data[i], or 0.
int utf8SequenceLength(const unsigned char *data, qsizetype i, qsizetype size)
{
    const unsigned char b0 = data[i];
    if (b0 < 0x80)
        return 1;
    auto cont = [&](qsizetype k, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
        // A continuation byte beyond the end counts as invalid, so a cut-off sequence at the end
        // gives 0.
        return i + k < size && data[i + k] >= lo && data[i + k] <= hi;
    };
    // The ranges bar overlong forms (E0 needs A0..BF), surrogates (ED needs 80..9F) and code
    // points above U+10FFFF (F0 needs 90..BF, F4 80..8F); C0, C1 and F5 and above are never leads.
    if (b0 >= 0xC2 && b0 <= 0xDF)
        return cont(1) ? 2 : 0;
    if (b0 == 0xE0)
        return cont(1, 0xA0) && cont(2) ? 3 : 0;
    if ((b0 >= 0xE1 && b0 <= 0xEC) || b0 == 0xEE || b0 == 0xEF)
        return cont(1) && cont(2) ? 3 : 0;
    if (b0 == 0xED)
        return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
    if (b0 == 0xF0)
        return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
    if (b0 >= 0xF1 && b0 <= 0xF3)
        return cont(1) && cont(2) && cont(3) ? 4 : 0;
    if (b0 == 0xF4)
        return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
    return 0;
}

} // namespace

namespace TextFile {

QString decode(const QByteArray &input, Encoding *found)
{
    QByteArray bytes = input;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);

    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (found)
        *found = utf8.hasError() ? Encoding::Windows1252 : Encoding::System;
    if (!utf8.hasError())
        return text;

    // Mixed content: keep every valid UTF-8 sequence, read the other bytes as
    // Windows-1252.
    text.clear();
    text.reserve(bytes.size());
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size;) {
        const int len = utf8SequenceLength(data, i, size);
        // Example: "caf" followed by a lone E9 keeps "caf", and E9, lacking its two continuation
        // bytes, becomes one character through Windows1252::toChar.
        if (len == 0) {
            text.append(Windows1252::toChar(data[i]));
            ++i;
        } else {
            text.append(QString::fromUtf8(reinterpret_cast<const char *>(data + i), len));
            i += len;
        }
    }
    return text;
}

QByteArray encode(const QString &text, Encoding preferred)
{
    if (preferred == Encoding::Windows1252) {
        QByteArray bytes;
        bytes.reserve(text.size());
        // A single character outside the code page drops Windows-1252 for the whole text, which
        // falls through to the system encoding.
        bool fits = true;
        for (const QChar ch : text) {
            const std::optional<unsigned char> code = Windows1252::toCode(ch);
            if (!code) {
                fits = false;
                break;
            }
            bytes.append(static_cast<char>(*code));
        }
        if (fits)
            return bytes;
    }
#ifdef Q_OS_WIN
    QStringEncoder encoder(QStringEncoder::System);
    return encoder.encode(text);
#else
    return text.toUtf8();
#endif
}

QStringList splitLines(QStringView text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(text.mid(start, i - start).toString());
        // CR followed by LF is one line end, so the LF does not start an empty line. Example:
        // "a\r\nb\n" gives "a","b"; "a\n\nb" gives "a","","b".
        if (c == u'\r' && i + 1 < size && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    // Only text after the last line end adds a line, so empty input gives no lines.
    if (start < size)
        lines.append(text.mid(start).toString());
    return lines;
}

namespace {
constexpr QFileDevice::Permissions kPrivate = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
} // namespace

std::optional<QString> read(const QString &path, QString *error, Encoding *found)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = SystemErrorText::describe(file);
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    // A read error after a successful open is reported instead of decoding a partial buffer.
    if (file.error() != QFileDevice::NoError) {
        if (error)
            *error = SystemErrorText::describe(file);
        return std::nullopt;
    }
    return decode(bytes, found);
}

std::optional<QStringList> readLines(const QString &path, QString *error)
{
    const std::optional<QString> text = read(path, error);
    if (!text)
        return std::nullopt;
    return splitLines(*text);
}

bool write(const QString &path, const QString &text, QString *error, Encoding preferred)
{
    QSaveFile file(path);
    // This is checked before opening, so only a file that was not there is made private below.
    const bool isNew = !QFileInfo::exists(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = SystemErrorText::describe(file);
        return false;
    }
    // What the program writes is its user's alone; a file that is there keeps its mode.
    if (isNew)
        file.setPermissions(kPrivate);
    const QByteArray bytes = encode(text, preferred);
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = SystemErrorText::describe(file);
        // The unfinished new content is dropped and the file at path is not replaced.
        file.cancelWriting();
        return false;
    }
    return true;
}

bool append(const QString &path, const QString &text, QString *error)
{
    QFile file(path);
    // kPrivate is applied only when the file is created; an existing file keeps its mode.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append, kPrivate)) {
        if (error)
            *error = SystemErrorText::describe(file);
        return false;
    }
    const QByteArray bytes = encode(text);
    // flush hands Qt's buffer to the system so a full disk is caught here, and close's own error
    // is checked after it.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        if (error)
            *error = SystemErrorText::describe(file);
        return false;
    }
    file.close();
    if (file.error() != QFileDevice::NoError) {
        if (error)
            *error = SystemErrorText::describe(file);
        return false;
    }
    return true;
}

} // namespace TextFile
