#include "ZipWriter.h"

#include <quazip.h>
#include <zip.h>

#include "SourceFiles.h"

#include <QFile>

#include <algorithm>
#include <limits>
#include <numeric>
#include <vector>

namespace {

constexpr quint32 kCentralHeaderSignature = 0x02014b50;
constexpr quint32 kZip64EndSignature = 0x06064b50;
constexpr quint32 kZip64LocatorSignature = 0x07064b50;
constexpr quint32 kEndSignature = 0x06054b50;
constexpr int kCentralHeaderSize = 46;
// Made by a Unix system, so readers take the permissions from the high half of the
// external attributes.
constexpr uLong kVersionMadeBy = (3 << 8) | 30;
constexpr quint16 kUtf8NameFlag = 0x0800;
// The "UT" extra field: the modification time in UTC, to the second.
constexpr quint16 kExtendedTimestampTag = 0x5455;

quint16 read16(const QByteArray &data, qsizetype at)
{
    const auto *p = reinterpret_cast<const uchar *>(data.constData() + at);
    return quint16(p[0] | (p[1] << 8));
}

quint32 read32(const QByteArray &data, qsizetype at)
{
    return quint32(read16(data, at)) | (quint32(read16(data, at + 2)) << 16);
}

quint64 read64(const QByteArray &data, qsizetype at)
{
    return quint64(read32(data, at)) | (quint64(read32(data, at + 4)) << 32);
}

void put(QByteArray &out, quint64 value, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        out.append(char(value & 0xff));
        value >>= 8;
    }
}

// As Info-ZIP does: plain ASCII needs no flag, and some readers (libzip) refuse a
// flagged name that holds a control byte.
bool needsUtf8Flag(const QByteArray &name)
{
    const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return uchar(c) < 0x80; });
    return !ascii && name.isValidUtf8();
}

tm_zip dosTime(const QDateTime &modified)
{
    // The DOS date counts from 1980 and ends in 2107.
    QDateTime local = modified.toLocalTime();
    const QDateTime first(QDate(1980, 1, 1), QTime(0, 0));
    const QDateTime last(QDate(2107, 12, 31), QTime(23, 59, 58));
    if (!local.isValid() || local < first)
        local = first;
    else if (local > last)
        local = last;
    tm_zip t{};
    t.tm_sec = uInt(local.time().second());
    t.tm_min = uInt(local.time().minute());
    t.tm_hour = uInt(local.time().hour());
    t.tm_mday = uInt(local.date().day());
    t.tm_mon = uInt(local.date().month() - 1);
    t.tm_year = uInt(local.date().year());
    return t;
}

QByteArray timestampField(const QDateTime &modified)
{
    QByteArray field;
    if (!modified.isValid())
        return field;
    const qint64 seconds = modified.toSecsSinceEpoch();
    if (seconds < std::numeric_limits<qint32>::min() ||
        seconds > std::numeric_limits<qint32>::max())
        return field;
    put(field, kExtendedTimestampTag, 2);
    put(field, 5, 2);
    put(field, 1, 1); // the modification time is present
    put(field, quint32(qint32(seconds)), 4);
    return field;
}

uLong unixAttributes(QFileDevice::Permissions permissions)
{
    uLong mode = 0100000; // regular file
    const std::pair<QFileDevice::Permission, uLong> bits[] = {
        {QFileDevice::ReadOwner, 0400}, {QFileDevice::WriteOwner, 0200},
        {QFileDevice::ExeOwner, 0100},  {QFileDevice::ReadGroup, 040},
        {QFileDevice::WriteGroup, 020}, {QFileDevice::ExeGroup, 010},
        {QFileDevice::ReadOther, 04},   {QFileDevice::WriteOther, 02},
        {QFileDevice::ExeOther, 01},
    };
    for (const auto &[permission, bit] : bits) {
        if (permissions.testFlag(permission))
            mode |= bit;
    }
    return mode << 16;
}

// minizip gives a ZIP64 entry's central record "made by" 4.5 on MS-DOS, which
// hides the Unix permissions, and "needed" 6.3, which unzip 6 refuses.
void fixVersions(QByteArray &out, qsizetype record)
{
    auto *p = reinterpret_cast<uchar *>(out.data() + record);
    if (p[5] == 0)
        p[5] = 3; // Unix
    if (p[6] > 45 && p[7] == 0)
        p[6] = 45;
}

} // namespace

// A directory record's length, from its header.
static qsizetype recordLength(const QByteArray &directory, qsizetype at)
{
    return kCentralHeaderSize + read16(directory, at + 28) + read16(directory, at + 30) +
           read16(directory, at + 32);
}

ZipWriter::ZipWriter() = default;

ZipWriter::~ZipWriter()
{
    finish();
}

bool ZipWriter::open(const QString &path, Start start)
{
    m_path = path;
    m_created = start == Start::New;
    const auto opening =
        start == Start::New ? ArchiveDevice::Opening::New : ArchiveDevice::Opening::Existing;
    if (!m_device.openFile(path, opening)) {
        noteDeviceProblem();
        return false;
    }

    if (start == Start::AddToExisting) {
        QuaZip probe(&m_device);
        probe.setAutoClose(false);
        if (!probe.open(QuaZip::mdUnzip)) {
            noteProblem(Problem::InvalidArchive);
            m_device.close();
            return false;
        }
        m_existingCount = probe.getEntriesCount();
        probe.close();
    }

    auto zip = std::make_unique<QuaZip>(&m_device);
    zip->setAutoClose(false);
    if (!zip->open(start == Start::New ? QuaZip::mdCreate : QuaZip::mdAdd)) {
        if (m_device.failed())
            noteDeviceProblem();
        else
            noteProblem(start == Start::New ? Problem::CannotWrite : Problem::InvalidArchive);
        m_device.close();
        return false;
    }
    m_zip = std::move(zip);
    // QuaZip stands where the new entries go: over the old directory, if any.
    m_directoryStart = m_device.pos();
    m_directoryEstimate = std::max<qint64>(0, m_device.size() - m_directoryStart) + 1024;
    return true;
}

void ZipWriter::expectEntries(size_t count)
{
    m_finishedEnds.reserve(m_finishedEnds.size() + count);
    m_finishedRecords.reserve(m_finishedRecords.size() + count);
}

bool ZipWriter::beginEntry(const Entry &entry)
{
    if (!m_zip || m_entryOpen || m_problem != Problem::None)
        return false;

    zip_fileinfo info{};
    info.tmz_date = dosTime(entry.modified);
    info.external_fa = unixAttributes(entry.permissions);
    const QByteArray &name = entry.name;
    const QByteArray timestamp = timestampField(entry.modified);

    m_entryStart = m_device.pos();
    const int rc = zipOpenNewFileInZip4_64(
        m_zip->getZipFile(), name.constData(), &info, timestamp.constData(), uInt(timestamp.size()),
        timestamp.constData(), uInt(timestamp.size()), nullptr, Z_DEFLATED, 6, 1, -MAX_WBITS,
        DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, kVersionMadeBy,
        needsUtf8Flag(name) ? kUtf8NameFlag : 0, entry.large ? 1 : 0);
    if (rc != ZIP_OK) {
        if (m_device.failed())
            noteDeviceProblem();
        else
            noteProblem(Problem::Internal, QStringLiteral("zip %1").arg(rc));
        return false;
    }
    m_entryOpen = true;
    m_entryLarge = entry.large;
    m_anyLarge = m_anyLarge || entry.large;
    // Its directory record, with room for ZIP64 sizes and offset.
    m_directoryEstimate += kCentralHeaderSize + name.size() + timestamp.size() + 32;
    ++m_begun;
    return true;
}

bool ZipWriter::write(const char *data, qint64 size)
{
    if (!m_entryOpen || m_problem != Problem::None)
        return false;
    constexpr qint64 kMostAtOnce = 1 << 30;
    while (size > 0) {
        const qint64 part = std::min(size, kMostAtOnce);
        const int rc = zipWriteInFileInZip(m_zip->getZipFile(), data, unsigned(part));
        if (rc != ZIP_OK) {
            if (m_device.failed())
                noteDeviceProblem();
            else
                noteProblem(Problem::Internal, QStringLiteral("zip %1").arg(rc));
            return false;
        }
        data += part;
        size -= part;
    }
    return true;
}

bool ZipWriter::endEntry(quint64 plainSize, quint32 crc)
{
    if (!m_entryOpen || m_problem != Problem::None)
        return false;
    const int rc = zipCloseFileInZipRaw64(m_zip->getZipFile(), plainSize, crc);
    m_entryOpen = false;
    // QuaZip's minizip marks every local header as needing version 6.3, which
    // Info-ZIP's unzip 6 refuses; deflate with ZIP64 needs 4.5 at most.
    const qint64 end = m_device.pos();
    bool ok = rc == ZIP_OK && m_device.seek(m_entryStart + 4);
    if (ok) {
        QByteArray version;
        put(version, m_entryLarge ? 45 : 20, 2);
        ok = m_device.write(version) == 2 && m_device.seek(end);
    }
    // The entry counts once all of it is in the file.
    if (!ok || !m_device.flushToFile()) {
        if (m_device.failed())
            noteDeviceProblem();
        else
            noteProblem(Problem::Internal, QStringLiteral("zip %1").arg(rc));
        return false;
    }
    m_finishedEnds.push_back(m_device.pos());
    m_finishedRecords.push_back(m_begun - 1);
    return true;
}

bool ZipWriter::abandonEntry()
{
    if (!m_entryOpen || m_problem != Problem::None)
        return false;
    // QuaZip closes the entry without touching the file; its record is left out of
    // the directory when the session finishes, and the next entry starts where
    // this one did.
    m_device.startCapture(std::numeric_limits<qint64>::max());
    zipCloseFileInZipRaw64(m_zip->getZipFile(), 0, 0);
    m_device.endCapture();
    m_entryOpen = false;
    if (!m_device.truncate(m_entryStart)) {
        noteDeviceProblem();
        return false;
    }
    return true;
}

int ZipWriter::finish(const QSet<QString> &replacedNames)
{
    if (!m_zip)
        return 0;

    // Every entry begun was ended and stays: QuaZip's own directory is the one
    // wanted, written straight to the file once its room is set aside (no copy of
    // it in memory).
    if (!m_entryOpen && m_begun == int(m_finishedEnds.size()) && m_begun > 0 &&
        replacedNames.isEmpty() && !m_anyLarge && m_problem == Problem::None &&
        m_device.pos() + m_directoryEstimate < 0xffffffffLL &&
        m_device.reserveSpace(m_device.pos(), m_directoryEstimate))
        return finishAsWritten();

    if (m_entryOpen) {
        // QuaZip closes the unfinished entry without touching the file; its record
        // is left out of the directory below.
        m_device.startCapture(std::numeric_limits<qint64>::max());
        zipCloseFileInZipRaw64(m_zip->getZipFile(), 0, 0);
        m_device.endCapture();
        m_entryOpen = false;
    }
    // Room for the whole directory at once: it may be large, and growing it step
    // by step would hold two copies.
    m_device.startCapture(m_device.pos(), m_directoryEstimate);
    m_zip->close();
    m_zip.reset();
    const QByteArray captured = m_device.endCapture();

    // Small per entry: an archive may hold hundreds of thousands.
    std::vector<quint32> records; // where each starts in `captured`
    std::vector<QString> foldedNames; // only where entries replace others
    qsizetype at = 0;
    while (at + kCentralHeaderSize <= captured.size() &&
           read32(captured, at) == kCentralHeaderSignature) {
        const qsizetype length = recordLength(captured, at);
        if (at + length > captured.size())
            break;
        if (!replacedNames.isEmpty())
            foldedNames.push_back(SourceFiles::foldedName(QByteArrayView(captured).sliced(
                at + kCentralHeaderSize, read16(captured, at + 28))));
        records.push_back(quint32(at));
        at += length;
    }
    QByteArray comment;
    if (at + 4 <= captured.size() && read32(captured, at) == kZip64EndSignature)
        at += 12 + qsizetype(read64(captured, at + 4));
    if (at + 4 <= captured.size() && read32(captured, at) == kZip64LocatorSignature)
        at += 20;
    if (at + 22 <= captured.size() && read32(captured, at) == kEndSignature)
        comment = captured.mid(at + 22, read16(captured, at + 20));

    int keptNew = int(m_finishedEnds.size());
    const auto recordCount = qsizetype(records.size());
    while (keptNew > 0 && recordCount <= m_existingCount + m_finishedRecords.at(size_t(keptNew - 1))) {
        noteProblem(Problem::Internal, QStringLiteral("directory"));
        --keptNew;
    }
    if (recordCount < m_existingCount) {
        m_damaged = true;
        m_device.close();
        return 0;
    }

    for (;;) {
        std::vector<int> kept(static_cast<size_t>(m_existingCount));
        std::iota(kept.begin(), kept.end(), 0);
        for (int i = 0; i < keptNew; ++i)
            kept.push_back(m_existingCount + m_finishedRecords.at(size_t(i)));
        if (!replacedNames.isEmpty()) {
            // The last entry of a replaced name wins.
            QSet<QString> seen;
            for (auto i = qsizetype(kept.size()) - 1; i >= 0; --i) {
                const QString &name = foldedNames.at(size_t(kept.at(size_t(i))));
                if (!replacedNames.contains(name))
                    continue;
                if (seen.contains(name))
                    kept.erase(kept.begin() + i);
                else
                    seen.insert(name);
            }
        }
        // An archive this session created and that keeps nothing goes away.
        if (m_created && kept.empty())
            break;
        const qint64 directoryAt =
            keptNew > 0 ? m_finishedEnds.at(size_t(keptNew - 1)) : m_directoryStart;
        if (writeDirectory(captured, records, kept, comment, directoryAt)) {
            // On the disk before anyone is told it is done: a power cut or a kill
            // after this leaves the archive as it is now.
            if (!m_device.sync(m_created))
                noteDeviceProblem();
            break;
        }
        noteDeviceProblem();
        if (keptNew == 0) {
            m_damaged = true;
            break;
        }
        // No room for the directory: give up the last entry to make room.
        --keptNew;
    }

    m_device.close();
    if (m_created && m_existingCount + keptNew == 0)
        QFile::remove(m_path);
    return keptNew;
}

int ZipWriter::finishAsWritten()
{
    m_zip->close();
    m_zip.reset();
    // The file ends there: the room set aside past it is given back.
    if (!m_device.flushToFile() || !m_device.truncate(m_device.pos())) {
        // Not for want of space, which was set aside: the disk is failing.
        noteDeviceProblem();
        m_damaged = true;
        m_device.close();
        return 0;
    }
    // On the disk before anyone is told it is done.
    if (!m_device.sync(m_created))
        noteDeviceProblem();
    m_device.close();
    return int(m_finishedEnds.size());
}

bool ZipWriter::writeDirectory(const QByteArray &captured, const std::vector<quint32> &records,
                               const std::vector<int> &kept, const QByteArray &comment, qint64 at)
{
    m_device.clearFailure();
    if (!m_device.truncate(at))
        return false;

    // Record by record: the device gathers them into large writes.
    quint64 size = 0;
    for (const int index : kept) {
        const qsizetype start = records.at(size_t(index));
        QByteArray piece = captured.mid(start, recordLength(captured, start));
        if (index >= m_existingCount)
            fixVersions(piece, 0);
        if (m_device.write(piece) != piece.size())
            return false;
        size += quint64(piece.size());
    }
    const quint64 count = quint64(kept.size());
    const quint64 offset = quint64(at);
    QByteArray out;

    if (count >= 0xffff || offset >= 0xffffffff || size >= 0xffffffff) {
        const quint64 zip64EndAt = offset + size;
        put(out, kZip64EndSignature, 4);
        put(out, 44, 8); // size of the rest of this record
        put(out, 45, 2); // made by: 4.5, the ZIP64 version
        put(out, 45, 2); // needed to extract
        put(out, 0, 4);  // this disk
        put(out, 0, 4);  // disk of the directory
        put(out, count, 8);
        put(out, count, 8);
        put(out, size, 8);
        put(out, offset, 8);
        put(out, kZip64LocatorSignature, 4);
        put(out, 0, 4); // disk of the ZIP64 end record
        put(out, zip64EndAt, 8);
        put(out, 1, 4); // number of disks
    }
    put(out, kEndSignature, 4);
    put(out, 0, 2);
    put(out, 0, 2);
    put(out, std::min<quint64>(count, 0xffff), 2);
    put(out, std::min<quint64>(count, 0xffff), 2);
    put(out, std::min<quint64>(size, 0xffffffff), 4);
    put(out, std::min<quint64>(offset, 0xffffffff), 4);
    put(out, quint64(comment.size()), 2);
    out.append(comment);

    if (m_device.write(out) != out.size())
        return false;
    return m_device.flushToFile();
}

void ZipWriter::noteProblem(Problem problem, const QString &text)
{
    if (m_problem != Problem::None)
        return;
    m_problem = problem;
    m_problemText = text;
}

void ZipWriter::noteDeviceProblem()
{
    noteProblem(m_device.failedForSpace() ? Problem::NoSpace : Problem::CannotWrite,
                m_device.failureText());
}
