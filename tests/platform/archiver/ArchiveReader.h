#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

// Reads archives back with readers that share nothing with the archiver:
// Info-ZIP's unzip and Python's zipfile.
namespace ArchiveReader {

struct Result
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

inline Result run(const QString &program, const QStringList &arguments, int timeoutMs = 600000)
{
    QProcess process;
    process.start(program, arguments);
    Result result;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        result.err = "timed out";
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// `unzip -t`: every entry inflates and matches its CRC.
inline bool testedOk(const QString &archive, QByteArray *output = nullptr)
{
    const Result r = run(QStringLiteral("unzip"), {QStringLiteral("-t"), archive});
    if (output)
        *output = r.out + r.err;
    return r.exitCode == 0 && r.out.contains("No errors detected");
}

// Both readers read every entry back: `unzip -t`, and Python's zipfile testzip().
inline bool readsBack(const QString &archive)
{
    static const char *script = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    sys.exit(z.testzip() is not None)
)";
    return testedOk(archive) && run(QStringLiteral("python3"),
                                    {QStringLiteral("-c"), QString::fromLatin1(script), archive})
                                        .exitCode == 0;
}

// `unzip -Z1`: the entry names, in the archive's order.
inline QStringList names(const QString &archive)
{
    const Result r = run(QStringLiteral("unzip"), {QStringLiteral("-Z1"), archive});
    if (r.exitCode != 0)
        return {QStringLiteral("<unzip -Z1 failed: %1>").arg(QString::fromUtf8(r.out + r.err))};
    return QString::fromUtf8(r.out).split(u'\n', Qt::SkipEmptyParts);
}

// `unzip -p`: one entry's content.
inline QByteArray content(const QString &archive, const QString &name)
{
    // unzip reads its name arguments as wildcards.
    QString quoted = name;
    quoted.replace(QStringLiteral("["), QStringLiteral("[[]"));
    return run(QStringLiteral("unzip"), {QStringLiteral("-p"), archive, quoted}).out;
}

// Python's zipfile: the central directory as it sees it, after testzip() has
// read every entry unless `readContents` is off.
inline QJsonArray entries(const QString &archive, bool readContents = true)
{
    static const char *script = R"(
import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    bad = z.testzip() if sys.argv[2] == "1" else None
    print(json.dumps({"bad": bad, "entries": [
        {"name": i.filename, "size": i.file_size, "csize": i.compress_size,
         "method": i.compress_type, "flags": i.flag_bits, "date": list(i.date_time),
         "mode": i.external_attr >> 16, "offset": i.header_offset}
        for i in z.infolist()]}))
)";
    const Result r =
        run(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(script), archive,
                                        readContents ? QStringLiteral("1") : QStringLiteral("0")});
    const QJsonObject object = QJsonDocument::fromJson(r.out).object();
    if (r.exitCode != 0 || !object.value(QStringLiteral("bad")).isNull())
        return {};
    return object.value(QStringLiteral("entries")).toArray();
}

// Python's zipfile: each entry's SHA-1, by name.
inline QJsonObject digests(const QString &archive)
{
    static const char *script = R"(
import hashlib, json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    print(json.dumps({i.filename: hashlib.sha1(z.read(i)).hexdigest() for i in z.infolist()}))
)";
    const Result r = run(QStringLiteral("python3"),
                         {QStringLiteral("-c"), QString::fromLatin1(script), archive});
    return QJsonDocument::fromJson(r.out).object();
}

// Python's zipfile, after testzip() has read every entry: each entry's name as its
// bytes in the archive, whether it is flagged as UTF-8, and its content's SHA-1;
// empty when the archive does not read.
struct RawEntry
{
    QByteArray name;
    bool utf8 = false;
    QByteArray sha1;
    friend bool operator==(const RawEntry &, const RawEntry &) = default;
};

inline QList<RawEntry> rawEntries(const QString &archive)
{
    static const char *script = R"(
import hashlib, json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    if z.testzip() is not None:
        sys.exit(1)
    out = []
    for i in z.infolist():
        utf8 = bool(i.flag_bits & 0x800)
        raw = i.filename.encode("utf-8" if utf8 else "cp437")
        out.append([raw.hex(), utf8, hashlib.sha1(z.read(i)).hexdigest()])
    print(json.dumps(out))
)";
    const Result r = run(QStringLiteral("python3"),
                         {QStringLiteral("-c"), QString::fromLatin1(script), archive});
    QList<RawEntry> entries;
    if (r.exitCode != 0)
        return entries;
    for (const QJsonValue &value : QJsonDocument::fromJson(r.out).array()) {
        const QJsonArray entry = value.toArray();
        entries.append({QByteArray::fromHex(entry.at(0).toString().toLatin1()),
                        entry.at(1).toBool(), entry.at(2).toString().toLatin1()});
    }
    return entries;
}

} // namespace ArchiveReader
