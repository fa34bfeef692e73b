/*
 * Runs the ZIP archiver end to end. Each test builds files in a temporary folder, runs one or more
 * add commands that set the archive, source folder and name and then call AddFiles, and checks
 * through ArchiveReader that the archive tests whole and holds the expected names, bytes, flags
 * and dates. EventLog keeps each command's start, progress, error and end events in the order they
 * came, and flags any event delivered off the main thread, which cleanup then fails. Some tests
 * react to a file's first progress event to change, swap or stop things while the command runs,
 * and Watchdog ends the program if such a command never returns. The last test drives ZipWriter
 * directly.
 */
#include "ArchiveReader.h"
#include "BlockDeflater.h"
#include "RandomBytes.h"
#include "ScratchMount.h"
#include "SourceFiles.h"
#include "StopRequest.h"
#include "TestFiles.h"
#include "ZipArchiver.h"
#include "ZipWriter.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>

#include <libdeflate.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <zlib.h>

namespace {

// Unlike the block tests' textBytes, this one takes no seed: the same size always gives the same
// text, and any shorter result is a prefix of a longer one.
QByteArray textBytes(qsizetype size)
{
    QByteArray bytes;
    for (int line = 0; bytes.size() < size; ++line)
        bytes += "Registo " + QByteArray::number(line) + ";cliente;Vendas;" +
                 QByteArray::number(line * 37 % 1000) + ";Lisboa\r\n";
    bytes.truncate(size);
    return bytes;
}

QByteArray sha1(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex();
}

// Ends the test program when what it watches has not ended within `seconds`: a
// hang fails the test instead of holding it for ever.
class Watchdog
{
public:
    // The thread waits up to `seconds` for m_over. If the time runs out, qFatal ends the whole
    // test program, so the watched span runs from construction to destruction. m_thread is
    // declared last, so the mutex, condition and flag it uses are built before it starts.
    explicit Watchdog(const char *what, int seconds = 20)
        : m_thread([this, what, seconds] {
              std::unique_lock lock(m_mutex);
              if (!m_ended.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_over; }))
                  qFatal("%s did not end within %d seconds", what, seconds);
          })
    {
    }
    ~Watchdog()
    {
        {
            // The flag is set under the mutex, so the waiting thread cannot check the predicate,
            // miss the change, and then sleep through the notify.
            const std::lock_guard lock(m_mutex);
            m_over = true;
        }
        m_ended.notify_all();
        // Joining here means the watchdog thread never outlives the members it reads.
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_over = false;
    std::thread m_thread;
};

// One add command's events, in the order they came.
struct EventLog
{
    // The connections have no context object, so each lambda runs in whichever thread emits the
    // signal; note() relies on this to see signals sent from worker threads.
    explicit EventLog(ZipArchiver &archiver)
    {
        QObject::connect(&archiver, &ZipArchiver::ZipStart,
                         [this] { note(QStringLiteral("start")); });
        QObject::connect(&archiver, &ZipArchiver::ZipEnd, [this] { note(QStringLiteral("end")); });
        QObject::connect(&archiver, &ZipArchiver::ZipError, [this](int code, const QString &text) {
            note(QStringLiteral("error %1").arg(code));
            errorTexts << text;
        });
        QObject::connect(&archiver, &ZipArchiver::ZipProgress,
                         [this](const QString &name, double file, double total, bool newFile) {
                             note(QStringLiteral("progress"));
                             progress.append({name, file, total, newFile});
                         });
    }
    void note(const QString &event)
    {
        events << event;
        // Set when any event arrives off the application's main thread. cleanup fails the test on
        // it, and clear() leaves it as it is, so such a delivery in any command of the test is
        // caught.
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            offThread = true;
    }
    void clear()
    {
        events.clear();
        errorTexts.clear();
        progress.clear();
    }
    // One ZipProgress event: the file's name as shown, the file's and the command's progress, and
    // whether this is the file's first event.
    struct Progress
    {
        QString name;
        double file;
        double total;
        bool newFile;
    };
    QStringList events;
    QStringList errorTexts;
    QList<Progress> progress;
    bool offThread = false;
};

} // namespace

class TestZipArchiver : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void entriesReadBackByOtherReaders();
    void commandsAppendWithoutRecopying();
    void existingArchive_data();
    void existingArchive();
    void wildcards_data();
    void wildcards();
    void sameNameTwice();
    void sameNameReplacesWhenNotKeeping();
    void errors_data();
    void errors();
    void unreadableSourceKeepsEarlierEntries_data();
    void unreadableSourceKeepsEarlierEntries();
    void readOnlyDestination();
    void diskFull();
    void eventsOfACommand();
    void blockBoundaries_data();
    void blockBoundaries();
    void manyFilesKeepTheirOrder();
    void pathsWithoutRoot_data();
    void pathsWithoutRoot();
    void onlyRegularFilesListed();
    void nonRegularNamedExactly_data();
    void nonRegularNamedExactly();
    void replacedByFifoAfterListing();
    void namesWithAnyByte_data();
    void namesWithAnyByte();
    void linkAndTargetAreTwoEntries();
    void linksOfOtherUsersForRoot_data();
    void linksOfOtherUsersForRoot();
    void archiveIsPrivateAndNeverReachedByALink_data();
    void archiveIsPrivateAndNeverReachedByALink();
    void changedWhileRead_data();
    void changedWhileRead();
    void stopRequest_data();
    void stopRequest();
    void wholePathTakenIsReported();
    void writerGivesUpAnEntry();

private:
    // The content is written under the test's folder; the path returned is used later in expected
    // error texts.
    QString makeFile(const QString &relative, const QByteArray &content)
    {
        return writeTestFile(m_dir->path(), relative, content);
    }
    // A file whose name is any bytes.
    QByteArray makeRawFile(const QByteArray &relative, const QByteArray &content)
    {
        // Only the folder is encoded from text; `relative` goes to open() unchanged, so a name may
        // hold bytes that are not UTF-8, such as a newline.
        const QByteArray path = QFile::encodeName(m_dir->path()) + '/' + relative;
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ::write(fd, content.constData(), size_t(content.size())) != content.size())
            qFatal("cannot write %s", path.constData());
        ::close(fd);
        return path;
    }
    // Mostly holes: large and quick to make and to read.
    QString makeSparse(const QString &relative, qint64 size)
    {
        // Resizing an empty file makes a file of holes that read as zeros. It takes no disk space
        // and is quick to read, yet it is as large as asked.
        const QString path = makeFile(relative, QByteArray());
        if (!QFile::resize(path, size))
            qFatal("cannot resize %s", qPrintable(path));
        return path;
    }
    // Well past what the archiver reads ahead of what it writes (a few blocks for
    // each worker), so that a file this large is still being read when its first
    // progress event comes.
    static qint64 beyondReadAhead()
    {
        return BlockDeflater::kBlockSize * (8 * BlockDeflater::defaultWorkers() + 8);
    }
    static bool makeSocket(const QString &path)
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        // sun_path needs room for the closing zero byte, hence >=. The zeroed address supplies
        // that byte after the memcpy.
        if (fd < 0 || size_t(name.size()) >= sizeof address.sun_path)
            return false;
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        // Binding creates the socket file, and it stays after close(), which is all the tests
        // need: a name in the folder that is a socket.
        const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        ::close(fd); // the socket file stays
        return bound;
    }
    // Adds folder + name to `archive` with the program's settings.
    void add(const QString &archive, const QString &folder, const QString &name)
    {
        // The archive, append and keep settings are set only when the archive path changes. Later
        // adds to the same archive keep whatever was set last, including settings a test made
        // directly on m_archiver.
        if (m_archiver->archiveFile() != archive) {
            m_archiver->setArchiveFile(archive);
            m_archiver->setAppendToArchive(true);
            m_archiver->setKeepExistingEntries(true);
        }
        m_archiver->setSourceFolder(folder);
        m_archiver->setSourceName(name);
        m_archiver->AddFiles();
    }
    QString archivePath() const { return m_dir->filePath(QStringLiteral("copia.zip")); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ZipArchiver> m_archiver;
    std::unique_ptr<EventLog> m_log;
};

void TestZipArchiver::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_archiver = std::make_unique<ZipArchiver>();
    m_log = std::make_unique<EventLog>(*m_archiver);
}

void TestZipArchiver::cleanup()
{
    // Clears a stop request that stopRequest left pending, so it cannot interrupt the next test's
    // commands.
    StopRequest::reset();
    // Checked before the log is destroyed, since its flag is gone after the reset.
    QVERIFY(!m_log->offThread);
    m_log.reset();
    m_archiver.reset();
    m_dir.reset();
}

void TestZipArchiver::entriesReadBackByOtherReaders()
{
    const QByteArray text = textBytes(3 * 1024 * 1024 + 17);
    const QByteArray binary = randomBytes(300 * 1024, 7);
    const QString folder = m_dir->filePath(QStringLiteral("dados"));
    makeFile(QStringLiteral("dados/texto.txt"), text);
    makeFile(QStringLiteral("dados/vazio.dat"), QByteArray());
    makeFile(QStringLiteral("dados/binário ação.bin"), binary);
    // The time is set on all three files, with an even number of seconds, which the two-second DOS
    // time in ZIP entries holds exactly, so the date must come back unchanged.
    const QDateTime modified(QDate(2021, 3, 4), QTime(5, 6, 8));
    for (const QString name : {"texto.txt", "vazio.dat", "binário ação.bin"}) {
        QFile file(folder + u'/' + name);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }

    // One command per file: entries come back in command order, and the empty file still gets its
    // own entry.
    for (const QString name : {"texto.txt", "vazio.dat", "binário ação.bin"})
        add(archivePath(), folder, name);
    QVERIFY2(!m_log->events.join(u' ').contains(QStringLiteral("error")),
             qPrintable(m_log->errorTexts.join(u'\n')));

    QByteArray output;
    QVERIFY2(ArchiveReader::testedOk(archivePath(), &output), output.constData());
    QCOMPARE(ArchiveReader::names(archivePath()),
             QStringList({"texto.txt", "vazio.dat", "binário ação.bin"}));
    QCOMPARE(ArchiveReader::content(archivePath(), "texto.txt"), text);
    QCOMPARE(ArchiveReader::content(archivePath(), "vazio.dat"), QByteArray());
    QCOMPARE(ArchiveReader::content(archivePath(), "binário ação.bin"), binary);

    const QJsonArray entries = ArchiveReader::entries(archivePath());
    QCOMPARE(entries.size(), 3);
    for (const QJsonValue &value : entries) {
        const QJsonObject entry = value.toObject();
        const QString name = entry["name"].toString();
        // Every entry is deflated, the empty one included.
        QCOMPARE(entry["method"].toInt(), Z_DEFLATED);
        // Flagged as UTF-8 only when not plain ASCII, as Info-ZIP does.
        QCOMPARE(bool(entry["flags"].toInt() & 0x800), name == QStringLiteral("binário ação.bin"));
        QCOMPARE(entry["date"].toArray(), QJsonArray({2021, 3, 4, 5, 6, 8}));
        // 0170000 masks the Unix file-type bits of the stored mode, and 0100000 is the
        // regular-file type.
        QCOMPARE(entry["mode"].toInt() & 0170000, 0100000); // a regular file
    }

    // Level 6: the text packs as libdeflate packs it at that level, give or
    // take a little (the archive's entry is deflated in blocks).
    libdeflate_compressor *compressor = libdeflate_alloc_compressor(6);
    QByteArray packed(qsizetype(libdeflate_deflate_compress_bound(compressor, size_t(text.size()))),
                      Qt::Uninitialized);
    const double expected = double(libdeflate_deflate_compress(
        compressor, text.constData(), size_t(text.size()), packed.data(), size_t(packed.size())));
    libdeflate_free_compressor(compressor);
    QVERIFY(expected > 0);
    // Entry 0 is texto.txt, the only large text. Its compressed size must lie within 1% of
    // libdeflate's one-shot size at level 6.
    const double actual = entries.at(0).toObject()["csize"].toDouble();
    QVERIFY2(actual <= expected * 1.01 && actual >= expected * 0.99,
             qPrintable(QStringLiteral("%1 against %2").arg(actual).arg(expected)));
}

void TestZipArchiver::commandsAppendWithoutRecopying()
{
    const QString folder = m_dir->filePath(QStringLiteral("dados"));
    makeFile(QStringLiteral("dados/grande.bin"), randomBytes(2 * 1024 * 1024, 3));
    makeFile(QStringLiteral("dados/pequeno.txt"), "pequeno\n");

    add(archivePath(), folder, QStringLiteral("grande.bin"));
    const QJsonArray before = ArchiveReader::entries(archivePath());
    QCOMPARE(before.size(), 1);
    QFile archive(archivePath());
    QVERIFY(archive.open(QIODevice::ReadOnly));
    // Everything up to the directory: the first entry as written.
    const QByteArray firstEntry = archive.read(archive.size() - 22 - 46 - 9 - 10);
    archive.close();
    struct stat first
    {
    };
    QCOMPARE(::stat(QFile::encodeName(archivePath()).constData(), &first), 0);

    add(archivePath(), folder, QStringLiteral("pequeno.txt"));

    QVERIFY(ArchiveReader::testedOk(archivePath()));
    QCOMPARE(ArchiveReader::names(archivePath()), QStringList({"grande.bin", "pequeno.txt"}));
    struct stat second
    {
    };
    QCOMPARE(::stat(QFile::encodeName(archivePath()).constData(), &second), 0);
    // The same inode: the second command extended the existing file in place rather than writing a
    // new archive and renaming it over the old one.
    QCOMPARE(second.st_ino, first.st_ino); // the same file, added to
    QVERIFY(archive.open(QIODevice::ReadOnly));
    QCOMPARE(archive.read(firstEntry.size()), firstEntry);
    // The first entry still starts at offset 0, so nothing was put in front of it.
    QCOMPARE(ArchiveReader::entries(archivePath()).at(0).toObject()["offset"].toInt(), 0);
}

void TestZipArchiver::existingArchive_data()
{
    QTest::addColumn<bool>("append");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("added to") << true << QStringList({"velho.txt", "novo.txt"});
    QTest::newRow("replaced") << false << QStringList({"novo.txt"});
}

// Starts from an archive made by the zip tool, to show that an archive written by another program
// can be added to or replaced.
void TestZipArchiver::existingArchive()
{
    QFETCH(bool, append);
    QFETCH(QStringList, expected);
    makeFile(QStringLiteral("velho.txt"), "velho\n");
    makeFile(QStringLiteral("dados/novo.txt"), "novo\n");
    // An archive made by Info-ZIP.
    const auto made = ArchiveReader::run(
        QStringLiteral("sh"),
        {QStringLiteral("-c"),
         QStringLiteral("cd '%1' && zip -q copia.zip velho.txt").arg(m_dir->path())});
    // The sh -c command line puts the test's folder path inside single quotes.
    QCOMPARE(made.exitCode, 0);

    // Set directly, not through add(), so each row's append setting is the one used.
    m_archiver->setArchiveFile(archivePath());
    m_archiver->setAppendToArchive(append);
    m_archiver->setKeepExistingEntries(true);
    m_archiver->setSourceFolder(m_dir->filePath(QStringLiteral("dados")));
    m_archiver->setSourceName(QStringLiteral("novo.txt"));
    m_archiver->AddFiles();

    QCOMPARE(m_log->errorTexts, QStringList());
    QVERIFY(ArchiveReader::testedOk(archivePath()));
    QCOMPARE(ArchiveReader::names(archivePath()), expected);
    // When appending, the entry from the other tool must still read back with its own bytes.
    if (append)
        QCOMPARE(ArchiveReader::content(archivePath(), "velho.txt"), QByteArray("velho\n"));
}

void TestZipArchiver::wildcards_data()
{
    QTest::addColumn<QString>("folderStyle");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("expected");
    // Hidden files count as files. The expected lists are in order ignoring letter case: .oculto,
    // a.txt, ab.txt, B.txt, c.log, semext.
    const QStringList everything = {".oculto", "a.txt", "ab.txt", "B.txt", "c.log", "semext"};
    QTest::newRow("*") << "/"
                       << "*" << everything;
    // "*.*" also takes semext, which has no dot in its name: it means every file.
    QTest::newRow("*.*, every file") << "/"
                                     << "*.*" << everything;
    QTest::newRow("*.txt") << "/"
                           << "*.txt" << QStringList({"a.txt", "ab.txt", "B.txt"});
    QTest::newRow("?.txt") << "/"
                           << "?.txt" << QStringList({"a.txt", "B.txt"});
    QTest::newRow("a*") << "/"
                        << "a*" << QStringList({"a.txt", "ab.txt"});
    QTest::newRow("letter case ignored") << "/"
                                         << "*.TXT" << QStringList({"a.txt", "ab.txt", "B.txt"});
    QTest::newRow("name in other case") << "/"
                                        << "b.txt" << QStringList({"B.txt"});
    // The folder is given with backslashes, and must name the same folder as with slashes.
    QTest::newRow("backslashes") << "\\"
                                 << "*.log" << QStringList({"c.log"});
    QTest::newRow("trailing separator") << "/end"
                                        << "c.*" << QStringList({"c.log"});
}

void TestZipArchiver::wildcards()
{
    QFETCH(QString, folderStyle);
    QFETCH(QString, name);
    QFETCH(QStringList, expected);
    for (const QString file : {"a.txt", "ab.txt", "B.txt", "c.log", "semext", ".oculto"})
        makeFile("fontes/" + file, file.toUtf8());
    // Alongside the subfolder, the broken link and the FIFO named tubo.txt must also be passed
    // over without an error, even by "*.txt".
    makeFile(QStringLiteral("fontes/sub/d.txt"), "d"); // not looked into
    QVERIFY(QFile::link(m_dir->filePath(QStringLiteral("nada")),
                        m_dir->filePath(QStringLiteral("fontes/partida.txt")))); // broken link
    QCOMPARE(::mkfifo(QFile::encodeName(m_dir->filePath("fontes/tubo.txt")).constData(), 0600), 0);

    QString folder = m_dir->filePath(QStringLiteral("fontes"));
    if (folderStyle == QLatin1String("\\"))
        folder.replace(u'/', u'\\');
    else if (folderStyle == QLatin1String("/end"))
        folder += u'/';
    add(archivePath(), folder, name);

    // The files skipped over give no error, and each entry's content is its own name, so a mix-up
    // of files shows in the content check.
    QCOMPARE(m_log->errorTexts, QStringList());
    QVERIFY(ArchiveReader::testedOk(archivePath()));
    QCOMPARE(ArchiveReader::names(archivePath()), expected);
    // Each fixture file was written with its own name as its content.
    for (const QString &entry : expected)
        QCOMPARE(ArchiveReader::content(archivePath(), entry), entry.toUtf8());
}

void TestZipArchiver::sameNameTwice()
{
    const QString x = m_dir->filePath(QStringLiteral("x"));
    const QString y = m_dir->filePath(QStringLiteral("y"));
    makeFile(QStringLiteral("x/a.txt"), "de x\n");
    makeFile(QStringLiteral("y/a.txt"), "de y\n");
    makeFile(QStringLiteral("y/A.TXT"), "de y, maiúsculas\n");
    // The whole-path name of folder y, with no root, which is the name used once the bare name
    // a.txt is taken by another file.
    const QString yWhole = SourceFiles::wholePathName(y);

    add(archivePath(), x, QStringLiteral("a.txt"));
    // The same path again adds nothing.
    add(archivePath(), x, QStringLiteral("a.txt")); // the same file again
    // A different file with a taken name is stored under its whole path.
    add(archivePath(), y, QStringLiteral("a.txt")); // another file of that name
    // This matches a.txt and A.TXT. A.TXT differs from the taken a.txt only in letter case, and so
    // does its whole path, so it gets " (2)" before the extension. The last command, naming A.TXT,
    // then adds nothing.
    add(archivePath(), y, QStringLiteral("*.txt")); // both again, by wildcard
    add(archivePath(), y, QStringLiteral("A.TXT"));

    QCOMPARE(m_log->errorTexts, QStringList());
    QVERIFY(ArchiveReader::testedOk(archivePath()));
    // Whole paths that differ in letter case only get a number.
    const QStringList expected = {"a.txt", yWhole + "/a.txt", yWhole + "/A (2).TXT"};
    QCOMPARE(ArchiveReader::names(archivePath()), expected);
    QCOMPARE(ArchiveReader::content(archivePath(), expected[0]), QByteArray("de x\n"));
    QCOMPARE(ArchiveReader::content(archivePath(), expected[1]), QByteArray("de y\n"));
    QCOMPARE(ArchiveReader::content(archivePath(), expected[2]), QByteArray("de y, maiúsculas\n"));

    // A new archive starts with no names taken.
    const QString other = m_dir->filePath(QStringLiteral("outra.zip"));
    // The archive path changes, so add() sets the archive settings again, and the new archive
    // starts with no names taken.
    add(other, y, QStringLiteral("a.txt"));
    QCOMPARE(ArchiveReader::names(other), QStringList({"a.txt"}));
}

void TestZipArchiver::sameNameReplacesWhenNotKeeping()
{
    makeFile(QStringLiteral("x/a.txt"), "de x\n");
    makeFile(QStringLiteral("x/b.txt"), "b\n");
    makeFile(QStringLiteral("y/a.txt"), "de y\n");
    m_archiver->setArchiveFile(archivePath());
    m_archiver->setAppendToArchive(true);
    // With keeping off, a file whose name is already in the archive replaces that entry instead of
    // getting its whole path.
    m_archiver->setKeepExistingEntries(false);
    m_archiver->setSourceFolder(m_dir->filePath(QStringLiteral("x")));
    m_archiver->setSourceName(QStringLiteral("*"));
    m_archiver->AddFiles();
    m_archiver->setSourceFolder(m_dir->filePath(QStringLiteral("y")));
    m_archiver->setSourceName(QStringLiteral("a.txt"));
    m_archiver->AddFiles();

    QCOMPARE(m_log->errorTexts, QStringList());
    QVERIFY(ArchiveReader::testedOk(archivePath()));
    // The replaced a.txt now comes after b.txt, with y's content.
    QCOMPARE(ArchiveReader::names(archivePath()), QStringList({"b.txt", "a.txt"}));
    QCOMPARE(ArchiveReader::content(archivePath(), "a.txt"), QByteArray("de y\n"));
}

void TestZipArchiver::errors_data()
{
    QTest::addColumn<QString>("destination");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("textHas");

    // Relative paths are under the test's folder; the archive there holds um.txt.
    QTest::newRow("missing file") << "copia.zip"
                                  << "dados"
                                  << "falta.txt" << int(ZipArchiver::NothingToCompress)
                                  << "falta.txt";
    QTest::newRow("missing folder")
        << "copia.zip"
        << "nenhures"
        << "um.txt" << int(ZipArchiver::NothingToCompress) << "nenhures";
    QTest::newRow("wildcard, no match")
        << "copia.zip"
        << "dados"
        << "*.bak" << int(ZipArchiver::NothingToCompress) << "*.bak";
    // The only match is a folder, and a folder is not compressed, so there is nothing to compress.
    QTest::newRow("only a folder matches")
        << "copia.zip"
        << "."
        << "dados" << int(ZipArchiver::NothingToCompress) << "dados";
    // The archive being written is left out of its own sources, which leaves nothing.
    QTest::newRow("the archive itself")
        << "copia.zip"
        << "."
        << "copia.zip" << int(ZipArchiver::NothingToCompress) << "copia.zip";
    QTest::newRow("destination folder missing")
        << "falta/copia.zip"
        << "dados"
        << "um.txt" << int(ZipArchiver::InvalidDestination) << "falta";
    QTest::newRow("destination is a folder")
        << "dados"
        << "dados"
        << "um.txt" << int(ZipArchiver::InvalidDestination) << "dados";
    // The empty text is contained in any message, so this row only checks the error code.
    QTest::newRow("no destination") << ""
                                    << "dados"
                                    << "um.txt" << int(ZipArchiver::InvalidDestination) << "";
    // An existing file that is no archive is refused as a destination.
    QTest::newRow("destination not an archive")
        << "dados/um.txt"
        << "dados"
        << "dois.txt" << int(ZipArchiver::InvalidDestination) << "um.txt";
    QTest::newRow("source cannot be opened")
        << "copia.zip"
        << "dados"
        << "fechado.txt" << int(ZipArchiver::CannotReadSource) << "fechado.txt";
    QTest::newRow("source cannot be read")
        << "copia.zip"
        << "dados"
        << "ilegivel.txt" << int(ZipArchiver::CannotReadSource) << "ilegivel.txt";
}

void TestZipArchiver::errors()
{
    QFETCH(QString, destination);
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(int, code);
    QFETCH(QString, textHas);

    makeFile(QStringLiteral("dados/um.txt"), "um\n");
    makeFile(QStringLiteral("dados/dois.txt"), "dois\n");
    // Even root may not read these: the kernel refuses the first and fails reads of
    // the second.
    if (name == QLatin1String("fechado.txt")) {
        if (QFile(QStringLiteral("/proc/sys/vm/drop_caches")).open(QIODevice::ReadOnly))
            QSKIP("this system lets the test read /proc/sys/vm/drop_caches");
        QVERIFY(QFile::link(QStringLiteral("/proc/sys/vm/drop_caches"),
                            m_dir->filePath(QStringLiteral("dados/fechado.txt"))));
    }
    // /proc/self/mem opens, but reading at its start fails.
    if (name == QLatin1String("ilegivel.txt"))
        QVERIFY(QFile::link(QStringLiteral("/proc/self/mem"),
                            m_dir->filePath(QStringLiteral("dados/ilegivel.txt"))));
    // A good command first makes the archive with um.txt. The log is then cleared, so only the
    // events of the command under test are checked.
    add(archivePath(), m_dir->filePath(QStringLiteral("dados")), QStringLiteral("um.txt"));
    QCOMPARE(m_log->errorTexts, QStringList());
    m_log->clear();

    // An empty destination stays a null path; filePath("") would name the test's folder instead.
    const QString target = destination.isEmpty() ? QString() : m_dir->filePath(destination);
    m_archiver->setArchiveFile(target);
    m_archiver->setAppendToArchive(true);
    m_archiver->setKeepExistingEntries(true);
    m_archiver->setSourceFolder(m_dir->filePath(folder));
    m_archiver->setSourceName(name);
    m_archiver->AddFiles();

    QCOMPARE(m_log->events.first(), QStringLiteral("start"));
    QCOMPARE(m_log->events.last(), QStringLiteral("end"));
    // Exactly one error, with the row's code, between start and end.
    QCOMPARE(m_log->events.filter(QStringLiteral("error")),
             QStringList({QStringLiteral("error %1").arg(code)}));
    QVERIFY2(m_log->errorTexts.first().contains(textHas), qPrintable(m_log->errorTexts.first()));
    // What was there is still there, whole.
    QVERIFY(ArchiveReader::testedOk(archivePath()));
    QCOMPARE(ArchiveReader::names(archivePath()), QStringList({"um.txt"}));
}

void TestZipArchiver::unreadableSourceKeepsEarlierEntries_data()
{
    QTest::addColumn<QString>("target");
    QTest::newRow("cannot be opened") << "/proc/sys/vm/drop_caches";
    QTest::newRow("fails half-way") << "/proc/self/mem";
}

void TestZipArchiver::unreadableSourceKeepsEarlierEntries()
{
    QFETCH(QString, target);
    // Same skip as in errors(): on some systems the kernel file can be read.
    if (target.contains(QLatin1String("drop_caches")) && QFile(target).open(QIODevice::ReadOnly))
        QSKIP("this system lets the test read /proc/sys/vm/drop_caches");
    makeFile(QStringLiteral("dados/a.txt"), textBytes(100000));
    // b.txt lies between a.txt and c.txt in name order, so files are added both before and after
    // the failure.
    QVERIFY(QFile::link(target, m_dir->filePath(QStringLiteral("dados/b.txt"))));
    makeFile(QStringLiteral("dados/c.txt"), "c\n");

    add(archivePath(), m_dir->filePath(QStringLiteral("dados")), QStringLiteral("*.txt"));

    QCOMPARE(m_log->events.filter(QStringLiteral("error")),
             QStringList({QStringLiteral("error %1").arg(ZipArchiver::CannotReadSource)}));
    QVERIFY2(m_log->errorTexts.first().contains(QLatin1String("b.txt")),
             qPrintable(m_log->errorTexts.first()));
    // The other files go on; the error names the one left out.
    QVERIFY(ArchiveReader::testedOk(archivePath()));
    QCOMPARE(ArchiveReader::names(archivePath()), QStringList({"a.txt", "c.txt"}));
    // The file before the failure comes back with all its bytes.
    QCOMPARE(ArchiveReader::content(archivePath(), "a.txt"), textBytes(100000));
}

void TestZipArchiver::readOnlyDestination()
{
    // A 1 MiB scratch filesystem that the test can later make read-only. The test skips when the
    // mount cannot be made.
    ScratchMount mount(m_dir->filePath(QStringLiteral("montagem")), QStringLiteral("1m"));
    if (!mount.ok())
        QSKIP(qPrintable(mount.error()));
    makeFile(QStringLiteral("dados/um.txt"), "um\n");
    makeFile(QStringLiteral("dados/dois.txt"), "dois\n");
    const QString archive = mount.folder() + QStringLiteral("/copia.zip");
    const QString fresh = mount.folder() + QStringLiteral("/nova.zip");
    add(archive, m_dir->filePath(QStringLiteral("dados")), QStringLiteral("um.txt"));
    QCOMPARE(m_log->errorTexts, QStringList());
    // The archive is made first, while the mount is still writable, so an existing archive exists
    // on the read-only mount.
    if (!mount.makeReadOnly())
        QSKIP(qPrintable(mount.error()));

    // Both an existing archive and a new one must fail with CannotWriteDestination. The log is
    // cleared for each, so each command gives one error.
    for (const QString &target : {archive, fresh}) {
        m_log->clear();
        add(target, m_dir->filePath(QStringLiteral("dados")), QStringLiteral("dois.txt"));
        QCOMPARE(
            m_log->events.filter(QStringLiteral("error")),
            QStringList({QStringLiteral("error %1").arg(ZipArchiver::CannotWriteDestination)}));
    }
    QVERIFY(ArchiveReader::testedOk(archive));
    QCOMPARE(ArchiveReader::names(archive), QStringList({"um.txt"}));
    // The existing archive is whole and unchanged, and the new one was not created.
    QVERIFY(!QFile::exists(fresh));
}

void TestZipArchiver::diskFull()
{
    // 256 KiB is too small for 600 KiB of random bytes, which do not pack.
    ScratchMount mount(m_dir->filePath(QStringLiteral("montagem")), QStringLiteral("256k"));
    if (!mount.ok())
        QSKIP(qPrintable(mount.error()));
    const QString folder = m_dir->filePath(QStringLiteral("dados"));
    makeFile(QStringLiteral("dados/1-um.txt"), "um\n");
    makeFile(QStringLiteral("dados/2-dois.txt"), "dois\n");
    makeFile(QStringLiteral("dados/3-grande.bin"), randomBytes(600 * 1024, 11));
    makeFile(QStringLiteral("dados/4-quatro.txt"), "quatro\n");
    const QString archive = mount.folder() + QStringLiteral("/copia.zip");

    add(archive, folder, QStringLiteral("1-um.txt"));
    QCOMPARE(m_log->errorTexts, QStringList());
    // In one command: a small file fits, the large one does not.
    add(archive, folder, QStringLiteral("*"));
    QCOMPARE(m_log->events.filter(QStringLiteral("error")),
             QStringList({QStringLiteral("error %1").arg(ZipArchiver::DiskFull)}));
    QVERIFY(ArchiveReader::testedOk(archive));
    QCOMPARE(ArchiveReader::names(archive), QStringList({"1-um.txt", "2-dois.txt"}));

    // A full disk: the new archive is not even started.
    m_log->clear();
    // Once the mount is full, even a new archive cannot begin. No file is left behind, and the
    // message ends with the list of files not copied.
    mount.fill();
    const QString fresh = mount.folder() + QStringLiteral("/nova.zip");
    add(fresh, folder, QStringLiteral("3-grande.bin"));
    QCOMPARE(m_log->events.filter(QStringLiteral("error")),
             QStringList({QStringLiteral("error %1").arg(ZipArchiver::DiskFull)}));
    QVERIFY2(m_log->errorTexts.last().endsWith(
                 QStringLiteral("\r\nFicou por copiar o ficheiro selecionado.\r\n") +
                 QDir::toNativeSeparators(folder + QStringLiteral("/3-grande.bin"))),
             qPrintable(m_log->errorTexts.last()));
    QVERIFY(!QFile::exists(fresh));
    // The full disk left the earlier archive whole.
    QVERIFY(ArchiveReader::testedOk(archive));
}

void TestZipArchiver::eventsOfACommand()
{
    const QString folder = m_dir->filePath(QStringLiteral("dados"));
    makeFile(QStringLiteral("dados/1.txt"), textBytes(1000));
    makeFile(QStringLiteral("dados/2.bin"), randomBytes(8 * 1024 * 1024, 5));
    makeFile(QStringLiteral("dados/3.txt"), QByteArray());
    // The spies count start and end independently of the log, so each is seen exactly once.
    QSignalSpy starts(m_archiver.get(), &ZipArchiver::ZipStart);
    QSignalSpy ends(m_archiver.get(), &ZipArchiver::ZipEnd);

    add(archivePath(), folder, QStringLiteral("*"));

    QCOMPARE(starts.size(), 1);
    QCOMPARE(ends.size(), 1);
    const QStringList &events = m_log->events;
    QCOMPARE(events.first(), QStringLiteral("start"));
    QCOMPARE(events.last(), QStringLiteral("end"));
    // Two events more than there are progress events means no error came.
    QCOMPARE(events.size(), m_log->progress.size() + 2);

    QStringList newFiles;
    double lastTotal = 0;
    double lastFile = 0;
    int eventsOfLarge = 0;
    // For each file, its first event has newFile and 0%, and the file before has reached 100%.
    // Later events keep the same name and never go back. The command's total never goes back
    // either.
    for (const EventLog::Progress &p : std::as_const(m_log->progress)) {
        if (p.newFile) {
            if (!newFiles.isEmpty())
                QCOMPARE(lastFile, 100.0); // the previous file ended
            newFiles << p.name;
            QCOMPARE(p.file, 0.0);
        } else {
            QCOMPARE(p.name, newFiles.last());
            QVERIFY(p.file >= lastFile);
        }
        QVERIFY(p.total >= lastTotal);
        lastFile = p.file;
        lastTotal = p.total;
        if (p.name == QLatin1String("2.bin"))
            ++eventsOfLarge;
    }
    QCOMPARE(newFiles, QStringList({"1.txt", "2.bin", "3.txt"}));
    QCOMPARE(lastFile, 100.0);
    QCOMPARE(lastTotal, 100.0);
    // The large file moves at least once for every MiB.
    QVERIFY2(eventsOfLarge >= 8, qPrintable(QString::number(eventsOfLarge)));

    // A command that fails: start, error, end.
    m_log->clear();
    // A missing file: start, error, end, and no progress in between.
    add(archivePath(), folder, QStringLiteral("falta.txt"));
    QCOMPARE(m_log->events,
             QStringList(
                 {"start", QStringLiteral("error %1").arg(ZipArchiver::NothingToCompress), "end"}));
}

void TestZipArchiver::blockBoundaries_data()
{
    // Large files are deflated in blocks of 1 MiB, each a stream of its own
    // joined to the next; text and zeros pack, random bytes do not.
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<bool>("random");
    QTest::addColumn<bool>("zeros");
    // The same size as BlockDeflater::kBlockSize, restated here as a number.
    constexpr qsizetype block = 1024 * 1024;
    QTest::newRow("empty") << qsizetype(0) << false << false;
    QTest::newRow("one byte") << qsizetype(1) << false << false;
    QTest::newRow("a block less one") << block - 1 << false << false;
    QTest::newRow("a block") << block << false << false;
    QTest::newRow("a block and one") << block + 1 << false << false;
    QTest::newRow("two blocks") << 2 * block << false << false;
    QTest::newRow("many blocks") << 9 * block + 12345 << false << false;
    QTest::newRow("random, a block and one") << block + 1 << true << false;
    QTest::newRow("random, many blocks") << 5 * block + 777 << true << false;
    QTest::newRow("random, a block") << block << true << false;
    QTest::newRow("zeros, a block") << block << false << true;
    QTest::newRow("zeros, several blocks") << 3 * block + 5 << false << true;
}

void TestZipArchiver::blockBoundaries()
{
    QFETCH(qsizetype, size);
    QFETCH(bool, random);
    QFETCH(bool, zeros);
    // Random rows are seeded by their size, so every row's data is the same on each run.
    const QByteArray data = zeros    ? QByteArray(size, '\0')
                            : random ? randomBytes(size, quint32(size))
                                     : textBytes(size);
    makeFile(QStringLiteral("dados/ficheiro.bin"), data);

    add(archivePath(), m_dir->filePath(QStringLiteral("dados")), QStringLiteral("ficheiro.bin"));

    QCOMPARE(m_log->errorTexts, QStringList());
    QByteArray output;
    QVERIFY2(ArchiveReader::testedOk(archivePath(), &output), output.constData());
    QCOMPARE(ArchiveReader::content(archivePath(), QStringLiteral("ficheiro.bin")), data);
    // A second check by another reader: the SHA-1 it computes for the entry must match that of the
    // bytes written.
    const QJsonObject digests = ArchiveReader::digests(archivePath());
    QCOMPARE(digests.value(QStringLiteral("ficheiro.bin")).toString(),
             QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex()));
}

void TestZipArchiver::manyFilesKeepTheirOrder()
{
    // Small files are deflated ahead, large ones block by block, all written in
    // name order.
    QStringList names;
    QHash<QString, QByteArray> digests;
    QRandomGenerator sizes(42);
    for (int i = 0; i < 120; ++i) {
        // Three-digit, zero-padded numbers make name order the same as creation order.
        const QString name = QStringLiteral("f%1.dat").arg(i, 3, 10, QLatin1Char('0'));
        // Files 7, 47 and 87 are just over 3 MiB, and so span several blocks. The rest are between
        // 1 byte and 64 KiB less one, since bounded() excludes its upper end.
        const qsizetype size = i % 40 == 7 ? 3 * 1024 * 1024 + i : sizes.bounded(1, 64 * 1024);
        // Odd files are text and even ones random, so packed and unpacked data alternate.
        const QByteArray data = i % 2 ? textBytes(size) : randomBytes(size, quint32(i));
        makeFile("dados/" + name, data);
        names << name;
        digests.insert(name, QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex());
    }

    add(archivePath(), m_dir->filePath(QStringLiteral("dados")), QStringLiteral("*.dat"));

    QCOMPARE(m_log->errorTexts, QStringList());
    QVERIFY(ArchiveReader::testedOk(archivePath()));
    QCOMPARE(ArchiveReader::names(archivePath()), names);
    const QJsonObject read = ArchiveReader::digests(archivePath());
    for (const QString &name : std::as_const(names))
        QCOMPARE(read.value(name).toString().toLatin1(), digests.value(name));
    QStringList newFiles;
    for (const EventLog::Progress &p : std::as_const(m_log->progress)) {
        if (p.newFile)
            newFiles << p.name;
    }
    // The first progress events must come in name order too, not only the entries.
    QCOMPARE(newFiles, names);
    QCOMPARE(m_log->events.first(), QStringLiteral("start"));
    QCOMPARE(m_log->events.last(), QStringLiteral("end"));
}

void TestZipArchiver::pathsWithoutRoot_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("whole");
    // The root is dropped from the whole path: the leading slash, or a drive letter with its
    // separator, or the double backslash of a share. Backslashes become slashes.
    QTest::newRow("unix") << "/home/x/a.txt"
                          << "/home/x"
                          << "home/x/a.txt";
    QTest::newRow("drive") << "C:\\Dados\\a.txt"
                           << "C:\\Dados\\"
                           << "Dados/a.txt";
    // A bare root maps to the bare name.
    QTest::newRow("root slash") << "/a.txt"
                                << "/"
                                << "a.txt";
    QTest::newRow("root backslash") << "\\a.txt"
                                    << "\\"
                                    << "a.txt";
    QTest::newRow("network share") << "\\\\servidor\\p\\a.txt"
                                   << "\\\\servidor\\p"
                                   << "servidor/p/a.txt";
}

void TestZipArchiver::pathsWithoutRoot()
{
    QFETCH(QString, path);
    QFETCH(QString, folder);
    QFETCH(QString, whole);
    QCOMPARE(SourceFiles::wholePathName(path), whole);
    // Either separator names the same folder, and a bare root is the root.
    QString expectedFolder = folder;
    // normalizedFolder only swaps separators for these inputs. A trailing separator and a bare
    // root both stay.
    expectedFolder.replace(u'\\', u'/');
    QCOMPARE(SourceFiles::normalizedFolder(folder), expectedFolder);
}

// Each kind of non-regular file is listed, along with links to them; only the two text files may
// be taken.
void TestZipArchiver::onlyRegularFilesListed()
{
    // A wildcard passes over what is not a regular file, and over links to such.
    const QString folder = m_dir->filePath(QStringLiteral("dados"));
    makeFile(QStringLiteral("dados/a.txt"), "a\n");
    makeFile(QStringLiteral("dados/z.txt"), "z\n");
    QCOMPARE(::mkfifo(QFile::encodeName(folder + "/tubo").constData(), 0600), 0);
    QVERIFY(QFile::link(folder + "/tubo", folder + "/ligacao-tubo"));
    QVERIFY(makeSocket(folder + "/tomada"));
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), folder + "/zeros"));
    QVERIFY(QFile::link(QStringLiteral("/dev/urandom"), folder + "/aleatorio"));
    {
        // Opening a FIFO for reading blocks until there is a writer, and /dev/zero never ends, so
        // a wrongly taken entry would hang here instead of failing.
        Watchdog watchdog("the add command");
        add(archivePath(), folder, QStringLiteral("*"));
    }

    QCOMPARE(m_log->errorTexts, QStringList());
    QVERIFY(ArchiveReader::testedOk(archivePath()));
    QCOMPARE(ArchiveReader::names(archivePath()), QStringList({"a.txt", "z.txt"}));
    // entries() must also agree that there are exactly two.
    QCOMPARE(ArchiveReader::entries(archivePath()).size(), 2);
}

void TestZipArchiver::nonRegularNamedExactly_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    // The empty folder column means the test's dados folder; only the device row names /dev.
    QTest::newRow("FIFO") << "fifo"
                          << ""
                          << "tubo";
    QTest::newRow("link to a FIFO") << "link to fifo"
                                    << ""
                                    << "ligacao";
    QTest::newRow("socket") << "socket"
                            << ""
                            << "tomada";
    QTest::newRow("device") << ""
                            << "/dev"
                            << "zero";
    QTest::newRow("link to a device") << "link to device"
                                      << ""
                                      << "aleatorio";
}

void TestZipArchiver::nonRegularNamedExactly()
{
    QFETCH(QString, kind);
    QFETCH(QString, folder);
    QFETCH(QString, name);
    const QString dados = m_dir->filePath(QStringLiteral("dados"));
    makeFile(QStringLiteral("dados/a.txt"), "a\n");
    // "link to fifo" also contains "fifo", so the FIFO exists for that row as well.
    if (kind.contains(QLatin1String("fifo")))
        QCOMPARE(::mkfifo(QFile::encodeName(dados + "/tubo").constData(), 0600), 0);
    if (kind == QLatin1String("link to fifo"))
        QVERIFY(QFile::link(dados + "/tubo", dados + "/ligacao"));
    if (kind == QLatin1String("socket"))
        QVERIFY(makeSocket(dados + "/tomada"));
    if (kind == QLatin1String("link to device"))
        QVERIFY(QFile::link(QStringLiteral("/dev/urandom"), dados + "/aleatorio"));
    // The empty folder column is replaced by dados.
    if (folder.isEmpty())
        folder = dados;
    // An earlier command puts a.txt in the archive, and the log is cleared, so only the named
    // non-regular file's command is checked.
    add(archivePath(), dados, QStringLiteral("a.txt"));
    m_log->clear();
    {
        Watchdog watchdog("the add command");
        add(archivePath(), folder, name);
    }

    QCOMPARE(m_log->events.filter(QStringLiteral("error")),
             QStringList({QStringLiteral("error %1").arg(ZipArchiver::CannotReadSource)}));
    const QString text = m_log->errorTexts.first();
    // The error text must hold the path as given, with the reason that it is not a regular file.
    QVERIFY2(text.contains(folder + u'/' + name) &&
                 text.contains(QStringLiteral("não é um ficheiro normal")),
             qPrintable(text));
    QVERIFY(ArchiveReader::testedOk(archivePath()));
    QCOMPARE(ArchiveReader::names(archivePath()), QStringList({"a.txt"}));
}

void TestZipArchiver::replacedByFifoAfterListing()
{
    const QString folder = m_dir->filePath(QStringLiteral("dados"));
    // Larger than what is read ahead, so the swap comes before the second file is opened.
    makeSparse(QStringLiteral("dados/1-grande.bin"), beyondReadAhead());
    const QString swapped = makeFile(QStringLiteral("dados/2-trocado.txt"), "antes\n");
    makeFile(QStringLiteral("dados/3-depois.txt"), "depois\n");
    bool replaced = false;
    // Runs on the first progress event of the large file. The listing is already made, so the swap
    // is seen only when 2-trocado.txt is opened. That open must refuse the FIFO and not block on
    // it.
    connect(m_archiver.get(), &ZipArchiver::ZipProgress, m_archiver.get(),
            [&](const QString &name, double, double, bool newFile) {
                if (newFile && name == QLatin1String("1-grande.bin")) {
                    replaced = QFile::remove(swapped) &&
                               ::mkfifo(QFile::encodeName(swapped).constData(), 0600) == 0;
                }
            });
    {
        Watchdog watchdog("the add command");
        add(archivePath(), folder, QStringLiteral("*"));
    }

    // Confirms the swap really happened; otherwise the checks below would prove nothing.
    QVERIFY(replaced);
    QCOMPARE(m_log->events.filter(QStringLiteral("error")),
             QStringList({QStringLiteral("error %1").arg(ZipArchiver::CannotReadSource)}));
    QVERIFY2(m_log->errorTexts.first().contains(QStringLiteral("2-trocado.txt não é um ficheiro "
                                                               "normal")),
             qPrintable(m_log->errorTexts.first()));
    QVERIFY(ArchiveReader::testedOk(archivePath()));
    // Files on both sides of the swapped one are kept.
    QCOMPARE(ArchiveReader::names(archivePath()), QStringList({"1-grande.bin", "3-depois.txt"}));
    QCOMPARE(ArchiveReader::entries(archivePath(), false).size(), 2);
}

void TestZipArchiver::namesWithAnyByte_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QList<QByteArray>>("expected");
    const QByteArray utf8 = "ação.txt";
    // A single byte that is not valid UTF-8.
    const QByteArray latin1 = "caf\xe9.txt"; // copied from a Windows-1252 system
    const QByteArray newline = "linha\nnova.txt";
    const QByteArray plain = "normal.txt";
    QTest::newRow("*") << "*" << QList<QByteArray>({utf8, latin1, newline, plain});
    QTest::newRow("*.txt") << "*.txt" << QList<QByteArray>({utf8, latin1, newline, plain});
    // "?" matches the one non-ASCII byte.
    QTest::newRow("? on a Latin-1 byte") << "caf?.txt" << QList<QByteArray>({latin1});
    // "?" and "*" match a newline like any other character.
    QTest::newRow("? on a line end") << "linha?nova.txt" << QList<QByteArray>({newline});
    QTest::newRow("* over a line end") << "l*a.txt" << QList<QByteArray>({newline});
    // The job's name in a different letter case must find the Windows-1252 file, so it is matched
    // against that name read as text.
    QTest::newRow("Latin-1 name written in the job")
        << QStringLiteral("CAFÉ.txt") << QList<QByteArray>({latin1});
}

void TestZipArchiver::namesWithAnyByte()
{
    QFETCH(QString, name);
    QFETCH(QList<QByteArray>, expected);
    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("dados"))));
    // Written with raw names, so the bytes stay as they are, newline and all.
    const QList<QByteArray> files = {"ação.txt", "caf\xe9.txt", "linha\nnova.txt", "normal.txt"};
    for (const QByteArray &file : files)
        makeRawFile("dados/" + file, "conteúdo de " + file);
    // QTemporaryDir cannot remove a name that is not UTF-8.
    const auto removeFiles = qScopeGuard([&] {
        for (const QByteArray &file : files)
            ::unlink(QByteArray(QFile::encodeName(m_dir->path()) + "/dados/" + file).constData());
    });

    add(archivePath(), m_dir->filePath(QStringLiteral("dados")), name);

    QCOMPARE(m_log->errorTexts, QStringList());
    QByteArray output;
    QVERIFY2(ArchiveReader::testedOk(archivePath(), &output), output.constData());
    // Stored by their bytes; flagged as UTF-8 only when they are, and not plain ASCII.
    QList<ArchiveReader::RawEntry> wanted;
    for (const QByteArray &file : std::as_const(expected)) {
        const bool ascii = std::all_of(file.begin(), file.end(), [](char c) { return c > 0; });
        wanted.append({file, file.isValidUtf8() && !ascii, sha1("conteúdo de " + file)});
    }
    QCOMPARE(ArchiveReader::rawEntries(archivePath()), wanted);
    // Shown as text: the Windows-1252 name as such.
    QStringList shown;
    for (const EventLog::Progress &p : std::as_const(m_log->progress)) {
        if (p.newFile)
            shown << p.name;
    }
    QStringList expectedShown;
    for (const QByteArray &file : std::as_const(expected))
        expectedShown << (file.isValidUtf8() ? QString::fromUtf8(file)
                                             : QStringLiteral("café.txt"));
    QCOMPARE(shown, expectedShown);
}

void TestZipArchiver::linkAndTargetAreTwoEntries()
{
    const QString folder = m_dir->filePath(QStringLiteral("dados"));
    makeFile(QStringLiteral("dados/real.txt"), "real\n");
    // A relative link to real.txt in the same folder.
    QVERIFY(QFile::link(QStringLiteral("real.txt"), folder + "/ligacao.txt"));

    add(archivePath(), folder, QStringLiteral("*"));
    // The same paths again: nothing new.
    add(archivePath(), folder, QStringLiteral("real.txt"));
    add(archivePath(), folder, QStringLiteral("ligacao.txt"));

    QCOMPARE(m_log->errorTexts, QStringList());
    QVERIFY(ArchiveReader::testedOk(archivePath()));
    // The link is followed, and both entries hold the target's bytes, in name order.
    QCOMPARE(ArchiveReader::names(archivePath()), QStringList({"ligacao.txt", "real.txt"}));
    QCOMPARE(ArchiveReader::content(archivePath(), "ligacao.txt"), QByteArray("real\n"));
    QCOMPARE(ArchiveReader::content(archivePath(), "real.txt"), QByteArray("real\n"));
}

// As root, a link is followed only when its owner is root or owns what it leads
// to: a link that another user planted in a folder a job reads must not put a
// root-only file in the archive. It is named, with the reason.
void TestZipArchiver::linksOfOtherUsersForRoot_data()
{
    QTest::addColumn<uint>("linkOwner");
    QTest::addColumn<uint>("targetOwner");
    QTest::addColumn<bool>("throughRootLink"); // the user's link leads to a root-owned link
    QTest::addColumn<bool>("followed");
    QTest::newRow("another user's link to a root file") << 65534u << 0u << false << false;
    QTest::newRow("root's link") << 0u << 0u << false << true;
    QTest::newRow("a user's link to the user's own file") << 65534u << 65534u << false << true;
    QTest::newRow("a user's link through root's link") << 65534u << 0u << true << false;
}

void TestZipArchiver::linksOfOtherUsersForRoot()
{
    // Only an effective root run checks links by their owners, so the test skips otherwise.
    if (::geteuid() != 0)
        QSKIP("only a root run judges links by their owners");
    QFETCH(uint, linkOwner);
    QFETCH(uint, targetOwner);
    QFETCH(bool, throughRootLink);
    QFETCH(bool, followed);
    const QString secret = makeFile(QStringLiteral("segredo.txt"), "só para o root\n");
    // The secret file can be read only by its owner, who is set by each row.
    QVERIFY(QFile::setPermissions(secret, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QCOMPARE(::chown(QFile::encodeName(secret).constData(), targetOwner, targetOwner), 0);
    const QString folder = m_dir->filePath(QStringLiteral("partilha"));
    makeFile(QStringLiteral("partilha/normal.txt"), "normal\n");
    QString leadsTo = secret;
    if (throughRootLink) {
        // A link made while running as root, so root owns it. The user's link then leads to it
        // rather than straight to the file.
        leadsTo = m_dir->filePath(QStringLiteral("do-root"));
        QVERIFY(QFile::link(secret, leadsTo));
    }
    const QString link = folder + QStringLiteral("/ligacao.txt");
    QVERIFY(QFile::link(leadsTo, link));
    // lchown changes the owner of the link itself, not of what it leads to.
    QCOMPARE(::lchown(QFile::encodeName(link).constData(), linkOwner, linkOwner), 0);

    add(archivePath(), folder, QStringLiteral("*"));

    QVERIFY(ArchiveReader::testedOk(archivePath()));
    if (followed) {
        QCOMPARE(m_log->errorTexts, QStringList());
        QCOMPARE(ArchiveReader::content(archivePath(), "ligacao.txt"),
                 QByteArray("só para o root\n"));
        return;
    }
    // When the link is refused, the other file is still added, and there is exactly one error,
    // naming the link and both owners.
    QCOMPARE(ArchiveReader::names(archivePath()), QStringList{"normal.txt"});
    QCOMPARE(m_log->events.filter(QStringLiteral("error")),
             QStringList{QStringLiteral("error %1").arg(ZipArchiver::CannotReadSource)});
    QCOMPARE(
        m_log->errorTexts,
        QStringList{QStringLiteral("Não foi possível abrir o ficheiro %1: ligação simbólica do "
                                   "utilizador 65534 para um ficheiro do utilizador 0; não "
                                   "foi seguida")
                        .arg(link)});
}

// The archive is created 0600 whatever the umask, and a link at its path is
// never written through, whether it leads somewhere or nowhere.
void TestZipArchiver::archiveIsPrivateAndNeverReachedByALink_data()
{
    QTest::addColumn<QString>("atThePath"); // "", "dangling link", "link to a file"
    QTest::newRow("nothing there") << QString();
    QTest::newRow("dangling link") << QStringLiteral("dangling link");
    QTest::newRow("link to a file") << QStringLiteral("link to a file");
}

void TestZipArchiver::archiveIsPrivateAndNeverReachedByALink()
{
    QFETCH(QString, atThePath);
    const QString source = makeFile(QStringLiteral("dados/a.txt"), "a\n");
    const QString target = m_dir->filePath(QStringLiteral("alvo"));
    if (atThePath == u"link to a file")
        makeFile(QStringLiteral("alvo"), "não tocar\n");
    if (!atThePath.isEmpty())
        QVERIFY(QFile::link(target, archivePath()));
    // umask 022 would otherwise leave a new file readable by others. The previous mask is restored
    // right after the command, so the archive's 0600 must come from the archiver.
    const mode_t umask = ::umask(022);

    add(archivePath(), QFileInfo(source).path(), QStringLiteral("a.txt"));
    ::umask(umask);

    if (atThePath.isEmpty()) {
        QCOMPARE(m_log->errorTexts, QStringList());
        QVERIFY(ArchiveReader::testedOk(archivePath()));
        struct stat buffer = {};
        QCOMPARE(::stat(QFile::encodeName(archivePath()).constData(), &buffer), 0);
        // Only the permission bits are compared.
        QCOMPARE(buffer.st_mode & 07777, mode_t(0600));
        return;
    }
    // Refused for the link (or, when the file it leads to is no archive, for that).
    QCOMPARE(m_log->events.filter(QStringLiteral("error")).size(), 1);
    if (atThePath == u"dangling link")
        QCOMPARE(m_log->errorTexts,
                 QStringList{QStringLiteral("Não foi possível escrever em %1: o caminho é uma "
                                            "ligação simbólica\r\nFicou por copiar o ficheiro "
                                            "selecionado.\r\n%2")
                                 .arg(archivePath(), m_dir->filePath(QStringLiteral("dados/a.txt")))});
    // The link itself is still in place, and nothing was written through it.
    QVERIFY(QFileInfo(archivePath()).isSymLink());
    // A dangling link's target must still not exist: no file was created at the place it leads to.
    QCOMPARE(QFileInfo::exists(target), atThePath == u"link to a file");
    if (QFileInfo::exists(target)) {
        QFile f(target);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The file the link leads to keeps its content.
        QCOMPARE(f.readAll(), QByteArray("não tocar\n"));
    }
}

void TestZipArchiver::changedWhileRead_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("appended to") << "append";
    QTest::newRow("cut short") << "truncate";
    QTest::newRow("appended to by another process") << "process";
}

void TestZipArchiver::changedWhileRead()
{
    QFETCH(QString, change);
    const QString folder = m_dir->filePath(QStringLiteral("dados"));
    // Larger than what is read ahead, so the change comes while it is read.
    const QString log = makeSparse(QStringLiteral("dados/registo.log"), beyondReadAhead());
    makeFile(QStringLiteral("dados/z.txt"), "z\n");
    bool changed = false;
    connect(m_archiver.get(), &ZipArchiver::ZipProgress, m_archiver.get(),
            [&](const QString &name, double, double, bool newFile) {
                if (!newFile || name != QLatin1String("registo.log"))
                    return;
                if (change == QLatin1String("append")) {
                    QFile file(log);
                    changed = file.open(QIODevice::Append) && file.write("mais uma linha\n") > 0;
                } else if (change == QLatin1String("truncate")) {
                    // Cutting the file to 1 MiB, below the read-ahead, leaves the later reads
                    // short.
                    changed = QFile::resize(log, 1024 * 1024);
                } else {
                    // The path goes in as $1 after the placeholder for $0, so the shell never
                    // parses it as part of the command.
                    changed = QProcess::execute(QStringLiteral("sh"),
                                                {QStringLiteral("-c"),
                                                 QStringLiteral("echo outra linha >> \"$1\""),
                                                 QStringLiteral("sh"), log}) == 0;
                }
            });
    {
        Watchdog watchdog("the add command");
        add(archivePath(), folder, QStringLiteral("*"));
    }

    // Confirms the change was made, so the error below really comes from it.
    QVERIFY(changed);
    QCOMPARE(m_log->events.filter(QStringLiteral("error")),
             QStringList({QStringLiteral("error %1").arg(ZipArchiver::SourceChanged)}));
    QVERIFY2(m_log->errorTexts.first().contains(
                 QStringLiteral("registo.log foi alterado durante a cópia")),
             qPrintable(m_log->errorTexts.first()));
    // Kept as read: its sizes and CRC match its bytes, and the command went on.
    QByteArray output;
    QVERIFY2(ArchiveReader::testedOk(archivePath(), &output), output.constData());
    // The changed file is kept as read, and z.txt after it is still added.
    QCOMPARE(ArchiveReader::names(archivePath()), QStringList({"registo.log", "z.txt"}));
    QCOMPARE(ArchiveReader::entries(archivePath()).size(), 2);
    QCOMPARE(m_log->events.last(), QStringLiteral("end"));
}

void TestZipArchiver::stopRequest_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("asked by the program") << "request";
    QTest::newRow("SIGTERM") << "raise";
    QTest::newRow("SIGHUP from another thread") << "thread";
    QTest::newRow("before the command") << "before";
}

void TestZipArchiver::stopRequest()
{
    QFETCH(QString, how);
    const QString folder = m_dir->filePath(QStringLiteral("dados"));
    makeFile(QStringLiteral("dados/1.bin"), randomBytes(3 * 1024 * 1024, 1));
    makeFile(QStringLiteral("dados/2.bin"), randomBytes(3 * 1024 * 1024, 2));
    makeFile(QStringLiteral("dados/3.txt"), "3\n");
    // Installed before the stop, so that both the raised and the sent signal turn into a pending
    // stop request.
    StopRequest::install();
    const auto stop = [&] {
        if (how == QLatin1String("raise")) {
            ::raise(SIGTERM);
        } else if (how == QLatin1String("thread")) {
            // The signal is sent from another thread. The wait then gives up to 5 seconds for the
            // request to show as pending.
            std::thread([] { ::kill(::getpid(), SIGHUP); }).join();
            QTRY_VERIFY_WITH_TIMEOUT(StopRequest::pending(), 5000);
        } else {
            StopRequest::request();
        }
    };
    // Stops on 2.bin's first progress event, so 1.bin is finished and 2.bin is in progress.
    connect(m_archiver.get(), &ZipArchiver::ZipProgress, m_archiver.get(),
            [&](const QString &name, double, double, bool newFile) {
                if (newFile && name == QLatin1String("2.bin"))
                    stop();
            });
    if (how == QLatin1String("before"))
        stop();
    // Before the command, a stop is pending only in the "before" row.
    QVERIFY(StopRequest::pending() == (how == QLatin1String("before")));
    {
        Watchdog watchdog("the add command");
        add(archivePath(), folder, QStringLiteral("*"));
    }

    // The request is still pending after the command; cleanup clears it.
    QVERIFY(StopRequest::pending());
    QCOMPARE(m_log->events.filter(QStringLiteral("error")),
             QStringList({QStringLiteral("error %1").arg(ZipArchiver::Interrupted)}));
    QVERIFY2(m_log->errorTexts.first().startsWith(
                 QStringLiteral("Cópia interrompida: o programa recebeu um pedido para terminar.")),
             qPrintable(m_log->errorTexts.first()));
    QCOMPARE(m_log->events.last(), QStringLiteral("end"));
    if (how == QLatin1String("before")) {
        QVERIFY2(m_log->errorTexts.first().endsWith(
                     QStringLiteral("\r\nFicaram por copiar os 3 ficheiros selecionados.\r\n") +
                     QStringList({folder + "/1.bin", folder + "/2.bin", folder + "/3.txt"})
                         .join("\r\n")),
                 qPrintable(m_log->errorTexts.first()));
        // With the stop pending from the start, no archive is begun, and all three files are
        // listed as not copied.
        QVERIFY(!QFile::exists(archivePath()));
        return;
    }
    // Named, after the count.
    QVERIFY2(m_log->errorTexts.first().endsWith(
                 QStringLiteral("\r\nFicaram por copiar 2 dos 3 ficheiros selecionados.\r\n") +
                 folder + "/2.bin\r\n" + folder + "/3.txt"),
             qPrintable(m_log->errorTexts.first()));
    // Whole, with the file before the stop; the one in progress is left out.
    QByteArray output;
    // The archive holds only the file that finished before the stop; 2.bin and 3.txt are listed.
    QVERIFY2(ArchiveReader::testedOk(archivePath(), &output), output.constData());
    QCOMPARE(ArchiveReader::names(archivePath()), QStringList({"1.bin"}));
    QCOMPARE(ArchiveReader::entries(archivePath()).size(), 1);
}

void TestZipArchiver::wholePathTakenIsReported()
{
    // An archive from elsewhere that already holds the file's name and its whole
    // path: there is no name left for it.
    const QString folder = m_dir->filePath(QStringLiteral("dados"));
    const QString path = makeFile(QStringLiteral("dados/a.txt"), "novo\n");
    const QString whole = SourceFiles::wholePathName(path);
    // The archive is made with Python's zipfile so that it already holds both a.txt and this
    // file's whole-path name, each as another file's entry.
    const auto made = ArchiveReader::run(
        QStringLiteral("python3"), {QStringLiteral("-c"),
                                    QStringLiteral("import sys, zipfile\n"
                                                   "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                                   "    z.writestr('a.txt', 'velho')\n"
                                                   "    z.writestr(sys.argv[2], 'velho')\n"),
                                    archivePath(), whole});
    QCOMPARE(made.exitCode, 0);

    // The bare name and the whole path are both taken by exact match, so there is no name left,
    // and the file is reported as not copied.
    add(archivePath(), folder, QStringLiteral("a.txt"));

    QCOMPARE(m_log->events.filter(QStringLiteral("error")),
             QStringList({QStringLiteral("error %1").arg(ZipArchiver::CannotReadSource)}));
    QVERIFY2(m_log->errorTexts.first().contains(path + QStringLiteral(" não foi copiado")),
             qPrintable(m_log->errorTexts.first()));
    QVERIFY(ArchiveReader::testedOk(archivePath()));
    QCOMPARE(ArchiveReader::names(archivePath()), QStringList({"a.txt", whole}));
}

void TestZipArchiver::writerGivesUpAnEntry()
{
    // An entry given up half-way leaves no trace: the next starts where it did.
    const auto deflated = [](const QByteArray &data) {
        z_stream stream{};
        // Raw deflate at level 6 into a buffer of deflateBound size, so Z_FINISH completes in a
        // single call.
        deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        QByteArray out(int(deflateBound(&stream, uLong(data.size()))), Qt::Uninitialized);
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
        stream.avail_in = uInt(data.size());
        stream.next_out = reinterpret_cast<Bytef *>(out.data());
        stream.avail_out = uInt(out.size());
        deflate(&stream, Z_FINISH);
        // The output is cut to what was written.
        out.truncate(qsizetype(stream.total_out));
        deflateEnd(&stream);
        return out;
    };
    const auto crc = [](const QByteArray &data) {
        return quint32(
            crc32(0, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size())));
    };
    const QByteArray a = textBytes(100000);
    const QByteArray b = randomBytes(200000, 9);
    const QByteArray c = textBytes(5000);
    const QDateTime now = QDateTime::currentDateTime();
    const auto permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

    ZipWriter writer;
    QVERIFY(writer.open(archivePath(), ZipWriter::Start::New));
    QVERIFY(writer.beginEntry({"a.txt", now, permissions, false}));
    const QByteArray packedA = deflated(a);
    QVERIFY(writer.write(packedA.constData(), packedA.size()));
    QVERIFY(writer.endEntry(quint64(a.size()), crc(a)));
    QVERIFY(writer.beginEntry({"b.bin", now, permissions, false}));
    const QByteArray packedB = deflated(b);
    // Only half of b's packed bytes, then the entry is given up.
    QVERIFY(writer.write(packedB.constData(), packedB.size() / 2));
    QVERIFY(writer.abandonEntry());
    QVERIFY(writer.beginEntry({"c.txt", now, permissions, false}));
    const QByteArray packedC = deflated(c);
    QVERIFY(writer.write(packedC.constData(), packedC.size()));
    QVERIFY(writer.endEntry(quint64(c.size()), crc(c)));
    // finish() returns 2: only the completed entries count.
    QCOMPARE(writer.finish(), 2);
    QCOMPARE(writer.problem(), ZipWriter::Problem::None);

    QByteArray output;
    QVERIFY2(ArchiveReader::testedOk(archivePath(), &output), output.constData());
    // Only a.txt and c.txt are in the archive, each with the SHA-1 of its bytes.
    QCOMPARE(ArchiveReader::rawEntries(archivePath()),
             QList<ArchiveReader::RawEntry>({{"a.txt", false, sha1(a)}, {"c.txt", false, sha1(c)}}));
    // Nothing of the entry given up is left between the two.
    QCOMPARE(QFileInfo(archivePath()).size() < packedA.size() + packedC.size() + 400, true);
}

// Runs the tests under a QCoreApplication; its thread is the main thread that EventLog checks
// events against.
QTEST_GUILESS_MAIN(TestZipArchiver)
#include "tst_ziparchiver.moc"
