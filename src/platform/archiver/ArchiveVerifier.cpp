#include "ArchiveVerifier.h"

#include "ArchivePath.h"

#include <QByteArray>
#include <QList>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>
#include <zlib.h>

namespace {

constexpr qint64 kChunk = 256 * 1024;

QString hex32(quint32 value)
{
    return QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0')).toUpper();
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

    // The central directory first: what each entry must come back as.
    QList<QuaZipFileInfo64> entries;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFileInfo64 info;
        if (!zip.getCurrentFileInfo(&info))
            return Failure{
                QString(),
                QStringLiteral("directório central ilegível (erro %1)").arg(zip.getZipError())};
        entries.append(info);
    }
    if (zip.getZipError() != UNZ_OK)
        return Failure{
            QString(),
            QStringLiteral("directório central ilegível (erro %1)").arg(zip.getZipError())};

    qint64 totalSize = 0;
    for (const QuaZipFileInfo64 &info : std::as_const(entries))
        totalSize += qint64(info.uncompressedSize);

    Progress state;
    state.count = int(entries.size());
    state.totalSize = totalSize;
    QByteArray buffer(kChunk, Qt::Uninitialized);
    bool more = zip.goToFirstFile();
    for (int i = 0; i < entries.size(); ++i, more = zip.goToNextFile()) {
        const QuaZipFileInfo64 &info = entries.at(i);
        if (!more)
            return Failure{info.name,
                           QStringLiteral("entrada ilegível (erro %1)").arg(zip.getZipError())};
        state.entry = info.name;
        state.index = i + 1;
        state.newEntry = true;
        state.entryDone = 0;
        state.entrySize = qint64(info.uncompressedSize);
        if (progress)
            progress(state);
        state.newEntry = false;
        if (info.name.endsWith(u'/'))
            continue; // a folder holds no data

        QuaZipFile file(&zip);
        if (!file.open(QIODevice::ReadOnly))
            return Failure{
                info.name,
                QStringLiteral("não foi possível ler a entrada (erro %1)").arg(file.getZipError())};
        uLong crc = crc32(0L, Z_NULL, 0);
        qint64 read = 0;
        for (;;) {
            const qint64 n = file.read(buffer.data(), kChunk);
            if (n < 0) {
                const int code = file.getZipError();
                file.close();
                return Failure{
                    info.name,
                    QStringLiteral("dados danificados (a descompressão falhou, código %1)")
                        .arg(code)};
            }
            if (n == 0)
                break;
            crc = crc32(crc, reinterpret_cast<const Bytef *>(buffer.constData()), uInt(n));
            read += n;
            state.entryDone = read;
            state.totalDone += n;
            if (progress)
                progress(state);
            if (read > state.entrySize)
                break; // more than recorded: no need to read on
        }
        // Closing checks the CRC too; our own comparison names both values.
        file.close();
        if (read != state.entrySize) {
            return Failure{
                info.name,
                QStringLiteral("tamanho errado (esperado %1 bytes, lidos %2%3)")
                    .arg(state.entrySize)
                    .arg(read)
                    .arg(read > state.entrySize ? QStringLiteral(" ou mais") : QString())};
        }
        if (quint32(crc) != info.crc) {
            return Failure{info.name, QStringLiteral("CRC-32 errado (esperado %1, lido %2)")
                                          .arg(hex32(info.crc), hex32(quint32(crc)))};
        }
    }
    zip.close();
    return std::nullopt;
}
