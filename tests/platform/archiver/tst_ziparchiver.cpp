#include "ArchiveReader.h"
#include "ScratchMount.h"
#include "SourceFiles.h"
#include "ZipArchiver.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <libdeflate.h>
#include <sys/stat.h>
#include <zlib.h>

namespace {

QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(generator.generate() & 0xff);
    return bytes;
}

QByteArray textBytes(qsizetype size)
{
    QByteArray bytes;
    for (int line = 0; bytes.size() < size; ++line)
        bytes += "Registo " + QByteArray::number(line) + ";cliente;Vendas;" +
                 QByteArray::number(line * 37 % 1000) + ";Lisboa\r\n";
    bytes.truncate(size);
    return bytes;
}

// One add command's events, in the order they came.
struct EventLog
{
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
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            offThread = true;
    }
    void clear()
    {
        events.clear();
        errorTexts.clear();
        progress.clear();
    }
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

private:
    QString makeFile(const QString &relative, const QByteArray &content)
    {
        const QString path = m_dir->filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }
    // Adds folder + name to `archive` with the program's settings.
    void add(const QString &archive, const QString &folder, const QString &name)
    {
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
    const QDateTime modified(QDate(2021, 3, 4), QTime(5, 6, 8));
    for (const QString name : {"texto.txt", "vazio.dat", "binário ação.bin"}) {
        QFile file(folder + u'/' + name);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }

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
        QCOMPARE(entry["method"].toInt(), Z_DEFLATED);
        QVERIFY2(entry["flags"].toInt() & 0x800, qPrintable(name)); // UTF-8 name
        QCOMPARE(entry["date"].toArray(), QJsonArray({2021, 3, 4, 5, 6, 8}));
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
    QCOMPARE(second.st_ino, first.st_ino); // the same file, added to
    QVERIFY(archive.open(QIODevice::ReadOnly));
    QCOMPARE(archive.read(firstEntry.size()), firstEntry);
    QCOMPARE(ArchiveReader::entries(archivePath()).at(0).toObject()["offset"].toInt(), 0);
}

void TestZipArchiver::existingArchive_data()
{
    QTest::addColumn<bool>("append");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("added to") << true << QStringList({"velho.txt", "novo.txt"});
    QTest::newRow("replaced") << false << QStringList({"novo.txt"});
}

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
    QCOMPARE(made.exitCode, 0);

    m_archiver->setArchiveFile(archivePath());
    m_archiver->setAppendToArchive(append);
    m_archiver->setKeepExistingEntries(true);
    m_archiver->setSourceFolder(m_dir->filePath(QStringLiteral("dados")));
    m_archiver->setSourceName(QStringLiteral("novo.txt"));
    m_archiver->AddFiles();

    QCOMPARE(m_log->errorTexts, QStringList());
    QVERIFY(ArchiveReader::testedOk(archivePath()));
    QCOMPARE(ArchiveReader::names(archivePath()), expected);
    if (append)
        QCOMPARE(ArchiveReader::content(archivePath(), "velho.txt"), QByteArray("velho\n"));
}

void TestZipArchiver::wildcards_data()
{
    QTest::addColumn<QString>("folderStyle");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("expected");
    const QStringList everything = {".oculto", "a.txt", "ab.txt", "B.txt", "c.log", "semext"};
    QTest::newRow("*") << "/"
                       << "*" << everything;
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

    QCOMPARE(m_log->errorTexts, QStringList());
    QVERIFY(ArchiveReader::testedOk(archivePath()));
    QCOMPARE(ArchiveReader::names(archivePath()), expected);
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
    const QString yWhole = SourceFiles::wholePathName(y);

    add(archivePath(), x, QStringLiteral("a.txt"));
    add(archivePath(), x, QStringLiteral("a.txt")); // the same file again
    add(archivePath(), y, QStringLiteral("a.txt")); // another file of that name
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
    m_archiver->setKeepExistingEntries(false);
    m_archiver->setSourceFolder(m_dir->filePath(QStringLiteral("x")));
    m_archiver->setSourceName(QStringLiteral("*"));
    m_archiver->AddFiles();
    m_archiver->setSourceFolder(m_dir->filePath(QStringLiteral("y")));
    m_archiver->setSourceName(QStringLiteral("a.txt"));
    m_archiver->AddFiles();

    QCOMPARE(m_log->errorTexts, QStringList());
    QVERIFY(ArchiveReader::testedOk(archivePath()));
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
    QTest::newRow("only a folder matches")
        << "copia.zip"
        << "."
        << "dados" << int(ZipArchiver::NothingToCompress) << "dados";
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
    QTest::newRow("no destination") << ""
                                    << "dados"
                                    << "um.txt" << int(ZipArchiver::InvalidDestination) << "";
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
    if (name == QLatin1String("ilegivel.txt"))
        QVERIFY(QFile::link(QStringLiteral("/proc/self/mem"),
                            m_dir->filePath(QStringLiteral("dados/ilegivel.txt"))));
    add(archivePath(), m_dir->filePath(QStringLiteral("dados")), QStringLiteral("um.txt"));
    QCOMPARE(m_log->errorTexts, QStringList());
    m_log->clear();

    const QString target = destination.isEmpty() ? QString() : m_dir->filePath(destination);
    m_archiver->setArchiveFile(target);
    m_archiver->setAppendToArchive(true);
    m_archiver->setKeepExistingEntries(true);
    m_archiver->setSourceFolder(m_dir->filePath(folder));
    m_archiver->setSourceName(name);
    m_archiver->AddFiles();

    QCOMPARE(m_log->events.first(), QStringLiteral("start"));
    QCOMPARE(m_log->events.last(), QStringLiteral("end"));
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
    if (target.contains(QLatin1String("drop_caches")) && QFile(target).open(QIODevice::ReadOnly))
        QSKIP("this system lets the test read /proc/sys/vm/drop_caches");
    makeFile(QStringLiteral("dados/a.txt"), textBytes(100000));
    QVERIFY(QFile::link(target, m_dir->filePath(QStringLiteral("dados/b.txt"))));
    makeFile(QStringLiteral("dados/c.txt"), "c\n");

    add(archivePath(), m_dir->filePath(QStringLiteral("dados")), QStringLiteral("*.txt"));

    QCOMPARE(m_log->events.filter(QStringLiteral("error")),
             QStringList({QStringLiteral("error %1").arg(ZipArchiver::CannotReadSource)}));
    QVERIFY2(m_log->errorTexts.first().contains(QLatin1String("b.txt")),
             qPrintable(m_log->errorTexts.first()));
    QVERIFY(ArchiveReader::testedOk(archivePath()));
    QCOMPARE(ArchiveReader::names(archivePath()), QStringList({"a.txt"}));
    QCOMPARE(ArchiveReader::content(archivePath(), "a.txt"), textBytes(100000));
}

void TestZipArchiver::readOnlyDestination()
{
    ScratchMount mount(m_dir->filePath(QStringLiteral("montagem")), QStringLiteral("1m"));
    if (!mount.ok())
        QSKIP(qPrintable(mount.error()));
    makeFile(QStringLiteral("dados/um.txt"), "um\n");
    makeFile(QStringLiteral("dados/dois.txt"), "dois\n");
    const QString archive = mount.folder() + QStringLiteral("/copia.zip");
    const QString fresh = mount.folder() + QStringLiteral("/nova.zip");
    add(archive, m_dir->filePath(QStringLiteral("dados")), QStringLiteral("um.txt"));
    QCOMPARE(m_log->errorTexts, QStringList());
    if (!mount.makeReadOnly())
        QSKIP(qPrintable(mount.error()));

    for (const QString &target : {archive, fresh}) {
        m_log->clear();
        add(target, m_dir->filePath(QStringLiteral("dados")), QStringLiteral("dois.txt"));
        QCOMPARE(
            m_log->events.filter(QStringLiteral("error")),
            QStringList({QStringLiteral("error %1").arg(ZipArchiver::CannotWriteDestination)}));
    }
    QVERIFY(ArchiveReader::testedOk(archive));
    QCOMPARE(ArchiveReader::names(archive), QStringList({"um.txt"}));
    QVERIFY(!QFile::exists(fresh));
}

void TestZipArchiver::diskFull()
{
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
    mount.fill();
    const QString fresh = mount.folder() + QStringLiteral("/nova.zip");
    add(fresh, folder, QStringLiteral("3-grande.bin"));
    QCOMPARE(m_log->events.filter(QStringLiteral("error")),
             QStringList({QStringLiteral("error %1").arg(ZipArchiver::DiskFull)}));
    QVERIFY(!QFile::exists(fresh));
    QVERIFY(ArchiveReader::testedOk(archive));
}

void TestZipArchiver::eventsOfACommand()
{
    const QString folder = m_dir->filePath(QStringLiteral("dados"));
    makeFile(QStringLiteral("dados/1.txt"), textBytes(1000));
    makeFile(QStringLiteral("dados/2.bin"), randomBytes(8 * 1024 * 1024, 5));
    makeFile(QStringLiteral("dados/3.txt"), QByteArray());
    QSignalSpy starts(m_archiver.get(), &ZipArchiver::ZipStart);
    QSignalSpy ends(m_archiver.get(), &ZipArchiver::ZipEnd);

    add(archivePath(), folder, QStringLiteral("*"));

    QCOMPARE(starts.size(), 1);
    QCOMPARE(ends.size(), 1);
    const QStringList &events = m_log->events;
    QCOMPARE(events.first(), QStringLiteral("start"));
    QCOMPARE(events.last(), QStringLiteral("end"));
    QCOMPARE(events.size(), m_log->progress.size() + 2);

    QStringList newFiles;
    double lastTotal = 0;
    double lastFile = 0;
    int eventsOfLarge = 0;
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
    const QByteArray data = zeros    ? QByteArray(size, '\0')
                            : random ? randomBytes(size, quint32(size))
                                     : textBytes(size);
    makeFile(QStringLiteral("dados/ficheiro.bin"), data);

    add(archivePath(), m_dir->filePath(QStringLiteral("dados")), QStringLiteral("ficheiro.bin"));

    QCOMPARE(m_log->errorTexts, QStringList());
    QByteArray output;
    QVERIFY2(ArchiveReader::testedOk(archivePath(), &output), output.constData());
    QCOMPARE(ArchiveReader::content(archivePath(), QStringLiteral("ficheiro.bin")), data);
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
        const QString name = QStringLiteral("f%1.dat").arg(i, 3, 10, QLatin1Char('0'));
        const qsizetype size = i % 40 == 7 ? 3 * 1024 * 1024 + i : sizes.bounded(1, 64 * 1024);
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
    QCOMPARE(newFiles, names);
    QCOMPARE(m_log->events.first(), QStringLiteral("start"));
    QCOMPARE(m_log->events.last(), QStringLiteral("end"));
}

void TestZipArchiver::pathsWithoutRoot_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("whole");
    QTest::newRow("unix") << "/home/x/a.txt"
                          << "/home/x"
                          << "home/x/a.txt";
    QTest::newRow("drive") << "C:\\Dados\\a.txt"
                           << "C:\\Dados\\"
                           << "Dados/a.txt";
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
    expectedFolder.replace(u'\\', u'/');
    QCOMPARE(SourceFiles::normalizedFolder(folder), expectedFolder);
}

QTEST_GUILESS_MAIN(TestZipArchiver)
#include "tst_ziparchiver.moc"
