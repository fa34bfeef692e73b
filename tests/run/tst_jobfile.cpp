/*
 * Tests ReadJobFile, which turns a job file of KEY=value lines into a Job and writes a summary to
 * the RunLog, and the path helpers FolderOf, FileNameOf and hasFolderSeparator. Each case writes
 * raw bytes to copy.txt through writeJob, reads them into a Job, and checks the Job's fields and
 * the lines a RecordingView collected. Some cases reuse one Job for two reads to show which fields
 * are reset on each read and which keep their earlier value.
 */
#include "JobFile.h"
#include "RecordingView.h"
#include "RunLog.h"
#include "TextFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

// Every case reads from the same copy.txt inside m_dir and overwrites it each time.
class TestJobFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void reads_data();
    void reads();
    void writesSummary();
    void keepsEarlierValuesWhenLinesAreMissing();
    void reportsDestinationsAsRead();
    void failsOnUnreadableFile();
    void failsPastTheEntryLimit();
    void splitsPaths_data();
    void splitsPaths();
    // The two optional keys: G=N (archives kept) and V=S (verify).
    void readsTheKeys_data();
    void readsTheKeys();
    void summaryLinesComeBeforeTheClosingDashes();
    void keysResetBetweenReads();

private:
    // Truncates before writing, so a later call fully replaces the earlier content.
    QString writeJob(const QByteArray &bytes)
    {
        const QString path = m_dir.filePath("copy.txt");
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(bytes);
        return path;
    }
    QTemporaryDir m_dir;
};

// Keys are read in either case, but only when the line starts with them directly: " T=x" and "T
// =x" are ignored. A read is valid only with a T line, even an empty one, plus a destination or a
// database. An invalid read still fills the fields it saw.
void TestJobFile::reads_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("databases");
    QTest::addColumn<QString>("destination");

    QTest::newRow("title, destination, file")
        << QByteArray("T=Cópia\r\nF=C:\\a.txt\r\nD=E:\\c.zip\r\n") << true << "Cópia"
        << QStringList{"C:\\a.txt"} << QStringList{} << "E:\\c.zip";
    QTest::newRow("title and database only") << QByteArray("T=x\r\nB=Vendas\r\n") << true << "x"
                                             << QStringList{} << QStringList{"Vendas"} << "";
    QTest::newRow("keys in lower case")
        << QByteArray("t=Diário\r\nf=/a\r\nd=/z.zip\r\nb=S\r\n") << true << "Diário"
        << QStringList{"/a"} << QStringList{"S"} << "/z.zip";
    QTest::newRow("no title is invalid") << QByteArray("F=/a\r\nD=/z.zip\r\nB=S\r\n") << false << ""
                                         << QStringList{"/a"} << QStringList{"S"} << "/z.zip";
    QTest::newRow("title with a leading blank is ignored")
        << QByteArray(" T=x\r\nB=S\r\n") << false << "" << QStringList{} << QStringList{"S"} << "";
    QTest::newRow("files without destination nor database")
        << QByteArray("T=x\r\nF=/a\r\n") << false << "x" << QStringList{"/a"} << QStringList{}
        << "";
    QTest::newRow("empty title still counts")
        << QByteArray("T=\r\nB=S\r\n") << true << "" << QStringList{} << QStringList{"S"} << "";
    // T and D keep their last value, while F lines keep every entry, duplicates included.
    QTest::newRow("last title and destination win, repeats kept")
        << QByteArray("T=a\r\nT=b\r\nD=/1.zip\r\nD=/2.zip\r\nF=/f\r\nF=/f\r\n") << true << "b"
        << QStringList{"/f", "/f"} << QStringList{} << "/2.zip";
    // Blanks around values are kept as they are.
    QTest::newRow("values kept exactly")
        << QByteArray("T= Título \r\nB= Vendas\r\n") << true << " Título " << QStringList{}
        << QStringList{" Vendas"} << "";
    QTest::newRow("other lines ignored")
        << QByteArray("# nota\r\nT\r\n\r\nT =x\r\nX=1\r\nT=ok\r\nB=S\r\n") << true << "ok"
        << QStringList{} << QStringList{"S"} << "";
    QTest::newRow("lone LF ends lines") << QByteArray("T=x\nF=/a\nD=/z.zip\n") << true << "x"
                                        << QStringList{"/a"} << QStringList{} << "/z.zip";
    // A UTF-8 byte-order mark at the start is skipped before the first key.
    QTest::newRow("byte-order mark skipped") << QByteArray("\xEF\xBB\xBFT=x\r\nB=S\r\n") << true
                                             << "x" << QStringList{} << QStringList{"S"} << "";
    // Bytes that are not valid UTF-8 are read as Windows-1252, so 0xE1 becomes á.
    QTest::newRow("windows-1252 bytes") << QByteArray("T=Di\xE1rio\r\nB=S\r\n") << true << "Diário"
                                        << QStringList{} << QStringList{"S"} << "";
}

void TestJobFile::reads()
{
    QFETCH(QByteArray, content);
    RecordingView view;
    RunLog log(view);
    Job job;
    const bool valid = ReadJobFile(writeJob(content), job, log);
    QTEST(valid, "valid");
    QTEST(job.title, "title");
    QTEST(job.files, "files");
    QTEST(job.databases, "databases");
    QTEST(job.destination, "destination");
    // For every row the counts and has-flags must agree with the lists read.
    QCOMPARE(job.fileCount, job.files.size());
    QCOMPARE(job.databaseCount, job.databases.size());
    QCOMPARE(job.hasFiles, !job.files.isEmpty());
    QCOMPARE(job.hasDatabases, !job.databases.isEmpty());
}

void TestJobFile::writesSummary()
{
    RecordingView view;
    RunLog log(view);
    Job job;
    // Databases are listed before files whatever their order in the file. Each entry gets " >",
    // and each section is framed by lines of 25 dashes.
    ReadJobFile(writeJob("T=x\r\nF=/a\r\nB=V\r\nF=/b\r\nD=/z.zip\r\nB=S\r\n"), job, log);
    const QString dashes(25, u'-');
    QCOMPARE(view.lines(),
             (QStringList{dashes, "Backup da(s) Dase de dado(s):", " >V", " >S", dashes,
                          "Copiar o(s) Ficheiro(s):", " >/a", " >/b", dashes}));
    // The status shows the last summary line, the closing dashes.
    QCOMPARE(view.status, dashes);
    // 9 is the number of summary lines: one pause per line.
    QCOMPARE(view.pauses, 9);

    RecordingView onlyDatabases;
    RunLog log2(onlyDatabases);
    // With no files there is no files section, just the databases and one closing line of dashes.
    // The same Job is reused here.
    ReadJobFile(writeJob("T=x\r\nB=V\r\n"), job, log2);
    QCOMPARE(onlyDatabases.lines(),
             (QStringList{dashes, "Backup da(s) Dase de dado(s):", " >V", dashes}));
}

// The second read has no T, L or D, so title, backupFolder and destination keep their earlier
// text. hasDestination and hasFiles are cleared, though, and databases is replaced by the new
// list.
void TestJobFile::keepsEarlierValuesWhenLinesAreMissing()
{
    RecordingView view;
    RunLog log(view);
    Job job;
    ReadJobFile(writeJob("T=a\r\nL=D:\\Bak\\\r\nD=/z.zip\r\nF=/f\r\nB=S\r\n"), job, log);
    ReadJobFile(writeJob("B=X\r\n"), job, log);
    QCOMPARE(job.title, QStringLiteral("a"));
    QCOMPARE(job.backupFolder, QStringLiteral("D:\\Bak\\"));
    QCOMPARE(job.destination, QStringLiteral("/z.zip"));
    QVERIFY(!job.hasDestination);
    QVERIFY(!job.hasFiles);
    QCOMPARE(job.databases, QStringList{"X"});
}

// The callback gets every D value in file order, including ones that a later D replaces.
void TestJobFile::reportsDestinationsAsRead()
{
    RecordingView view;
    RunLog log(view);
    Job job;
    QStringList seen;
    ReadJobFile(writeJob("T=a\r\nD=/1.zip\r\nF=/f\r\nD=/2.zip\r\n"), job, log,
                [&](const QString &d) { seen << d; });
    QCOMPARE(seen, (QStringList{"/1.zip", "/2.zip"}));
}

// Each refusal writes the path and a reason to the screen, ending in CRLF. A missing file, a
// folder and a FIFO each make the read fail.
void TestJobFile::failsOnUnreadableFile()
{
    RecordingView view;
    RunLog log(view);
    Job job;
    QVERIFY(!ReadJobFile(m_dir.filePath("missing.txt"), job, log));
    QVERIFY(!ReadJobFile(m_dir.path(), job, log));
    // A FIFO with nobody writing is refused at once, not waited on.
    const QString fifo = m_dir.filePath("fifo.txt");
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QVERIFY(!ReadJobFile(fifo, job, log));
    QCOMPARE(view.screen, m_dir.filePath("missing.txt") + ": Ficheiro ou pasta inexistente\r\n" +
                              m_dir.path() + ": não é um ficheiro\r\n" + fifo +
                              ": não é um ficheiro\r\n");
}

// Exactly Job::kMaxEntries F lines are accepted. One more makes the read fail, fileCount stops at
// the limit, and no summary is written.
void TestJobFile::failsPastTheEntryLimit()
{
    QByteArray content = "T=x\r\nD=/z.zip\r\n";
    for (int i = 0; i < Job::kMaxEntries; ++i)
        content += "F=/f\r\n";
    RecordingView view;
    RunLog log(view);
    Job job;
    QVERIFY(ReadJobFile(writeJob(content), job, log));
    QCOMPARE(job.fileCount, Job::kMaxEntries);

    RecordingView view2;
    RunLog log2(view2);
    QVERIFY(!ReadJobFile(writeJob(content + "F=/one-too-many\r\n"), job, log2));
    QCOMPARE(job.fileCount, Job::kMaxEntries);
    QCOMPARE(view2.screen, QString()); // no summary after a failed read
}

// The split is at the last separator of either kind. The folder keeps its trailing separator only
// when it is a root ("C:\", "/", "\"). With no separator the folder is empty and
// hasFolderSeparator is false.
void TestJobFile::splitsPaths_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("separated");
    QTest::newRow("drive root") << "C:\\dados.mdb"
                                << "C:\\"
                                << "dados.mdb" << true;
    QTest::newRow("folder") << "C:\\Dados\\x.txt"
                            << "C:\\Dados"
                            << "x.txt" << true;
    QTest::newRow("share") << "\\\\servidor\\partilha\\x.txt"
                           << "\\\\servidor\\partilha"
                           << "x.txt" << true;
    QTest::newRow("trailing backslash") << "C:\\Dados\\"
                                        << "C:\\Dados"
                                        << "" << true;
    QTest::newRow("slashes") << "/home/copias/x.txt"
                             << "/home/copias"
                             << "x.txt" << true;
    QTest::newRow("mixed separators") << "C:/Dados\\sub/x.txt"
                                      << "C:/Dados\\sub"
                                      << "x.txt" << true;
    QTest::newRow("root with slash") << "/x.txt"
                                     << "/"
                                     << "x.txt" << true;
    QTest::newRow("root with backslash") << "\\x.txt"
                                         << "\\"
                                         << "x.txt" << true;
    QTest::newRow("drive root with slash") << "C:/x"
                                           << "C:/"
                                           << "x" << true;
    QTest::newRow("no separator") << "x.txt"
                                  << ""
                                  << "x.txt" << false;
    QTest::newRow("empty") << ""
                           << ""
                           << "" << false;
}

void TestJobFile::splitsPaths()
{
    QFETCH(QString, entry);
    QTEST(FolderOf(entry), "folder");
    QTEST(FileNameOf(entry), "name");
    QTEST(hasFolderSeparator(entry), "separated");
}

// G takes whole numbers 1 to 99 in ASCII digits, allowing blanks and leading zeros; a sign, a
// fraction, an empty value or non-ASCII digits are rejected. A rejected G leaves 1, makes the read
// invalid, and logs the raw value. V accepts only S, in either case.
void TestJobFile::readsTheKeys_data()
{
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("keep");
    QTest::addColumn<bool>("verify");
    QTest::addColumn<QStringList>("summary"); // the keys' own summary lines

    QTest::newRow("neither key") << QByteArray() << true << 1 << false << QStringList();
    QTest::newRow("G=1") << QByteArray("G=1\r\n") << true << 1 << false
                         << QStringList{"Ficheiros ZIP a manter: 1"};
    QTest::newRow("G=3, lower-case key")
        << QByteArray("g=3\r\n") << true << 3 << false << QStringList{"Ficheiros ZIP a manter: 3"};
    QTest::newRow("G=99") << QByteArray("G=99\r\n") << true << 99 << false
                          << QStringList{"Ficheiros ZIP a manter: 99"};
    QTest::newRow("G=07 with blanks around") << QByteArray("G= 07 \r\n") << true << 7 << false
                                             << QStringList{"Ficheiros ZIP a manter: 7"};
    // An earlier bad G does not fail the read if a later valid G replaces it.
    QTest::newRow("last G= wins") << QByteArray("G=x\r\nG=2\r\n") << true << 2 << false
                                  << QStringList{"Ficheiros ZIP a manter: 2"};
    const QString keepError = "Erro> G=%1 (número de ficheiros ZIP a manter: de 1 a 99)";
    for (const char *bad : {"0", "100", "-1", "2x", "", "3.5", "+3", "٣"})
        QTest::addRow("G=%s is invalid", bad)
            << QByteArray("G=") + bad + "\r\n"
            << false << 1 << false << QStringList{keepError.arg(QString::fromUtf8(bad))};
    QTest::newRow("V=S") << QByteArray("V=S\r\n") << true << 1 << true
                         << QStringList{"Verificar cópias: Sim"};
    QTest::newRow("v=s") << QByteArray("v=s\r\n") << true << 1 << true
                         << QStringList{"Verificar cópias: Sim"};
    const QString verifyError = "Erro> V=%1 (único valor aceite: S)";
    for (const char *bad : {"N", "Sim", "", "1"})
        QTest::addRow("V=%s is invalid", bad)
            << QByteArray("V=") + bad + "\r\n"
            << false << 1 << false << QStringList{verifyError.arg(bad)};
    QTest::newRow("both keys") << QByteArray("V=S\r\nG=5\r\n") << true << 5 << true
                               << QStringList{"Ficheiros ZIP a manter: 5", "Verificar cópias: Sim"};
}

void TestJobFile::readsTheKeys()
{
    QFETCH(QByteArray, lines);
    QFETCH(QStringList, summary);
    RecordingView view;
    RunLog log(view);
    Job job;
    // The base lines alone make a valid job, so validity here depends only on the key lines.
    const bool valid = ReadJobFile(writeJob("T=x\r\nF=/a\r\nD=/z.zip\r\n" + lines), job, log);
    QTEST(valid, "valid");
    QTEST(job.keepArchives, "keep");
    QTEST(job.verify, "verify");
    // The key lines appear after the file list and before the closing dashes.
    const QStringList expected =
        QStringList{"-------------------------", "Copiar o(s) Ficheiro(s):", " >/a"} + summary +
        QStringList{"-------------------------"};
    QCOMPARE(view.lines(), expected);
}

// G is read before T here, yet its summary line still comes after the database list and before the
// V line.
void TestJobFile::summaryLinesComeBeforeTheClosingDashes()
{
    RecordingView view;
    RunLog log(view);
    Job job;
    QVERIFY(ReadJobFile(writeJob("G=2\r\nT=x\r\nB=Vendas\r\nV=S\r\n"), job, log));
    QCOMPARE(view.lines(),
             QStringList({"-------------------------", "Backup da(s) Dase de dado(s):", " >Vendas",
                          "Ficheiros ZIP a manter: 2", "Verificar cópias: Sim",
                          "-------------------------"}));
}

// Unlike title, backupFolder and destination, both keys and their has-flags go back to their
// defaults on every read.
void TestJobFile::keysResetBetweenReads()
{
    RecordingView view;
    RunLog log(view);
    Job job;
    QVERIFY(ReadJobFile(writeJob("T=x\r\nB=V\r\nG=4\r\nV=S\r\n"), job, log));
    QVERIFY(ReadJobFile(writeJob("T=x\r\nB=V\r\n"), job, log));
    QCOMPARE(job.keepArchives, 1);
    QVERIFY(!job.verify);
    QVERIFY(!job.hasKeepArchives);
    QVERIFY(!job.hasVerify);
}

QTEST_GUILESS_MAIN(TestJobFile)
#include "tst_jobfile.moc"
