/*
 * Exercises ZipArchiver past the ZIP64 limits by writing multi-gigabyte or 65,536-entry inputs
 * into a temporary directory, archiving them, and reading the result back through ArchiveReader.
 * Each test creates one archiver, points it at a single archive file with append and keep-existing
 * set, then adds items one by one. Every ZipError signal is collected into a list, so any reported
 * error fails the comparison with an empty list. The checks run ArchiveReader's integrity test
 * first, then compare entry names, recorded sizes, offsets and the content of a small entry that
 * lies after the oversized part.
 */
#include "ArchiveReader.h"
#include "ZipArchiver.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

// The ZIP64 limits: a file past 4 GiB and an archive past 65,535 entries.
class TestZipArchiverLimits : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fileLargerThan4GiB();
    void moreThan65535Entries();
    void archiveLargerThan4GiB();

private:
    // Sets folder and name before each AddFiles, so one archiver can add items from different
    // folders in turn; the name may be a pattern such as "*".
    static void add(ZipArchiver &archiver, const QString &folder, const QString &name)
    {
        archiver.setSourceFolder(folder);
        archiver.setSourceName(name);
        archiver.AddFiles();
    }
};

void TestZipArchiverLimits::fileLargerThan4GiB()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // An uncompressed size that a 32-bit field cannot hold: 4,294,967,296 + 536,870,912 + 3 =
    // 4,831,838,211 bytes, deliberately not a round number.
    const qint64 size = 4LL * 1024 * 1024 * 1024 + 512LL * 1024 * 1024 + 3;
    {
        // Sparse: mostly holes, with marks that the CRC checks.
        QFile big(dir.filePath(QStringLiteral("grande.bak")));
        QVERIFY(big.open(QIODevice::WriteOnly));
        // Marks go at the start, at offset 4,294,967,295 so the five bytes straddle the 4 GiB
        // boundary, and at size - 5 so the last mark ends exactly at the file's end.
        for (const qint64 at : {qint64(0), 0xffffffffLL, size - 5}) {
            QVERIFY(big.seek(at));
            QVERIFY(big.write("marca") == 5);
        }
        // The block ends right after this, so QFile closes and flushes the file before the
        // archiver opens it.
        QVERIFY(big.resize(size));
    }
    QFile small(dir.filePath(QStringLiteral("depois.txt")));
    QVERIFY(small.open(QIODevice::WriteOnly));
    small.write("depois do grande\n");
    small.close();

    ZipArchiver archiver;
    QStringList errors;
    connect(&archiver, &ZipArchiver::ZipError, [&](int code, const QString &text) {
        errors << QStringLiteral("%1 %2").arg(code).arg(text);
    });
    archiver.setArchiveFile(dir.filePath(QStringLiteral("copia.zip")));
    // The archive does not exist yet; with append and keep-existing, the first add creates it and
    // the second adds to it.
    archiver.setAppendToArchive(true);
    archiver.setKeepExistingEntries(true);
    add(archiver, dir.path(), QStringLiteral("grande.bak"));
    add(archiver, dir.path(), QStringLiteral("depois.txt"));
    QCOMPARE(errors, QStringList());

    const QString archive = dir.filePath(QStringLiteral("copia.zip"));
    QByteArray output;
    QVERIFY2(ArchiveReader::testedOk(archive, &output), output.constData());
    const QJsonArray entries = ArchiveReader::entries(archive, false);
    QCOMPARE(entries.size(), 2);
    // 4,831,838,211 is below 2^53, so the double holds it exactly and the comparison is exact.
    QCOMPARE(entries.at(0).toObject()["size"].toDouble(), double(size));
    // Reading the small entry proves that an entry placed after the 4 GiB one can still be found
    // and extracted.
    QCOMPARE(ArchiveReader::content(archive, QStringLiteral("depois.txt")),
             QByteArray("depois do grande\n"));
}

void TestZipArchiverLimits::moreThan65535Entries()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("muitos"));
    QVERIFY(QDir().mkpath(folder));
    // One more than 65,535, the most that a 16-bit entry count can hold.
    const int count = 65536;
    for (int i = 0; i < count; ++i) {
        // Five-digit zero padding (00000 to 65535) makes name order match numeric order, which the
        // first and count-1 checks below rely on.
        QFile file(folder + QStringLiteral("/%1.txt").arg(i, 5, 10, QLatin1Char('0')));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Each file holds its own number, so the content check on 65535.txt shows the right data
        // went with the right name.
        file.write(QByteArray::number(i));
    }
    QFile last(dir.filePath(QStringLiteral("ultimo.txt")));
    QVERIFY(last.open(QIODevice::WriteOnly));
    last.write("último\n");
    last.close();

    ZipArchiver archiver;
    QStringList errors;
    connect(&archiver, &ZipArchiver::ZipError, [&](int code, const QString &text) {
        errors << QStringLiteral("%1 %2").arg(code).arg(text);
    });
    const QString archive = dir.filePath(QStringLiteral("copia.zip"));
    archiver.setArchiveFile(archive);
    archiver.setAppendToArchive(true);
    archiver.setKeepExistingEntries(true);
    add(archiver, folder, QStringLiteral("*"));
    // Adding to an archive past the limit reads its ZIP64 records back.
    add(archiver, dir.path(), QStringLiteral("ultimo.txt"));
    QCOMPARE(errors, QStringList());

    QByteArray output;
    // Only the last 2,000 bytes of the tester's output go into the failure message, since a full
    // listing of 65,537 entries would be huge.
    QVERIFY2(ArchiveReader::testedOk(archive, &output), output.right(2000).constData());
    const QStringList names = ArchiveReader::names(archive);
    // 65,536 files from the folder plus ultimo.txt.
    QCOMPARE(names.size(), count + 1);
    QCOMPARE(names.first(), QStringLiteral("00000.txt"));
    QCOMPARE(names.at(count - 1), QStringLiteral("65535.txt"));
    QCOMPARE(names.last(), QStringLiteral("ultimo.txt"));
    QCOMPARE(ArchiveReader::content(archive, QStringLiteral("65535.txt")), QByteArray("65535"));
    QCOMPARE(ArchiveReader::entries(archive, false).size(), count + 1);
}

void TestZipArchiverLimits::archiveLargerThan4GiB()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Random bytes that repeat only beyond deflate's reach: they do not pack, so
    // the archive passes 4 GiB and the entries after it lie past that offset.
    const qint64 size = 4LL * 1024 * 1024 * 1024 + 64LL * 1024 * 1024;
    {
        QByteArray pattern(64 * 1024, Qt::Uninitialized);
        // A fixed seed makes the pattern the same on every run.
        QRandomGenerator generator(9);
        // Fills the 64 KiB buffer as 16,384 random 32-bit words.
        generator.fillRange(reinterpret_cast<quint32 *>(pattern.data()),
                            pattern.size() / qsizetype(sizeof(quint32)));
        QFile big(dir.filePath(QStringLiteral("denso.bin")));
        QVERIFY(big.open(QIODevice::WriteOnly));
        for (qint64 written = 0; written < size; written += pattern.size())
            QCOMPARE(big.write(pattern), pattern.size());
    }
    // Each small file holds its own name and a newline, which the last check compares.
    for (const QString name : {"depois.txt", "mais.txt"}) {
        QFile small(dir.filePath(name));
        QVERIFY(small.open(QIODevice::WriteOnly));
        small.write(name.toUtf8() + '\n');
    }

    ZipArchiver archiver;
    QStringList errors;
    connect(&archiver, &ZipArchiver::ZipError, [&](int code, const QString &text) {
        errors << QStringLiteral("%1 %2").arg(code).arg(text);
    });
    const QString archive = dir.filePath(QStringLiteral("copia.zip"));
    archiver.setArchiveFile(archive);
    archiver.setAppendToArchive(true);
    archiver.setKeepExistingEntries(true);
    add(archiver, dir.path(), QStringLiteral("denso.bin"));
    add(archiver, dir.path(), QStringLiteral("depois.txt"));
    // Adding again reads the directory back from past 4 GiB.
    add(archiver, dir.path(), QStringLiteral("mais.txt"));
    QCOMPARE(errors, QStringList());
    // The archive itself must exceed 4 GiB, which shows the data really did not compress.
    QVERIFY(QFileInfo(archive).size() > 0xffffffffLL);

    QByteArray output;
    QVERIFY2(ArchiveReader::testedOk(archive, &output), output.constData());
    QCOMPARE(ArchiveReader::names(archive), QStringList({"denso.bin", "depois.txt", "mais.txt"}));
    const QJsonArray entries = ArchiveReader::entries(archive, false);
    QCOMPARE(entries.size(), 3);
    QCOMPARE(entries.at(0).toObject()["size"].toDouble(), double(size));
    // The third entry's local header starts past 0xffffffff, so its offset can only be stored in a
    // ZIP64 field.
    QVERIFY(entries.at(2).toObject()["offset"].toDouble() > double(0xffffffffLL));
    QCOMPARE(ArchiveReader::content(archive, QStringLiteral("mais.txt")), QByteArray("mais.txt\n"));
}

QTEST_GUILESS_MAIN(TestZipArchiverLimits)
#include "tst_ziparchiver_slow.moc"
