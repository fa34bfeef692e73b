/*
 * Opens the finished archive with QuaZip, then walks minizip's central directory twice. The first
 * walk counts the entries and sums their recorded sizes, so progress can show totals. The second
 * walk inflates each entry in 256 KiB chunks and keeps a running CRC-32 and length, then compares
 * both with the directory's record. The first unreadable record, mismatch or stop request is
 * returned as a Failure; its entry name is empty when the whole directory is at fault. A single
 * Progress value is shared: it is reported once as each entry starts and again after each chunk.
 */
#include "ArchiveVerifier.h"

#include "ArchivePath.h"
#include "FreedMemory.h"
#include "SourceFiles.h"
#include "StopRequest.h"

#include <QByteArray>
#include <quazip/quazip.h>
#include <quazip/unzip.h>
#include <zlib.h>

namespace {

constexpr qint64 kChunk = 256 * 1024;

// Eight uppercase hex digits, zero-padded: 0x1a2b gives "00001A2B".
QString hex32(quint32 value)
{
    return QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0')).toUpper();
}

QString unreadableDirectory(int code)
{
    return QStringLiteral("directório central ilegível (erro %1)").arg(code);
}

// The current entry's record in the directory, and its name as text.
bool currentEntry(unzFile file, unz_file_info64 &info, QString *name)
{
    // A longer name is cut to this buffer, so size_filename is clamped below and the view never
    // passes the bytes that were filled.
    char bytes[0x10000];
    if (unzGetCurrentFileInfo64(file, &info, bytes, sizeof bytes, nullptr, 0, nullptr, 0) !=
        UNZ_OK)
        return false;
    if (name)
        *name = SourceFiles::nameText(
            QByteArrayView(bytes, qsizetype(std::min<uLong>(info.size_filename, sizeof bytes))));
    return true;
}

} // namespace

std::optional<ArchiveVerifier::Failure> ArchiveVerifier::verify(const QString &archivePath,
                                                                const ProgressFunction &progress)
{
    QuaZip zip(archiveFilePath(archivePath));
    if (!zip.open(QuaZip::mdUnzip))
        return Failure{
            QString(),
            QStringLiteral("não é um arquivo ZIP legível (erro %1)").arg(zip.getZipError())};
    // minizip's own walk: QuaZip's keeps a map of every name it passes.
    unzFile file = zip.getUnzFile();

    unz_global_info64 global{};
    if (const int rc = unzGetGlobalInfo64(file, &global); rc != UNZ_OK)
        return Failure{QString(), unreadableDirectory(rc)};
    // An archive with no entries has nothing to check and counts as whole.
    if (global.number_entry == 0)
        return std::nullopt;

    // A first walk of the directory for the totals that the progress shows.
    Progress state;
    int rc = unzGoToFirstFile(file);
    for (; rc == UNZ_OK; rc = unzGoToNextFile(file)) {
        unz_file_info64 info{};
        if (!currentEntry(file, info, nullptr))
            return Failure{QString(), unreadableDirectory(UNZ_BADZIPFILE)};
        ++state.count;
        state.totalSize += qint64(info.uncompressed_size);
    }
    // The walk must end with the end-of-list code and find exactly the number of entries the
    // global record gives; a count that differs is reported as a bad zip.
    if (rc != UNZ_END_OF_LIST_OF_FILE || quint64(state.count) != global.number_entry)
        return Failure{QString(), unreadableDirectory(rc == UNZ_END_OF_LIST_OF_FILE
                                                          ? UNZ_BADZIPFILE
                                                          : rc)};

    QByteArray buffer(kChunk, Qt::Uninitialized);
    rc = unzGoToFirstFile(file);
    for (qint64 i = 0; i < state.count; ++i, rc = unzGoToNextFile(file)) {
        unz_file_info64 info{};
        QString name;
        if (rc != UNZ_OK || !currentEntry(file, info, &name))
            return Failure{QString(), unreadableDirectory(rc != UNZ_OK ? rc : UNZ_BADZIPFILE)};
        // Checked before each entry is read, so a stop returns the name of the first entry left
        // unchecked, with stopped set.
        if (StopRequest::pending())
            return Failure{name, QString(), true};
        state.entry = name;
        state.index = i + 1;
        state.newEntry = true;
        state.entryDone = 0;
        state.entrySize = qint64(info.uncompressed_size);
        if (progress)
            progress(state);
        // Later reports for this entry come only from the chunk loop.
        state.newEntry = false;
        if (name.endsWith(u'/'))
            continue; // a folder holds no data

        if (const int opened = unzOpenCurrentFile(file); opened != UNZ_OK)
            return Failure{
                name, QStringLiteral("não foi possível ler a entrada (erro %1)").arg(opened)};
        // A null buffer gives crc32's starting value for the running checksum.
        uLong crc = crc32(0L, Z_NULL, 0);
        qint64 read = 0;
        for (;;) {
            const int n = unzReadCurrentFile(file, buffer.data(), unsigned(kChunk));
            if (n < 0) {
                unzCloseCurrentFile(file);
                return Failure{
                    name,
                    QStringLiteral("dados danificados (a descompressão falhou, código %1)").arg(n)};
            }
            if (n == 0)
                break;
            crc = crc32(crc, reinterpret_cast<const Bytef *>(buffer.constData()), uInt(n));
            read += n;
            state.entryDone = read;
            state.totalDone += n;
            if (progress)
                progress(state);
            // For example, an entry recorded as 100 bytes that inflates to 300 stops after the
            // first chunk and is reported as "100 bytes, read 300 or more".
            if (read > state.entrySize)
                break; // more than recorded: no need to read on
        }
        // Closing checks the CRC too; our own comparison names both values.
        unzCloseCurrentFile(file);
        if (read != state.entrySize) {
            return Failure{
                name, QStringLiteral("tamanho errado (esperado %1 bytes, lidos %2%3)")
                          .arg(state.entrySize)
                          .arg(read)
                          .arg(read > state.entrySize ? QStringLiteral(" ou mais") : QString())};
        }
        // Only the low 32 bits are compared, because crc is a uLong and may be wider.
        if (quint32(crc) != quint32(info.crc)) {
            return Failure{name, QStringLiteral("CRC-32 errado (esperado %1, lido %2)")
                                     .arg(hex32(quint32(info.crc)), hex32(quint32(crc)))};
        }
    }
    zip.close();
    releaseFreedMemory();
    return std::nullopt;
}
