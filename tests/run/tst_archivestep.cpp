// The archive step at its edges, run unattended with the real archiver: a file
// that cannot be archived costs that file only, a full disk says what it left
// out, and names that readers would take for paths are stored so that none does.
// Archives are read back with readers that share nothing with the archiver.
#include "ArchiveReader.h"
#include "FaultyMount.h"
#include "Job.h"
#include "ProgramFolder.h"
#include "RecordingView.h"
#include "RunLog.h"
#include "RunSequence.h"
#include "ScratchMount.h"
#include "TestFiles.h"
#include "ZipArchiver.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kRule(30, u'=');
const QString kFailure = QStringLiteral("»»   PROCESSO COM FALHAS    ««");
const QString kSuccess = QStringLiteral("»» CONCLUÍDA COM SUCESSO    ««");

QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(size);
    for (char &byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

// Keeps appending to a file until it goes away: a live log file.
class Writer
{
public:
    explicit Writer(const QString &path)
    {
        m_process.start(QStringLiteral("/bin/sh"),
                        {QStringLiteral("-c"),
                         QStringLiteral("while :; do echo linha >> \"$0\"; done"), path});
        m_process.waitForStarted();
    }
    ~Writer()
    {
        m_process.kill();
        m_process.waitForFinished();
    }

private:
    QProcess m_process;
};

} // namespace

class TestArchiveStep : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();

    void badFileCostsThatFileOnly_data();
    void badFileCostsThatFileOnly();
    void leftOutFilesOneLineEach();
    void fullDiskNamesWhatWasLeftOut();
    void namesEveryReaderTakes();

private:
    // `onError`: called on each error event, while the archive it ended is whole.
    RunSequence::Result run(const QStringList &files, RecordingView &view,
                            const std::function<void(ZipArchiver &, int)> &onError = {})
    {
        m_job.files = files;
        m_job.fileCount = int(files.size());
        RunLog log(view);
        ZipArchiver zipador;
        if (onError)
            connect(&zipador, &ZipArchiver::ZipError, this,
                    [&](int code, const QString &) { onError(zipador, code); });
        RunSequence sequence(m_job, log, view, zipador, RunSequence::Mode::Unattended);
        return sequence.RunJob();
    }
    QString makeFile(const QString &relative, const QByteArray &content)
    {
        return writeTestFile(m_dir->path(), relative, content);
    }
    static QStringList lines(const RecordingView &view)
    {
        return view.screen.split(QStringLiteral("\r\n"));
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    Job m_job;
};

void TestArchiveStep::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    ProgramFolder::setPath(m_dir->path());
    m_job = Job();
    m_job.title = QStringLiteral("x");
    m_job.hasFiles = true;
    m_job.destination = m_dir->filePath(QStringLiteral("out/copia.zip"));
    m_job.hasDestination = true;
    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("out"))));
}

void TestArchiveStep::badFileCostsThatFileOnly_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("changed while read (a writer)") << "changing";
    QTest::newRow("read error (EIO)") << "unreadable";
}

// The first of two F= lines names a bad file: the second line still runs, its
// file is in the archive, the bad one is named, and the run fails.
void TestArchiveStep::badFileCostsThatFileOnly()
{
    QFETCH(QString, fault);
    const QString after = makeFile(QStringLiteral("depois/depois.txt"), "depois\n");
    std::unique_ptr<Writer> writer;
    std::unique_ptr<FaultyMount> mount;
    QString bad;
    int code = 0;
    QString reason;
    if (fault == QLatin1String("changing")) {
        bad = makeFile(QStringLiteral("dados/registo.log"), randomBytes(8 * 1024 * 1024));
        writer = std::make_unique<Writer>(bad);
        code = ZipArchiver::SourceChanged;
        reason = QStringLiteral("O ficheiro %1 foi alterado durante a cópia").arg(bad);
    } else {
        mount = std::make_unique<FaultyMount>(m_dir->filePath(QStringLiteral("falhas")),
                                              4 * 1024 * 1024, 1024 * 1024);
        if (!mount->skipReason().isEmpty())
            QSKIP(qPrintable(mount->skipReason()));
        QVERIFY2(mount->ok(), qPrintable(mount->error()));
        bad = mount->path(QStringLiteral("dados/b-falha.bin"));
        code = ZipArchiver::CannotReadSource;
        reason = QStringLiteral("Não foi possível ler o ficheiro %1: ").arg(bad);
    }

    RecordingView view;
    const RunSequence::Result result = run({bad, after}, view);
    writer.reset();

    QVERIFY(!result.succeeded); // exit status 1
    QVERIFY(result.closeProgram);
    const QStringList shown = lines(view);
    const qsizetype error = shown.indexOf(QStringLiteral("Falha ao criar ficheiro ZIP."));
    QVERIFY2(error > 0, qPrintable(view.screen));
    QVERIFY2(shown.at(error + 1).startsWith(QStringLiteral("[%1]-[%2").arg(code).arg(reason)),
             qPrintable(shown.at(error + 1)));
    // The next F= line ran after the error.
    QVERIFY2(shown.indexOf(after) > error, qPrintable(view.screen));
    QCOMPARE(shown.mid(shown.size() - 4), (QStringList{kRule, kFailure, kRule, QString()}));

    QByteArray output;
    QVERIFY2(ArchiveReader::testedOk(m_job.destination, &output), output.constData());
    QStringList expected{QStringLiteral("depois.txt")};
    if (code == ZipArchiver::SourceChanged)
        expected.prepend(QStringLiteral("registo.log")); // kept as read
    QCOMPARE(ArchiveReader::names(m_job.destination), expected);
    QCOMPARE(ArchiveReader::content(m_job.destination, QStringLiteral("depois.txt")),
             QByteArray("depois\n"));
}

// A destination that fills up part-way through 3,000 files: the run screen
// counts the files left out and names the first twenty; the archive the archiver
// leaves keeps the others and reads back whole (it is not put at the destination,
// where the old archive, none here, stays).
// A file left out is named on one line, whatever bytes its name holds: a name
// with a line break cannot end that line nor forge a banner after it.
void TestArchiveStep::leftOutFilesOneLineEach()
{
    const QString folder = m_dir->filePath(QStringLiteral("dados"));
    QVERIFY(QDir().mkpath(folder));
    const QString forged = folder + QStringLiteral("/a\r\n") + kSuccess;
    QCOMPARE(::mkfifo(QFile::encodeName(forged).constData(), 0600), 0);
    const QString other = makeFile(QStringLiteral("dados/c.txt"), "c");
    RecordingView view;

    QVERIFY2(!run({forged, other}, view).succeeded, qPrintable(view.screen));

    const QStringList shown = lines(view);
    const QString escaped = folder + QStringLiteral("/a\\r\\n") + kSuccess;
    QCOMPARE(std::count_if(shown.begin(), shown.end(),
                           [&](const QString &line) {
                               return line.contains(escaped) &&
                                      line.contains(QStringLiteral("não é um ficheiro normal"));
                           }),
             1);
    QCOMPARE(shown.count(kSuccess), 0);
    QCOMPARE(shown.mid(shown.size() - 4), (QStringList{kRule, kFailure, kRule, QString()}));
    QCOMPARE(ArchiveReader::names(m_job.destination), QStringList{QStringLiteral("c.txt")});
}

void TestArchiveStep::fullDiskNamesWhatWasLeftOut()
{
    constexpr int kFiles = 3000;
    QStringList names;
    for (int i = 0; i < kFiles; ++i) {
        names << QStringLiteral("f%1.bin").arg(i, 4, 10, QLatin1Char('0'));
        makeFile(QStringLiteral("dados/") + names.last(), randomBytes(600 + i % 7));
    }
    ScratchMount mount(m_dir->filePath(QStringLiteral("cheio")), QStringLiteral("1m"));
    if (!mount.ok())
        QSKIP(qPrintable(mount.error()));
    m_job.destination = mount.folder() + QStringLiteral("/copia.zip");

    const QString left = m_dir->filePath(QStringLiteral("deixado.zip"));
    const auto keepWhatWasLeft = [&](ZipArchiver &zipador, int code) {
        if (code == ZipArchiver::DiskFull)
            QFile::copy(zipador.archiveFile(), left);
    };
    RecordingView view;
    const RunSequence::Result result =
        run({m_dir->filePath(QStringLiteral("dados/*"))}, view, keepWhatWasLeft);

    QVERIFY(!result.succeeded);
    QVERIFY(!QFile::exists(m_job.destination));
    const QStringList shown = lines(view);
    const qsizetype message =
        shown.indexOf(QStringLiteral("Disco de Disco sem espaço para o ficheiro ZIP"));
    QVERIFY2(message > 0, qPrintable(view.screen.right(3000)));
    // The system's reason, then the count, then the names.
    // (the archive is written beside the destination until it is whole)
    QVERIFY2(shown.at(message + 1).startsWith(QStringLiteral("Sem espaço em disco para %1")
                                                  .arg(m_job.destination)),
             qPrintable(shown.at(message + 1)));
    static const QRegularExpression count(
        QStringLiteral("^Ficaram por copiar (\\d+) dos 3000 ficheiros selecionados\\.$"));
    const QRegularExpressionMatch match = count.match(shown.at(message + 2));
    QVERIFY2(match.hasMatch(), qPrintable(shown.at(message + 2)));
    const int leftOut = match.captured(1).toInt();
    QVERIFY2(leftOut > 20 && leftOut < kFiles, qPrintable(shown.at(message + 2)));

    const QStringList stored = ArchiveReader::names(left);
    QCOMPARE(stored.size(), kFiles - leftOut);
    QCOMPARE(stored, names.mid(0, kFiles - leftOut));
    QStringList firstLeftOut;
    for (const QString &name : names.mid(kFiles - leftOut, 20))
        firstLeftOut << m_dir->filePath(QStringLiteral("dados/") + name);
    QCOMPARE(shown.mid(message + 3, 20), firstLeftOut);
    QCOMPARE(shown.at(message + 23), QStringLiteral("e mais %1 ficheiros.").arg(leftOut - 20));
    QCOMPARE(shown.mid(shown.size() - 4), (QStringList{kRule, kFailure, kRule, QString()}));

    QByteArray output;
    QVERIFY2(ArchiveReader::testedOk(left, &output), output.right(2000).constData());
    QCOMPARE(ArchiveReader::entries(left).size(), kFiles - leftOut);
}

// Names with control bytes, "\" and a drive letter: stored so that libzip, unzip,
// 7-Zip, bsdtar and Python's zipfile all read the archive, and none extracts a
// file outside its folder; each renamed file is named on the run screen, and the
// run succeeds.
void TestArchiveStep::namesEveryReaderTakes()
{
    const QList<QPair<QByteArray, QByteArray>> files = {
        {"..\\..\\fora.txt", ".._.._fora.txt"},
        {"C:unidade.txt", "C_unidade.txt"},
        {"a\\b.txt", "a_b.txt"},
        {"esc\x1b.txt", "esc\x1b.txt"},
        {"um\x01.txt", "um\x01.txt"},
    };
    const QByteArray folder = QFile::encodeName(m_dir->filePath(QStringLiteral("dados"))) + '/';
    QVERIFY(QDir().mkpath(QFile::decodeName(folder)));
    for (const auto &[name, stored] : files) {
        QFile f(QFile::decodeName(folder + name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("conteúdo de " + name);
    }

    RecordingView view;
    const RunSequence::Result result = run({m_dir->filePath(QStringLiteral("dados/*"))}, view);

    QVERIFY2(result.succeeded, qPrintable(view.screen));
    const QStringList shown = lines(view);
    for (const auto &[name, stored] : files) {
        const QString notice = QStringLiteral("O ficheiro %1 ficou no arquivo com o nome %2")
                                   .arg(QFile::decodeName(folder + name), QString::fromUtf8(stored));
        QCOMPARE(shown.contains(notice), name != stored);
    }
    QCOMPARE(shown.mid(shown.size() - 4), (QStringList{kRule, kSuccess, kRule, QString()}));

    // Python's zipfile: the stored names, plain ASCII, none flagged as UTF-8.
    QList<ArchiveReader::RawEntry> wanted;
    for (const auto &[name, stored] : files)
        wanted.append({stored, false,
                       QCryptographicHash::hash("conteúdo de " + name, QCryptographicHash::Sha1)
                           .toHex()});
    std::sort(wanted.begin(), wanted.end(),
              [](const auto &a, const auto &b) { return a.name.toLower() < b.name.toLower(); });
    QList<ArchiveReader::RawEntry> entries = ArchiveReader::rawEntries(m_job.destination);
    std::sort(entries.begin(), entries.end(),
              [](const auto &a, const auto &b) { return a.name.toLower() < b.name.toLower(); });
    QCOMPARE(entries, wanted);

    const QString archive = m_job.destination;
    // libzip opens it and checks every entry's CRC.
    const ArchiveReader::Result zipcmp = ArchiveReader::run(
        QStringLiteral("zipcmp"), {QStringLiteral("-t"), archive, archive});
    QVERIFY2(zipcmp.exitCode == 0, (zipcmp.out + zipcmp.err).constData());
    const ArchiveReader::Result sevenZip =
        ArchiveReader::run(QStringLiteral("7z"), {QStringLiteral("t"), archive});
    QVERIFY2(sevenZip.exitCode == 0, (sevenZip.out + sevenZip.err).constData());

    // Each extracts into a folder two levels down: nothing may land outside it.
    struct Extractor
    {
        QString program;
        QStringList arguments; // %1: the archive, %2: the folder
    };
    const QList<Extractor> extractors = {
        {QStringLiteral("bsdtar"), {"-xf", "%1", "-C", "%2"}},
        {QStringLiteral("unzip"), {"-q", "%1", "-d", "%2"}},
        {QStringLiteral("7z"), {"x", "-y", "-o%2", "%1"}},
        {QStringLiteral("python3"),
         {"-c", "import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])", "%1",
          "%2"}},
    };
    for (const Extractor &extractor : extractors) {
        QTemporaryDir sandbox;
        const QString inside = sandbox.filePath(QStringLiteral("um/dois"));
        QVERIFY(QDir().mkpath(inside));
        QStringList arguments;
        for (const QString &argument : extractor.arguments)
            arguments << QString(argument).replace(QStringLiteral("%1"), archive).replace(
                QStringLiteral("%2"), inside);
        const ArchiveReader::Result r = ArchiveReader::run(extractor.program, arguments);
        QVERIFY2(r.exitCode == 0,
                 qPrintable(extractor.program + u' ' + QString::fromUtf8(r.out + r.err)));
        QStringList extracted = QDir(inside).entryList(QDir::Files | QDir::Dirs |
                                                       QDir::NoDotAndDotDot | QDir::Hidden);
        QCOMPARE(extracted.size(), files.size());
        // Nothing beside or above the folder.
        QCOMPARE(QDir(sandbox.filePath(QStringLiteral("um")))
                     .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QStringLiteral("dois")});
        QCOMPARE(QDir(sandbox.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot |
                                                QDir::Hidden),
                 QStringList{QStringLiteral("um")});
    }
}

QTEST_GUILESS_MAIN(TestArchiveStep)
#include "tst_archivestep.moc"
