// The two optional keys of the job file: G=N (archives kept) and V=S (verify).
#include "JobFile.h"
#include "RecordingView.h"
#include "RunLog.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestJobOptions : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void readsTheKeys_data();
    void readsTheKeys();
    void summaryLinesComeBeforeTheClosingDashes();
    void keysResetBetweenReads();

private:
    // Every call overwrites the same copy.txt, so a test can read several jobs one after another.
    // The QFile closes and flushes when it goes out of scope, which happens before the path is
    // returned to the reader.
    QString writeJob(const QByteArray &bytes)
    {
        const QString path = m_dir.filePath("copy.txt");
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(bytes);
        return path;
    }
    // Lives as long as the test object, so every row and every test function writes into the same
    // folder.
    QTemporaryDir m_dir;
};

// When a key is absent or its value is rejected, keepArchives stays 1 and verify stays false. A
// rejected value sets valid to false, and its summary line becomes an "Erro>" line that repeats
// the raw value.
void TestJobOptions::readsTheKeys_data()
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
    // The blanks around the value are dropped and a leading zero is accepted: " 07 " reads as 7,
    // and the summary prints 7, not 07.
    QTest::newRow("G=07 with blanks around") << QByteArray("G= 07 \r\n") << true << 7 << false
                                             << QStringList{"Ficheiros ZIP a manter: 7"};
    // A later good G= replaces an earlier bad one. The job stays valid, and only the final value's
    // summary line appears, with no error line for "x".
    QTest::newRow("last G= wins") << QByteArray("G=x\r\nG=2\r\n") << true << 2 << false
                                  << QStringList{"Ficheiros ZIP a manter: 2"};
    const QString keepError = "Erro> G=%1 (número de ficheiros ZIP a manter: de 1 a 99)";
    // Only plain digits from 1 to 99 are accepted. "+3", "3.5", an empty value and a non-ASCII
    // digit are all rejected, and each error line echoes the value exactly as written.
    for (const char *bad : {"0", "100", "-1", "2x", "", "3.5", "+3", "٣"})
        QTest::addRow("G=%s is invalid", bad)
            << QByteArray("G=") + bad + "\r\n"
            << false << 1 << false << QStringList{keepError.arg(QString::fromUtf8(bad))};
    QTest::newRow("V=S") << QByteArray("V=S\r\n") << true << 1 << true
                         << QStringList{"Verificar cópias: Sim"};
    QTest::newRow("v=s") << QByteArray("v=s\r\n") << true << 1 << true
                         << QStringList{"Verificar cópias: Sim"};
    const QString verifyError = "Erro> V=%1 (único valor aceite: S)";
    // S is accepted in either case; any other value, including "Sim", is rejected.
    for (const char *bad : {"N", "Sim", "", "1"})
        QTest::addRow("V=%s is invalid", bad)
            << QByteArray("V=") + bad + "\r\n"
            << false << 1 << false << QStringList{verifyError.arg(bad)};
    // The keep line comes before the verify line even though V= comes first in the file.
    QTest::newRow("both keys") << QByteArray("V=S\r\nG=5\r\n") << true << 5 << true
                               << QStringList{"Ficheiros ZIP a manter: 5", "Verificar cópias: Sim"};
}

void TestJobOptions::readsTheKeys()
{
    QFETCH(QByteArray, lines);
    QFETCH(QStringList, summary);
    RecordingView view;
    RunLog log(view);
    Job job;
    // The keys are appended to a minimal job of T, one F and a D. The expected screen is the
    // opening dashes, the copy heading and the F path, then the keys' summary lines, then the
    // closing dashes.
    const bool valid = ReadJobFile(writeJob("T=x\r\nF=/a\r\nD=/z.zip\r\n" + lines), job, log);
    QTEST(valid, "valid");
    QTEST(job.keepArchives, "keep");
    QTEST(job.verify, "verify");
    const QStringList expected =
        QStringList{"-------------------------", "Copiar o(s) Ficheiro(s):", " >/a"} + summary +
        QStringList{"-------------------------"};
    QCOMPARE(view.lines(), expected);
}

void TestJobOptions::summaryLinesComeBeforeTheClosingDashes()
{
    RecordingView view;
    RunLog log(view);
    Job job;
    // The keys are read whether they come before T or after B. With B the heading is the backup
    // one instead of the copy one.
    QVERIFY(ReadJobFile(writeJob("G=2\r\nT=x\r\nB=Vendas\r\nV=S\r\n"), job, log));
    QCOMPARE(view.lines(),
             QStringList({"-------------------------", "Backup da(s) Dase de dado(s):", " >Vendas",
                          "Ficheiros ZIP a manter: 2", "Verificar cópias: Sim",
                          "-------------------------"}));
}

// The same Job is read twice. The second file has no keys, so both values and both has-flags must
// go back to their defaults rather than keep the first file's.
void TestJobOptions::keysResetBetweenReads()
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

QTEST_GUILESS_MAIN(TestJobOptions)
#include "tst_joboptions.moc"
