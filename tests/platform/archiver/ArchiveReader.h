#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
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

} // namespace ArchiveReader
