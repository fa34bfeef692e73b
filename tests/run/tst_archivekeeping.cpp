// Keeping several archives (G=N) and reading the new archive back (V=S), run
// through the archive step with the real archiver; archives are read back with
// unzip, not with the library that wrote them.
#include "ArchiveReader.h"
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

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Thirty '=' signs: the rule printed above and below the final verdict, as in the expected tails
// below.
const QString kRule(30, u'=');

// What unzip prints for one entry of an archive; "<unzip N>" when it fails.
QByteArray unzipEntry(const QString &archive, const QString &entry)
{
    // unzip -p writes the entry's bytes to standard output. The 60-second limit keeps a hung unzip
    // from stalling the test.
    QProcess p;
    p.start(QStringLiteral("unzip"), {QStringLiteral("-p"), archive, entry});
    // A failure or timeout gives a marker that no expected text equals, so the comparison shows
    // it.
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return "<unzip " + QByteArray::number(p.exitCode()) + '>';
    return p.readAllStandardOutput();
}

// A ZIP file holding `names` (each with a few bytes), written by Python's zipfile.
void makeZip(const QString &path, const QStringList &names)
{
    // Each name after the path becomes an entry holding the single byte 'x'. QCOMPARE in this
    // helper returns from makeZip, not from the calling test.
    QCOMPARE(
        QProcess::execute("python3", QStringList{"-c",
                                                 "import sys,zipfile\n"
                                                 "with zipfile.ZipFile(sys.argv[1],'w') as z:\n"
                                                 "    [z.writestr(n,'x') for n in sys.argv[2:]]",
                                                 path} +
                                         names),
        0);
}

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
}

// Flips one byte of the first entry's data, `at` bytes past its local header.
void damageFirstEntry(const QString &archive, qint64 at)
{
    // Opened read-write so the one byte can be changed in place.
    QFile f(archive);
    QVERIFY(f.open(QIODevice::ReadWrite));
    const QByteArray header = f.read(30);
    // Refuses to touch a file that does not begin with a ZIP local file header signature.
    QCOMPARE(header.left(4), QByteArray("PK\x03\x04", 4));
    // Reads a little-endian 16-bit field of the header.
    const auto u16 = [&](int i) {
        return int(quint8(header[i])) | int(quint8(header[i + 1])) << 8;
    };
    // The local header has 30 fixed bytes, followed by the name and extra field, whose lengths sit
    // at offsets 26 and 28. The entry's data starts after both.
    const qint64 data = 30 + u16(26) + u16(28);
    QVERIFY(f.seek(data + at));
    char byte = 0;
    QVERIFY(f.getChar(&byte));
    // getChar moved the position forward, so seek back before writing over the same byte.
    QVERIFY(f.seek(data + at));
    // XOR with 0x55 always changes the byte, whatever its value was.
    QVERIFY(f.putChar(char(byte ^ 0x55)));
}

} // namespace

// init gives each test a fresh temporary folder with an out subfolder, a one-file Job, and
// ProgramFolder pointed at that folder. cleanup clears the verification hook that some tests set.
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

    void fullDiskKeepsTheOldArchive();
    void leftoversOfAKilledRunGo();
    void replacedArchiveGivesItsModeWhenTrusted_data();
    void replacedArchiveGivesItsModeWhenTrusted();
    void linkAtTheDestinationIsReplaced_data();
    void linkAtTheDestinationIsReplaced();
    void containerAtTheDestinationIsLeftAlone_data();
    void containerAtTheDestinationIsLeftAlone();
    void destinationAmongTheSources_data();
    void destinationAmongTheSources();

private:
    // One run of the archive step, unattended, with `content` as the file (a
    // null one leaves the file as it is).
    RunSequence::Result run(const QByteArray &content, RecordingView &view);
    QString dest() const { return m_out + QStringLiteral("/copia.zip"); }
    // Generation 0 is the destination itself; see generationNames.
    QString generation(int n) const { return ArchiveRotation::generationPath(dest(), n); }
    QStringList outFiles() const
    {
        // Files and folders, sorted by name, so a folder left in the way shows up too.
        return QDir(m_out).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }

    // Replaced in each init, so the previous test's folder and everything in it is deleted.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_out;
    Job m_job;
};

void TestArchiveKeeping::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Keeps the program folder, and the LOG_LAST.txt the run writes there, inside the test's own
    // folder.
    ProgramFolder::setPath(m_dir->path());
    m_out = m_dir->filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(m_out));
    // A fresh Job, so keepArchives or verify set by an earlier test does not carry over.
    m_job = Job();
    m_job.title = QStringLiteral("x");
    m_job.files = {m_dir->filePath(QStringLiteral("dados.txt"))};
    m_job.fileCount = 1;
    // Each value is set together with its has flag.
    m_job.hasFiles = true;
    m_job.destination = dest();
    m_job.hasDestination = true;
}

void TestArchiveKeeping::cleanup()
{
    // cleanup runs after every test, failed ones too, so a hook cannot fire in the next test.
    setBeforeArchiveVerification({});
}

RunSequence::Result TestArchiveKeeping::run(const QByteArray &content, RecordingView &view)
{
    // Only QByteArray() is null. An empty literal is not null and would truncate the file to
    // nothing.
    if (!content.isNull()) {
        QFile f(m_job.files.first());
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(content);
    }
    // A new log, archiver and sequence for every call, so each call is a whole program run. Only
    // the files on disk carry over between runs.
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
    // Number 0 leaves the destination unchanged.
    QTest::newRow("the destination itself") << "/c/copia.zip" << 0 << "/c/copia.zip";
    QTest::newRow("number before the extension") << "/c/copia.zip" << 1 << "/c/copia.1.zip";
    QTest::newRow("two digits") << "/c/copia.zip" << 12 << "/c/copia.12.zip";
    // The number goes before the last extension only.
    QTest::newRow("only the last extension") << "/c/a.tar.zip" << 2 << "/c/a.tar.2.zip";
    QTest::newRow("no extension: number at the end") << "/c/copia" << 1 << "/c/copia.1";
    // A dot in a folder name is not the name's extension.
    QTest::newRow("dot in a folder, not in the name") << "/c.d/copia" << 1 << "/c.d/copia.1";
    // Backslashes also count as folder separators.
    QTest::newRow("backslash folders") << "E:\\c.d\\copia" << 3 << "E:\\c.d\\copia.3";
    // A name that is only a dot and letters has no extension, so the number goes at the end.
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
        // Each run archives different text, so each archive shows which run made it.
        const RunSequence::Result result = run("execução " + QByteArray::number(i), view);
        QVERIFY2(result.succeeded, qPrintable(view.screen));
    }
    // Four runs keeping three: run 1's archive is gone, and the numbers grow with age.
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
    // Run 3's archive at the destination is removed, so nothing is in run 4's way. Generations 1
    // and 2 keep runs 2 and 1.
    QTest::newRow("no archive at the destination")
        << 0 << QStringList{"execução 4", "execução 2", "execução 1"};
    // Run 2's archive is removed, so run 3's moves into the free number 1, and run 1's stays at 2
    // without moving.
    QTest::newRow("the middle one missing")
        << 1 << QStringList{"execução 4", "execução 3", "execução 1"};
}

void TestArchiveKeeping::aGapCostsNoArchive()
{
    QFETCH(int, missing);
    QFETCH(QStringList, runs);
    m_job.keepArchives = 3;
    for (int i = 1; i <= 4; ++i) {
        // The gap is made just before the fourth run.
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
    // Without keepArchives, the second run replaces the first and no numbered copy is made.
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
    // Nor is a file that is not an archive.
    QTest::newRow("document in the way") << "document"
                                         << "Não foi possível substituir %1/copia.2.zip: não é "
                                            "um arquivo ZIP";
    // Nothing on the mount can be written: not even the new archive begins.
    QTest::newRow("read-only disk") << "read-only"
                                    << "Não foi possível criar o ficheiro ZIP em %1: ";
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

    // Only the disk-level cases need a mount. It sits over m_out, so every archive is on it.
    std::unique_ptr<ScratchMount> mount;
    // In these two cases generation 2 becomes the user's own folder or document.
    const bool usersFile = block == u"folder" || block == u"document";
    if (!usersFile) {
        mount = std::make_unique<ScratchMount>(m_out);
        if (!mount->ok())
            QSKIP(qPrintable(QStringLiteral("needs a tmpfs: ") + mount->error()));
    }
    // Three good runs first fill generations 0 to 2.
    for (int i = 1; i <= 3; ++i) {
        RecordingView view;
        QVERIFY(run("execução " + QByteArray::number(i), view).succeeded);
    }
    QCOMPARE(outFiles(), QStringList({"copia.1.zip", "copia.2.zip", "copia.zip"}));
    if (block == u"folder") {
        QVERIFY(QFile::remove(generation(2)));
        QVERIFY(QDir().mkdir(generation(2)));
    } else if (block == u"document") {
        QVERIFY(QFile::remove(generation(2)));
        QFile document(generation(2));
        QVERIFY(document.open(QIODevice::WriteOnly));
        document.write("as contas do mês\n");
    } else if (block == u"read-only") {
        QVERIFY2(mount->makeReadOnly(), qPrintable(mount->error()));
    } else {
        // Binding copia.1.zip onto itself makes it a mount point, so renaming it fails.
        QVERIFY2(mount->bindFileOver(generation(1), generation(1)), qPrintable(mount->error()));
    }

    RecordingView view;
    const RunSequence::Result result = run("execução 4", view);

    QVERIFY(!result.succeeded);
    QVERIFY(result.closeProgram); // unattended: the program ends
    const QStringList lines = view.bodyLines();
    // The first body line names the destination in every case.
    QCOMPARE(lines.at(0), QStringLiteral("Copiar Ficheiros> ") + dest());
    // The user's file is found before anything is written; a disk that takes
    // nothing, or a rename that fails once the new archive is whole, leaves the
    // old archive as it was.
    const QStringList expected = usersFile ? QStringList{kRule, RunSequence::kFailure, kRule}
                                           : QStringList{RunSequence::kOldArchiveKept + dest(),
                                                         kRule, RunSequence::kFailure, kRule};
    // The problem line sits just before the expected tail. For busy, the eight lines are header,
    // source, entry, problem and the four-line tail, so 8 - 4 - 1 = 3. For the others nothing
    // comes between the header and the problem, so it is at 1.
    const qsizetype problemAt = lines.size() - expected.size() - 1;
    QCOMPARE(problemAt, block == u"busy" ? 3 : 1);
    // Checked as a prefix, because the part after it is the system's reason, which varies.
    QVERIFY2(lines.at(problemAt).startsWith(problem.arg(m_out)), qPrintable(lines.at(problemAt)));
    QCOMPARE(lines.mid(problemAt + 1), expected);
    QCOMPARE(QFile::exists(m_dir->filePath("LOG_LAST.txt")), true);
    // Everything where it was, nothing half-moved.
    QCOMPARE(outFiles(), QStringList({"copia.1.zip", "copia.2.zip", "copia.zip"}));
    QCOMPARE(unzipEntry(dest(), "dados.txt"), QByteArray("execução 3"));
    QCOMPARE(unzipEntry(generation(1), "dados.txt"), QByteArray("execução 2"));
    // Generation 2 holds run 1's archive only when it was not replaced by the user's object.
    if (!usersFile)
        QCOMPARE(unzipEntry(generation(2), "dados.txt"), QByteArray("execução 1"));
    // The user's document is still there byte for byte.
    if (block == u"document")
        QCOMPARE(bytesOf(generation(2)), QByteArray("as contas do mês\n"));
}

void TestArchiveKeeping::verifiedArchiveEndsOk()
{
    // The verify key and its flag are set together.
    m_job.verify = m_job.hasVerify = true;
    const QString second = m_dir->filePath(QStringLiteral("vazio.txt"));
    // The temporary QFile is closed at the end of the statement, leaving an empty file.
    QFile(second).open(QIODevice::WriteOnly); // an empty entry verifies too
    m_job.files << second;
    m_job.fileCount = 2;
    RecordingView view;

    const RunSequence::Result result = run(QByteArray(300000, 'a'), view);

    QVERIFY(result.succeeded);
    // Each source path is followed by its entry name, then the verification line and the success
    // block.
    QCOMPARE(view.bodyLines(), QStringList({"Copiar Ficheiros> " + dest(), m_job.files.at(0),
                                            "dados.txt", m_job.files.at(1), "vazio.txt",
                                            "Verificar Ficheiro ZIP> " + dest() + " OK!", kRule,
                                            RunSequence::kArchiveSuccess, kRule}));
    // Progress: one step per entry, the percentages of the entry and the whole.
    QVERIFY(view.statusHistory.contains(QStringLiteral("Verificar: dados.txt-> 0%(0%)")));
    QVERIFY(view.statusHistory.contains(QStringLiteral("Verificar: dados.txt-> 100%(100%)")));
    QVERIFY(view.statusHistory.contains(QStringLiteral("Verificar: vazio.txt-> 100%(100%)")));
    // The maximum is the entry count, 2, and the last three values step 0, 1, 2: one step per
    // entry, starting from zero.
    QCOMPARE(view.progressMaximum, 2);
    QCOMPARE(view.progressValues.mid(view.progressValues.size() - 3), QList<int>({0, 1, 2}));
}

void TestArchiveKeeping::damagedArchiveEndsWithTheFailureBlock_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("flipAt"); // -1: cut the archive in half instead
    QTest::addColumn<QString>("problem");
    // Repetitive text deflates well, so flipping byte 2 of the compressed stream makes inflate
    // fail.
    const QByteArray text = "uma linha de texto que se repete\n" + QByteArray(5000, 'z');
    // A xorshift generator with a fixed seed fills the buffer with the same incompressible bytes
    // every run. A flip at byte 5000 then changes the content without breaking decompression, and
    // only the CRC-32 catches it.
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
    // Cutting the file in half removes the central directory at its end, so the archive cannot be
    // read at all.
    QTest::newRow("archive cut short")
        << text << -1 << "Ficheiro ZIP: não é um arquivo ZIP legível";
}

void TestArchiveKeeping::damagedArchiveEndsWithTheFailureBlock()
{
    QFETCH(QByteArray, content);
    QFETCH(int, flipAt);
    QFETCH(QString, problem);
    RecordingView first;
    // A first run without verification leaves an old archive to be kept.
    QVERIFY(run("execução antiga", first).succeeded);
    const QByteArray old = bytesOf(dest());
    m_job.verify = m_job.hasVerify = true;
    QString seen;
    // The hook gets the path of the archive about to be read back and damages it between the write
    // and the check.
    setBeforeArchiveVerification([&](const QString &archive) {
        seen = archive;
        if (flipAt >= 0) {
            damageFirstEntry(archive, flipAt);
        } else {
            QFile f(archive);
            // A QVERIFY failure here returns only from the lambda.
            QVERIFY(f.resize(f.size() / 2));
        }
    });
    RecordingView view;

    const RunSequence::Result result = run(content, view);

    // The new archive is read back before it takes the old one's place.
    QVERIFY2(seen.startsWith(dest() + ".copias-incompleto-"), qPrintable(seen));
    QVERIFY(!result.succeeded);
    QVERIFY(result.closeProgram);
    const QStringList lines = view.bodyLines();
    // Nine lines: header, source, entry, the Erro! line, the problem and the four-line tail.
    QCOMPARE(lines.size(), 9);
    QCOMPARE(lines.at(3), "Verificar Ficheiro ZIP> " + dest() + " Erro!");
    QVERIFY2(lines.at(4).startsWith(problem), qPrintable(lines.at(4)));
    QCOMPARE(lines.mid(5), QStringList({RunSequence::kOldArchiveKept + dest(), kRule,
                                        RunSequence::kFailure, kRule}));
    // The problem line is also in LOG_LAST.txt. value_or gives an empty string when the log cannot
    // be read, so contains fails.
    QVERIFY(
        TextFile::read(m_dir->filePath("LOG_LAST.txt")).value_or(QString()).contains(lines.at(4)));
    // The damaged archive is gone; last night's is there, byte for byte.
    QCOMPARE(outFiles(), QStringList{"copia.zip"});
    QCOMPARE(bytesOf(dest()), old);
    QCOMPARE(unzipEntry(dest(), "dados.txt"), QByteArray("execução antiga"));
}

void TestArchiveKeeping::withoutTheKeyNothingIsReadBack()
{
    bool asked = false;
    // The hook only records whether it was called; verify is left unset.
    setBeforeArchiveVerification([&](const QString &) { asked = true; });
    RecordingView view;

    QVERIFY(run("x", view).succeeded);

    QVERIFY(!asked);
    // No verification line appears between the entries and the success block.
    QCOMPARE(view.bodyLines(),
             QStringList({"Copiar Ficheiros> " + dest(), m_job.files.at(0), "dados.txt", kRule,
                          RunSequence::kArchiveSuccess, kRule}));
}

// The disk needs room for both archives: when it has none, the run fails and
// the old archive stays as it was.
void TestArchiveKeeping::fullDiskKeepsTheOldArchive()
{
    // A 256k scratch mount over m_out, so the old archive and the new one must share that space.
    ScratchMount mount(m_out, QStringLiteral("256k"));
    if (!mount.ok())
        QSKIP(qPrintable(QStringLiteral("needs a tmpfs: ") + mount.error()));
    RecordingView first;
    QVERIFY(run("execução antiga", first).succeeded);
    const QByteArray old = bytesOf(dest());
    // 400 KiB of xorshift noise does not compress enough to fit next to the old archive.
    QByteArray noise(400 * 1024, Qt::Uninitialized);
    quint32 x = 88172645u;
    for (char &c : noise) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        c = char(x);
    }
    RecordingView view;

    const RunSequence::Result result = run(noise, view);

    QVERIFY(!result.succeeded);
    const QStringList lines = view.bodyLines();
    // The line the run printed must be the DiskFull message with an empty detail.
    QVERIFY2(lines.contains(RunSequence::zipErrorMessage(ZipArchiver::DiskFull, QString())),
             qPrintable(view.screen));
    QCOMPARE(lines.mid(lines.size() - 4), QStringList({RunSequence::kOldArchiveKept + dest(), kRule,
                                                       RunSequence::kFailure, kRule}));
    QCOMPARE(outFiles(), QStringList{"copia.zip"});
    QCOMPARE(bytesOf(dest()), old);
    // The kept archive must still read back whole, not only match its old bytes.
    QVERIFY(ArchiveReader::readsBack(dest()));
}

// Only this destination's own leftovers are removed: another destination's, or
// a user's file that only looks alike, stay.
void TestArchiveKeeping::leftoversOfAKilledRunGo()
{
    // Names of this destination followed by the incomplete marker and a six-character suffix; the
    // run removes these.
    const QStringList leftovers{"copia.zip.copias-incompleto-Ab3dE9",
                                "copia.zip.copias-incompleto-000000"};
    // A three-character suffix, another destination's name and an extra extension; all three must
    // stay.
    const QStringList others{"copia.zip.copias-incompleto-abc",
                             "outra.zip.copias-incompleto-Ab3dE9",
                             "copia.zip.copias-incompleto-Ab3dE9.txt"};
    for (const QString &name : leftovers + others) {
        QFile f(m_out + u'/' + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // All six files get the same bytes, so only their names separate the removed from the
        // kept.
        f.write("PK\x03\x04 meio arquivo");
    }
    RecordingView view;
    QVERIFY(run("x", view).succeeded);
    QStringList expected = others;
    expected << "copia.zip";
    // Sorted to match the name order of outFiles.
    expected.sort();
    QCOMPARE(outFiles(), expected);
    QVERIFY(ArchiveReader::readsBack(dest()));
}

// The new archive takes the replaced one's mode, group and owner, unless another
// user could have put that one there: a file planted in a folder that others
// can write to must not open tonight's archive to its owner.
void TestArchiveKeeping::replacedArchiveGivesItsModeWhenTrusted_data()
{
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<uint>("oldOwner");
    QTest::addColumn<int>("newMode");
    QTest::addColumn<uint>("newOwner");
    // A root-owned archive in a 0755 folder passes on its mode 0640 and its owner.
    QTest::newRow("root's archive") << 0755 << 0u << 0640 << 0u;
    // uid 65534's archive in root's 0755 folder is trusted, so its owner and mode pass on.
    QTest::newRow("a user's archive in root's folder") << 0755 << 65534u << 0640 << 65534u;
    // In a world-writable sticky folder the old archive is not trusted. The new one is 0600, owned
    // by the running user, root.
    QTest::newRow("a user's archive in a shared folder") << 01777 << 65534u << 0600 << 0u;
}

void TestArchiveKeeping::replacedArchiveGivesItsModeWhenTrusted()
{
    // chown to another user needs root, so the test is skipped otherwise.
    if (::geteuid() != 0)
        QSKIP("owners are given by root only");
    QFETCH(int, folderMode);
    QFETCH(uint, oldOwner);
    QFETCH(int, newMode);
    QFETCH(uint, newOwner);
    RecordingView first;
    QVERIFY(run("ontem", first).succeeded);
    const QByteArray old = QFile::encodeName(dest());
    QCOMPARE(::chmod(QFile::encodeName(m_out).constData(), mode_t(folderMode)), 0);
    // Every row gives the old archive group 65534.
    QCOMPARE(::chown(old.constData(), oldOwner, 65534), 0);
    QCOMPARE(::chmod(old.constData(), 0640), 0);
    RecordingView view;

    QVERIFY(run("hoje", view).succeeded);

    struct stat buffer = {};
    QCOMPARE(::stat(old.constData(), &buffer), 0);
    QCOMPARE(int(buffer.st_mode & 07777), newMode);
    QCOMPARE(uint(buffer.st_uid), newOwner);
    // The group is 0 only in the untrusted row; otherwise the old archive's group 65534 passes on.
    QCOMPARE(uint(buffer.st_gid), newOwner == 0 && newMode == 0600 ? 0u : 65534u);
    QCOMPARE(unzipEntry(dest(), "dados.txt"), QByteArray("hoje"));
}

// A link at the destination is replaced by the archive; what it leads to is
// neither written nor created.
void TestArchiveKeeping::linkAtTheDestinationIsReplaced_data()
{
    QTest::addColumn<bool>("targetThere");
    QTest::addColumn<int>("keep");
    // The link points at nothing.
    QTest::newRow("dangling link") << false << 1;
    QTest::newRow("link to an old archive") << true << 1;
    QTest::newRow("link to an old archive, three kept") << true << 3;
}

void TestArchiveKeeping::linkAtTheDestinationIsReplaced()
{
    QFETCH(bool, targetThere);
    QFETCH(int, keep);
    m_job.keepArchives = keep;
    const QString target = m_dir->filePath(QStringLiteral("alvo.zip"));
    if (targetThere)
        makeZip(target, {"antigo.txt"});
    const QByteArray before = bytesOf(target);
    // Makes the destination a symbolic link to target.
    QVERIFY(QFile::link(target, dest()));
    RecordingView view;

    QVERIFY2(run("novo", view).succeeded, qPrintable(view.screen));

    const QFileInfo info(dest());
    // After the run the destination is a regular file, not the link.
    QVERIFY(!info.isSymLink());
    QVERIFY(info.isFile());
    QCOMPARE(unzipEntry(dest(), "dados.txt"), QByteArray("novo"));
    QVERIFY(ArchiveReader::readsBack(dest()));
    QCOMPARE(QFileInfo::exists(target), targetThere);
    QCOMPARE(bytesOf(target), before);
    if (keep > 1) {
        // The older generation is the link itself, moved as a link.
        QVERIFY(QFileInfo(generation(1)).isSymLink());
        // The moved link still points at the same target.
        QCOMPARE(QFileInfo(generation(1)).symLinkTarget(), target);
    }
}

// Office documents, OpenDocument files and Java archives are ZIP files too, and
// none of them is an archive of this program's.
void TestArchiveKeeping::containerAtTheDestinationIsLeftAlone_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::newRow(".docx") << QStringList{"[Content_Types].xml", "_rels/.rels",
                                          "word/document.xml"};
    QTest::newRow(".xlsx") << QStringList{"_rels/.rels", "xl/workbook.xml", "[Content_Types].xml"};
    QTest::newRow(".odt") << QStringList{"mimetype", "content.xml", "META-INF/manifest.xml"};
    QTest::newRow(".jar") << QStringList{"META-INF/MANIFEST.MF", "a/B.class"};
}

void TestArchiveKeeping::containerAtTheDestinationIsLeftAlone()
{
    QFETCH(QStringList, entries);
    // A ZIP file the program did not make, with the given entries, sits at the destination.
    makeZip(dest(), entries);
    const QByteArray document = bytesOf(dest());
    RecordingView view;

    QVERIFY(!run("x", view).succeeded);

    // No source lines appear: the run stops before archiving, at the "not an archive" line.
    QCOMPARE(view.bodyLines(),
             QStringList({"Copiar Ficheiros> " + dest(), RunSequence::kNotAnArchive + dest(), kRule,
                          RunSequence::kFailure, kRule}));
    QCOMPARE(outFiles(), QStringList{"copia.zip"});
    // The document is left byte for byte.
    QCOMPARE(bytesOf(dest()), document);
}

// A destination that is one of the files to archive is refused before
// anything at it is touched.
void TestArchiveKeeping::destinationAmongTheSources_data()
{
    QTest::addColumn<QString>("destination"); // relative to the temporary folder
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("there");
    QTest::newRow("the same document") << "out/contas.docx"
                                       << "out/contas.docx" << true;
    // A path with "./" in it names the same file.
    QTest::newRow("another spelling") << "out/./contas.docx"
                                      << "out/contas.docx" << true;
    // A hard link in another folder is the same file under another path, so the check cannot rest
    // on the path alone.
    QTest::newRow("a hard link") << "out/contas.docx"
                                 << "outra/contas.docx" << true;
    // *.DOCX selects contas.docx, so the wildcard matches whatever the case.
    QTest::newRow("a wildcard that selects it") << "out/contas.docx"
                                                << "out/*.DOCX" << true;
    // The destination does not exist yet, but the wildcard would select it.
    QTest::newRow("not there yet, named by a wildcard") << "out/copia.zip"
                                                        << "out/*.zip" << false;
}

void TestArchiveKeeping::destinationAmongTheSources()
{
    QFETCH(QString, destination);
    QFETCH(QString, entry);
    QFETCH(bool, there);
    const QString document = m_out + QStringLiteral("/contas.docx");
    makeZip(document, {"[Content_Types].xml", "word/document.xml"});
    const QByteArray content = bytesOf(document);
    if (entry.startsWith(u"outra/")) {
        QVERIFY(QDir().mkpath(m_dir->filePath("outra")));
        // ::link makes the hard link; QFile::link would make a symbolic one.
        QVERIFY(::link(QFile::encodeName(document).constData(),
                       QFile::encodeName(m_dir->filePath(entry)).constData()) == 0);
    }
    // Entry and destination are both relative to the temporary folder.
    m_job.files = {m_dir->filePath(entry)};
    m_job.destination = m_dir->filePath(destination);
    QCOMPARE(QFileInfo::exists(m_job.destination), there);
    RecordingView view;

    // A null content leaves the files on disk as they are.
    QVERIFY(!run(QByteArray(), view).succeeded);

    const QStringList lines = view.bodyLines();
    // Five lines: header, the refusal, rule, failure, rule.
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines.at(1), QStringLiteral("O ficheiro de destino %1 é um dos ficheiros a copiar "
                                         "(%2): ficou como estava")
                              .arg(m_job.destination, m_job.files.first()));
    QCOMPARE(lines.mid(2), QStringList({kRule, RunSequence::kFailure, kRule}));
    QCOMPARE(bytesOf(document), content);
    QCOMPARE(QFileInfo::exists(m_job.destination), there);
    // The folder holds only the document: nothing was created at the destination.
    QCOMPARE(outFiles(), QStringList{"contas.docx"});
}

QTEST_GUILESS_MAIN(TestArchiveKeeping)
#include "tst_archivekeeping.moc"
