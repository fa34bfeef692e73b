// Keeping several archives (G=N) and reading the new archive back (V=S), run
// through the archive step with the real archiver; archives are read back with
// unzip, not with the library that wrote them.
#include "ArchiveRotation.h"
#include "ArchiveVerification.h"
#include "Job.h"
#include "ProgramFolder.h"
#include "RecordingView.h"
#include "RunLog.h"
#include "RunSequence.h"
#include "ScratchMount.h"
#include "TextFile.h"
#include "ZipArchiver.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kRule(30, u'=');

// What unzip prints for one entry of an archive; "<unzip N>" when it fails.
QByteArray unzipEntry(const QString &archive, const QString &entry)
{
    QProcess p;
    p.start(QStringLiteral("unzip"), {QStringLiteral("-p"), archive, entry});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return "<unzip " + QByteArray::number(p.exitCode()) + '>';
    return p.readAllStandardOutput();
}

// Flips one byte of the first entry's data, `at` bytes past its local header.
void damageFirstEntry(const QString &archive, qint64 at)
{
    QFile f(archive);
    QVERIFY(f.open(QIODevice::ReadWrite));
    const QByteArray header = f.read(30);
    QCOMPARE(header.left(4), QByteArray("PK\x03\x04", 4));
    const auto u16 = [&](int i) {
        return int(quint8(header[i])) | int(quint8(header[i + 1])) << 8;
    };
    const qint64 data = 30 + u16(26) + u16(28);
    QVERIFY(f.seek(data + at));
    char byte = 0;
    QVERIFY(f.getChar(&byte));
    QVERIFY(f.seek(data + at));
    QVERIFY(f.putChar(char(byte ^ 0x55)));
}

} // namespace

class TestArchiveKeeping : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void generationNames_data();
    void generationNames();
    void keepsThreeArchivesOverFourRuns();
    void aGapCostsNoArchive_data();
    void aGapCostsNoArchive();
    void withoutTheKeyTheOldArchiveIsDeleted();
    void blockedRotationFailsAndKeepsTheOlderArchives_data();
    void blockedRotationFailsAndKeepsTheOlderArchives();

    void verifiedArchiveEndsOk();
    void damagedArchiveEndsWithTheFailureBlock_data();
    void damagedArchiveEndsWithTheFailureBlock();
    void withoutTheKeyNothingIsReadBack();

private:
    // One run of the archive step, unattended, with `content` as the file.
    RunSequence::Result run(const QByteArray &content, RecordingView &view);
    QString dest() const { return m_out + QStringLiteral("/copia.zip"); }
    QString generation(int n) const { return ArchiveRotation::generationPath(dest(), n); }
    QStringList outFiles() const
    {
        return QDir(m_out).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_out;
    Job m_job;
};

void TestArchiveKeeping::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    ProgramFolder::setPath(m_dir->path());
    m_out = m_dir->filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(m_out));
    m_job = Job();
    m_job.title = QStringLiteral("x");
    m_job.files = {m_dir->filePath(QStringLiteral("dados.txt"))};
    m_job.fileCount = 1;
    m_job.hasFiles = true;
    m_job.destination = dest();
    m_job.hasDestination = true;
}

void TestArchiveKeeping::cleanup()
{
    setBeforeArchiveVerification({});
}

RunSequence::Result TestArchiveKeeping::run(const QByteArray &content, RecordingView &view)
{
    QFile f(m_job.files.first());
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(content);
    f.close();
    RunLog log(view);
    ZipArchiver zipador;
    RunSequence sequence(m_job, log, view, zipador, RunSequence::Mode::Unattended);
    return sequence.RunJob();
}

void TestArchiveKeeping::generationNames_data()
{
    QTest::addColumn<QString>("destination");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("path");
    QTest::newRow("the destination itself") << "/c/copia.zip" << 0 << "/c/copia.zip";
    QTest::newRow("number before the extension") << "/c/copia.zip" << 1 << "/c/copia.1.zip";
    QTest::newRow("two digits") << "/c/copia.zip" << 12 << "/c/copia.12.zip";
    QTest::newRow("only the last extension") << "/c/a.tar.zip" << 2 << "/c/a.tar.2.zip";
    QTest::newRow("no extension: number at the end") << "/c/copia" << 1 << "/c/copia.1";
    QTest::newRow("dot in a folder, not in the name") << "/c.d/copia" << 1 << "/c.d/copia.1";
    QTest::newRow("backslash folders") << "E:\\c.d\\copia" << 3 << "E:\\c.d\\copia.3";
    QTest::newRow("leading dot only") << "/c/.zip" << 1 << "/c/.zip.1";
}

void TestArchiveKeeping::generationNames()
{
    QFETCH(QString, destination);
    QFETCH(int, number);
    QFETCH(QString, path);
    QCOMPARE(ArchiveRotation::generationPath(destination, number), path);
}

void TestArchiveKeeping::keepsThreeArchivesOverFourRuns()
{
    m_job.keepArchives = 3;
    m_job.hasKeepArchives = true;
    for (int i = 1; i <= 4; ++i) {
        RecordingView view;
        const RunSequence::Result result = run("execução " + QByteArray::number(i), view);
        QVERIFY2(result.succeeded, qPrintable(view.screen));
    }
    QCOMPARE(outFiles(), QStringList({"copia.1.zip", "copia.2.zip", "copia.zip"}));
    QCOMPARE(unzipEntry(dest(), "dados.txt"), QByteArray("execução 4"));
    QCOMPARE(unzipEntry(generation(1), "dados.txt"), QByteArray("execução 3"));
    QCOMPARE(unzipEntry(generation(2), "dados.txt"), QByteArray("execução 2"));
}

// Only the archives in the way of the new one move: a run that failed and left
// no archive, or a number deleted by hand, does not cost the oldest one.
void TestArchiveKeeping::aGapCostsNoArchive_data()
{
    QTest::addColumn<int>("missing");      // generation removed before the run
    QTest::addColumn<QStringList>("runs"); // what generations 0, 1, 2 hold after it
    QTest::newRow("no archive at the destination")
        << 0 << QStringList{"execução 4", "execução 2", "execução 1"};
    QTest::newRow("the middle one missing")
        << 1 << QStringList{"execução 4", "execução 3", "execução 1"};
}

void TestArchiveKeeping::aGapCostsNoArchive()
{
    QFETCH(int, missing);
    QFETCH(QStringList, runs);
    m_job.keepArchives = 3;
    for (int i = 1; i <= 4; ++i) {
        if (i == 4)
            QVERIFY(QFile::remove(generation(missing)));
        RecordingView view;
        QVERIFY(run("execução " + QByteArray::number(i), view).succeeded);
    }
    for (int n = 0; n < 3; ++n)
        QCOMPARE(QString::fromUtf8(unzipEntry(generation(n), "dados.txt")), runs.at(n));
}

void TestArchiveKeeping::withoutTheKeyTheOldArchiveIsDeleted()
{
    for (int i = 1; i <= 2; ++i) {
        RecordingView view;
        QVERIFY(run("execução " + QByteArray::number(i), view).succeeded);
    }
    QCOMPARE(outFiles(), QStringList({"copia.zip"}));
    QCOMPARE(unzipEntry(dest(), "dados.txt"), QByteArray("execução 2"));
}

void TestArchiveKeeping::blockedRotationFailsAndKeepsTheOlderArchives_data()
{
    QTest::addColumn<QString>("block");
    QTest::addColumn<QString>("problem");
    // copia.2.zip is a folder: it is the user's, and never deleted.
    QTest::newRow("folder in the way") << "folder"
                                       << "Não foi possível substituir %1/copia.2.zip";
    // Nothing on the mount can be renamed.
    QTest::newRow("read-only disk") << "read-only"
                                    << "Não foi possível mudar o nome de %1/copia.";
    // copia.1.zip is busy (a mount point): the oldest has already stepped
    // aside when the rename fails, and must come back.
    QTest::newRow("busy file half-way")
        << "busy"
        << "Não foi possível mudar o nome de %1/copia.1.zip para %1/copia.2.zip: ";
}

void TestArchiveKeeping::blockedRotationFailsAndKeepsTheOlderArchives()
{
    QFETCH(QString, block);
    QFETCH(QString, problem);
    m_job.keepArchives = 3;
    m_job.hasKeepArchives = true;

    std::unique_ptr<ScratchMount> mount;
    if (block != u"folder") {
        mount = std::make_unique<ScratchMount>(m_out);
        if (!mount->ok())
            QSKIP(qPrintable(QStringLiteral("needs a tmpfs: ") + mount->error()));
    }
    for (int i = 1; i <= 3; ++i) {
        RecordingView view;
        QVERIFY(run("execução " + QByteArray::number(i), view).succeeded);
    }
    QCOMPARE(outFiles(), QStringList({"copia.1.zip", "copia.2.zip", "copia.zip"}));
    if (block == u"folder") {
        QVERIFY(QFile::remove(generation(2)));
        QVERIFY(QDir().mkdir(generation(2)));
    } else if (block == u"read-only") {
        QVERIFY2(mount->makeReadOnly(), qPrintable(mount->error()));
    } else {
        QVERIFY2(mount->bindFileOver(generation(1), generation(1)), qPrintable(mount->error()));
    }

    RecordingView view;
    const RunSequence::Result result = run("execução 4", view);

    QVERIFY(!result.succeeded);
    QVERIFY(result.closeProgram); // unattended: the program ends
    const QStringList lines = view.bodyLines();
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines.at(0), QStringLiteral("Copiar Ficheiros> ") + dest());
    QVERIFY2(lines.at(1).startsWith(problem.arg(m_out)), qPrintable(lines.at(1)));
    QCOMPARE(lines.mid(2), QStringList({kRule, RunSequence::kFailure, kRule}));
    QCOMPARE(QFile::exists(m_dir->filePath("LOG_LAST.txt")), true);
    // Everything where it was, nothing half-moved.
    QCOMPARE(outFiles(), QStringList({"copia.1.zip", "copia.2.zip", "copia.zip"}));
    QCOMPARE(unzipEntry(dest(), "dados.txt"), QByteArray("execução 3"));
    QCOMPARE(unzipEntry(generation(1), "dados.txt"), QByteArray("execução 2"));
    if (block != u"folder")
        QCOMPARE(unzipEntry(generation(2), "dados.txt"), QByteArray("execução 1"));
}

void TestArchiveKeeping::verifiedArchiveEndsOk()
{
    m_job.verify = m_job.hasVerify = true;
    const QString second = m_dir->filePath(QStringLiteral("vazio.txt"));
    QFile(second).open(QIODevice::WriteOnly); // an empty entry verifies too
    m_job.files << second;
    m_job.fileCount = 2;
    RecordingView view;

    const RunSequence::Result result = run(QByteArray(300000, 'a'), view);

    QVERIFY(result.succeeded);
    QCOMPARE(view.bodyLines(), QStringList({"Copiar Ficheiros> " + dest(), m_job.files.at(0),
                                            "dados.txt", m_job.files.at(1), "vazio.txt",
                                            "Verificar Ficheiro ZIP> " + dest() + " OK!", kRule,
                                            RunSequence::kArchiveSuccess, kRule}));
    // Progress: one step per entry, the percentages of the entry and the whole.
    QVERIFY(view.statusHistory.contains(QStringLiteral("Verificar: dados.txt-> 0%(0%)")));
    QVERIFY(view.statusHistory.contains(QStringLiteral("Verificar: dados.txt-> 100%(100%)")));
    QVERIFY(view.statusHistory.contains(QStringLiteral("Verificar: vazio.txt-> 100%(100%)")));
    QCOMPARE(view.progressMaximum, 2);
    QCOMPARE(view.progressValues.mid(view.progressValues.size() - 3), QList<int>({0, 1, 2}));
}

void TestArchiveKeeping::damagedArchiveEndsWithTheFailureBlock_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("flipAt"); // -1: cut the archive in half instead
    QTest::addColumn<QString>("problem");
    const QByteArray text = "uma linha de texto que se repete\n" + QByteArray(5000, 'z');
    QByteArray noise(20000, Qt::Uninitialized);
    quint32 x = 2463534242u;
    for (char &c : noise) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        c = char(x);
    }
    QTest::newRow("compressed data: inflate fails")
        << text << 2 << "Entrada dados.txt: dados danificados (a descompressão falhou";
    QTest::newRow("incompressible data: the CRC-32 differs")
        << noise << 5000 << "Entrada dados.txt: CRC-32 errado (esperado ";
    QTest::newRow("archive cut short")
        << text << -1 << "Ficheiro ZIP: não é um arquivo ZIP legível";
}

void TestArchiveKeeping::damagedArchiveEndsWithTheFailureBlock()
{
    QFETCH(QByteArray, content);
    QFETCH(int, flipAt);
    QFETCH(QString, problem);
    m_job.verify = m_job.hasVerify = true;
    QString seen;
    setBeforeArchiveVerification([&](const QString &archive) {
        seen = archive;
        if (flipAt >= 0) {
            damageFirstEntry(archive, flipAt);
        } else {
            QFile f(archive);
            QVERIFY(f.resize(f.size() / 2));
        }
    });
    RecordingView view;

    const RunSequence::Result result = run(content, view);

    QCOMPARE(seen, dest());
    QVERIFY(!result.succeeded);
    QVERIFY(result.closeProgram);
    const QStringList lines = view.bodyLines();
    QCOMPARE(lines.size(), 8);
    QCOMPARE(lines.at(3), "Verificar Ficheiro ZIP> " + dest() + " Erro!");
    QVERIFY2(lines.at(4).startsWith(problem), qPrintable(lines.at(4)));
    QCOMPARE(lines.mid(5), QStringList({kRule, RunSequence::kFailure, kRule}));
    QVERIFY(
        TextFile::read(m_dir->filePath("LOG_LAST.txt")).value_or(QString()).contains(lines.at(4)));
    // An independent reader agrees that the archive is damaged.
    QVERIFY(unzipEntry(dest(), "dados.txt").startsWith("<unzip"));
}

void TestArchiveKeeping::withoutTheKeyNothingIsReadBack()
{
    bool asked = false;
    setBeforeArchiveVerification([&](const QString &) { asked = true; });
    RecordingView view;

    QVERIFY(run("x", view).succeeded);

    QVERIFY(!asked);
    QCOMPARE(view.bodyLines(),
             QStringList({"Copiar Ficheiros> " + dest(), m_job.files.at(0), "dados.txt", kRule,
                          RunSequence::kArchiveSuccess, kRule}));
}

QTEST_GUILESS_MAIN(TestArchiveKeeping)
#include "tst_archivekeeping.moc"
