// Build step after chmcmd: makes the help file's context map name its pages
// the way HTML Help looks them up.
//
// chmcmd (Free Pascal 3.2.2) writes every context-map target into #STRINGS
// as the project folder followed by the page ("/src/help/main.htm"), so
// HtmlHelp(HH_HELP_CONTEXT) looks for a page that is not in the file. This
// tool rewrites those names relative to the file's root ("main.htm"). The
// compressed copy of #STRINGS cannot be edited in place, so the corrected
// #STRINGS is appended to the uncompressed section and its directory entry
// pointed there. Names that already resolve are left alone, so a chmcmd that
// writes correct names makes this a no-op.
//
// It also sets the directory's first and last listing chunk, which chmcmd gets
// wrong once the directory spans several chunks (chmlib then lists only part
// of the file).
//
// Usage: fixcontextmap <file.chm> <project folder>

#include <chm_lib.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QSaveFile>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

namespace {

[[noreturn]] void fail(const QString &message)
{
    std::fprintf(stderr, "fixcontextmap: %s\n", qPrintable(message));
    std::exit(1);
}

quint32 dword(const QByteArray &data, qint64 at)
{
    if (at < 0 || at + 4 > data.size())
        fail(QStringLiteral("truncated file"));
    const auto *p = reinterpret_cast<const uchar *>(data.constData() + at);
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

quint64 qword(const QByteArray &data, qint64 at)
{
    return quint64(dword(data, at)) | quint64(dword(data, at + 4)) << 32;
}

void putDword(QByteArray &data, qint64 at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        data[at + i] = char((value >> (8 * i)) & 0xff);
}

void putQword(QByteArray &data, qint64 at, quint64 value)
{
    putDword(data, at, quint32(value));
    putDword(data, at + 4, quint32(value >> 32));
}

quint16 word(const QByteArray &data, qint64 at)
{
    const auto *p = reinterpret_cast<const uchar *>(data.constData() + at);
    return quint16(p[0] | p[1] << 8);
}

void putWord(QByteArray &data, qint64 at, quint16 value)
{
    data[at] = char(value & 0xff);
    data[at + 1] = char(value >> 8);
}

// Directory numbers are big-endian base-128 with a continuation bit.
quint64 readEncInt(const QByteArray &data, qint64 &at, qint64 end)
{
    quint64 value = 0;
    for (;;) {
        if (at >= end)
            fail(QStringLiteral("bad directory entry"));
        const auto byte = uchar(data[at++]);
        value = (value << 7) | (byte & 0x7f);
        if (!(byte & 0x80))
            return value;
    }
}

QByteArray encInt(quint64 value)
{
    QByteArray bytes(1, char(value & 0x7f));
    while (value >>= 7)
        bytes.prepend(char(0x80 | (value & 0x7f)));
    return bytes;
}

struct ChmHandle
{
    explicit ChmHandle(const QString &path) : h(chm_open(QFile::encodeName(path).constData())) {}
    ~ChmHandle()
    {
        if (h)
            chm_close(h);
    }
    ChmHandle(const ChmHandle &) = delete;
    ChmHandle &operator=(const ChmHandle &) = delete;

    std::optional<QByteArray> read(const char *name) const
    {
        chmUnitInfo ui{};
        if (chm_resolve_object(h, name, &ui) != CHM_RESOLVE_SUCCESS)
            return std::nullopt;
        QByteArray data(qsizetype(ui.length), '\0');
        if (ui.length > 0 &&
            chm_retrieve_object(h, &ui, reinterpret_cast<unsigned char *>(data.data()), 0,
                                LONGINT64(ui.length)) != LONGINT64(ui.length))
            return std::nullopt;
        return data;
    }
    bool has(const QByteArray &name) const
    {
        chmUnitInfo ui{};
        return chm_resolve_object(h, name.constData(), &ui) == CHM_RESOLVE_SUCCESS;
    }

    chmFile *h;
};

QString normalised(QString path)
{
    path.replace(u'\\', u'/');
    return path;
}

// The corrected #STRINGS, or nothing when no context-map name needs fixing.
// Every string keeps its offset: a shortened name is padded with NULs.
std::optional<QByteArray> fixedStrings(const QString &chmPath, const QString &projectFolder)
{
    const ChmHandle chm(chmPath);
    if (!chm.h)
        fail(QStringLiteral("cannot open %1").arg(chmPath));
    const auto ivb = chm.read("/#IVB");
    const auto strings = chm.read("/#STRINGS");
    if (!ivb || !strings)
        return std::nullopt; // no context map
    QString prefix = normalised(QDir::cleanPath(projectFolder));
    if (!prefix.endsWith(u'/'))
        prefix += u'/';

    QByteArray result = *strings;
    bool changed = false;
    const quint32 size = dword(*ivb, 0);
    for (qint64 at = 4; at + 8 <= qint64(4 + size) && at + 8 <= ivb->size(); at += 8) {
        const qint64 offset = dword(*ivb, at + 4);
        if (offset >= strings->size())
            fail(QStringLiteral("context map points past #STRINGS"));
        const QByteArray name(strings->constData() + offset);
        if (chm.has('/' + name))
            continue;
        const QString path = normalised(QString::fromLocal8Bit(name));
        if (!path.startsWith(prefix, Qt::CaseInsensitive))
            fail(QStringLiteral("context map names %1, which is not in the file")
                     .arg(QString::fromLocal8Bit(name)));
        const QByteArray page = QFile::encodeName(path.mid(prefix.size()));
        if (!chm.has('/' + page))
            fail(QStringLiteral("context map names %1, which is not in the file")
                     .arg(QString::fromLocal8Bit(page)));
        result.replace(offset, name.size(), page + QByteArray(name.size() - page.size(), '\0'));
        changed = true;
    }
    if (!changed)
        return std::nullopt;
    return result;
}

// Every quick reference of a listing chunk must still point at an entry.
void checkQuickRefs(const QByteArray &file, qint64 start, qint64 chunkEnd, int count, int quickRefs)
{
    const qint64 entriesEnd = chunkEnd - dword(file, start + 4);
    QList<qint64> starts;
    qint64 at = start + 0x14;
    for (int i = 0; i < count; ++i) {
        starts.append(at - (start + 0x14));
        at += qint64(readEncInt(file, at, entriesEnd));
        for (int field = 0; field < 3; ++field)
            readEncInt(file, at, entriesEnd);
    }
    for (int q = 1; q <= quickRefs; ++q)
        if (!starts.contains(word(file, chunkEnd - 2 - 2 * q)))
            fail(QStringLiteral("quick reference %1 lost its entry").arg(q));
}

// Points the directory entry of #STRINGS at `strings`, appended to the
// uncompressed section at the end of the file.
void relocateStrings(QByteArray &file, const QByteArray &strings)
{
    if (file.left(4) != "ITSF")
        fail(QStringLiteral("not a compiled help file"));
    const quint32 version = dword(file, 4);
    const qint64 header0 = qint64(qword(file, 0x38));
    const qint64 directory = qint64(qword(file, 0x48));
    const qint64 directoryLength = qint64(qword(file, 0x50));
    const qint64 content0 = version >= 3 ? qint64(qword(file, 0x58)) : directory + directoryLength;
    if (file.mid(directory, 4) != "ITSP")
        fail(QStringLiteral("directory not found"));
    const qint64 chunkSize = dword(file, directory + 0x10);
    const quint32 density = dword(file, directory + 0x14);
    const qint64 firstChunk = directory + dword(file, directory + 0x08);
    const qint64 chunks = dword(file, directory + 0x2c);

    // Every listing chunk is searched: chmcmd's "first listing chunk" field
    // is not reliable.
    const QByteArray wanted = "/#STRINGS";
    for (qint64 chunk = 0; chunk < chunks; ++chunk) {
        const qint64 start = firstChunk + chunk * chunkSize;
        if (file.mid(start, 4) != "PMGL")
            continue;
        const qint64 chunkEnd = start + chunkSize;
        const qint64 freeSpace = dword(file, start + 4);
        const qint64 entriesEnd = chunkEnd - freeSpace;
        const int count = word(file, chunkEnd - 2);
        qint64 at = start + 0x14;
        for (int i = 0; i < count; ++i) {
            const qint64 begin = at;
            const auto nameLength = qint64(readEncInt(file, at, entriesEnd));
            const QByteArray name = file.mid(at, nameLength);
            at += nameLength;
            readEncInt(file, at, entriesEnd); // section
            readEncInt(file, at, entriesEnd); // offset
            const quint64 length = readEncInt(file, at, entriesEnd);
            if (name != wanted)
                continue;
            if (length != quint64(strings.size()))
                fail(QStringLiteral("#STRINGS changed size"));

            const QByteArray entry = encInt(quint64(name.size())) + name + encInt(0) +
                                     encInt(quint64(file.size() - content0)) +
                                     encInt(quint64(strings.size()));
            const qint64 delta = entry.size() - (at - begin);
            const int quickRefs = count / (1 + (1 << density));
            if (entriesEnd + delta > chunkEnd - 2 * (quickRefs + 1))
                fail(QStringLiteral("no room in the directory chunk"));
            // Entries after this one move by delta, and so do their quick references.
            const QByteArray tail = file.mid(at, entriesEnd - at);
            file.replace(begin, entriesEnd - begin,
                         entry + tail + QByteArray(qMax<qint64>(0, -delta), '\0'));
            if (delta > 0)
                file.remove(entriesEnd + delta, delta);
            for (int q = 1; q <= quickRefs; ++q) {
                const qint64 slot = chunkEnd - 2 - 2 * q;
                const quint16 offset = word(file, slot);
                if (start + 0x14 + offset > begin)
                    putWord(file, slot, quint16(offset + delta));
            }
            putDword(file, start + 4, quint32(freeSpace - delta));
            checkQuickRefs(file, start, chunkEnd, count, quickRefs);

            file.append(strings);
            putQword(file, header0 + 8, quint64(file.size()));
            return;
        }
    }
    fail(QStringLiteral("#STRINGS not found in the directory"));
}

// Sets the directory header's first and last listing chunk from the chunks'
// own links. True when they needed it.
bool fixListingEnds(QByteArray &file)
{
    const qint64 directory = qint64(qword(file, 0x48));
    if (file.mid(directory, 4) != "ITSP")
        fail(QStringLiteral("directory not found"));
    const qint64 chunkSize = dword(file, directory + 0x10);
    const qint64 firstChunk = directory + dword(file, directory + 0x08);
    const qint64 chunks = dword(file, directory + 0x2c);
    qint32 first = -1;
    qint32 last = -1;
    for (qint64 chunk = 0; chunk < chunks; ++chunk) {
        const qint64 start = firstChunk + chunk * chunkSize;
        if (file.mid(start, 4) != "PMGL")
            continue;
        if (qint32(dword(file, start + 0x0c)) == -1)
            first = qint32(chunk);
        if (qint32(dword(file, start + 0x10)) == -1)
            last = qint32(chunk);
    }
    if (first < 0 || last < 0)
        fail(QStringLiteral("listing chunks not linked"));
    bool changed = false;
    for (const auto &[at, value] : {std::pair{directory + 0x20, first}, {directory + 0x24, last}}) {
        if (qint32(dword(file, at)) != value) {
            putDword(file, at, quint32(value));
            changed = true;
        }
    }
    return changed;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: fixcontextmap <file.chm> <project folder>\n");
        return 2;
    }
    const QString chmPath = QFile::decodeName(argv[1]);
    const QString projectFolder = QFile::decodeName(argv[2]);

    const auto strings = fixedStrings(chmPath, projectFolder);
    QFile in(chmPath);
    if (!in.open(QIODevice::ReadOnly))
        fail(in.errorString());
    QByteArray file = in.readAll();
    in.close();
    bool changed = fixListingEnds(file);
    if (strings) {
        relocateStrings(file, *strings);
        changed = true;
    }
    if (!changed)
        return 0;

    QSaveFile out(chmPath);
    if (!out.open(QIODevice::WriteOnly) || out.write(file) != file.size() || !out.commit())
        fail(out.errorString());

    // Read it back the way the help viewers will.
    const ChmHandle check(chmPath);
    if (!check.h || (strings && check.read("/#STRINGS") != *strings))
        fail(QStringLiteral("the corrected file does not read back"));
    if (fixedStrings(chmPath, projectFolder))
        fail(QStringLiteral("the context map still names missing pages"));
    return 0;
}
