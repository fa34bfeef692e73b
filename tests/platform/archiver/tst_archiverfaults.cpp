#include "ArchiveReader.h"
#include "BlockDeflater.h"
#include "FaultyMount.h"
#include "ZipArchiver.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

QByteArray sha1(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex();
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct EventLog
{
    explicit EventLog(ZipArchiver &archiver)
    {
        QObject::connect(&archiver, &ZipArchiver::ZipStart,
                         [this] { events << QStringLiteral("start"); });
        QObject::connect(&archiver, &ZipArchiver::ZipEnd,
                         [this] { events << QStringLiteral("end"); });
        QObject::connect(&archiver, &ZipArchiver::ZipError, [this](int code, const QString &text) {
            events << QStringLiteral("error %1").arg(code);
            errorTexts << text;
        });
        QObject::connect(&archiver, &ZipArchiver::ZipProgress,
                         [this](const QString &name, double, double total, bool newFile) {
                             if (newFile)
                                 started << name;
                             lastTotal = total;
                         });
    }
    void clear()
    {
        events.clear();
        errorTexts.clear();
        started.clear();
        lastTotal = -1;
    }
    QStringList events; // start, end and errors
    QStringList errorTexts;
    QStringList started; // names, as each file's first progress event came
    double lastTotal = -1;
};

const QString kReadError = QStringLiteral("Erro de entrada/saída no dispositivo");

} // namespace

class TestArchiverFaults : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void readFailsHalfWay_data();
    void readFailsHalfWay();
    void folderCannotBeListed_data();
    void folderCannotBeListed();

private:
    // Mounts faultyfs.py with a failing file of `size` bytes whose reads fail
    // from `faultAt`; false (the test skipped or failed) when it cannot.
    bool mount(qint64 size, qint64 faultAt)
    {
        m_mount =
            std::make_unique<FaultyMount>(m_dir->filePath(QStringLiteral("falhas")), size, faultAt);
        if (!m_mount->skipReason().isEmpty())
            QTest::qSkip(qPrintable(m_mount->skipReason()), __FILE__, __LINE__);
        else if (!m_mount->ok())
            QTest::qFail(qPrintable(m_mount->error()), __FILE__, __LINE__);
        return m_mount->ok();
    }
    void add(const QString &archive, const QString &folder, const QString &name)
    {
        m_archiver->setArchiveFile(archive);
        m_archiver->setAppendToArchive(true);
        m_archiver->setKeepExistingEntries(true);
        m_archiver->setSourceFolder(folder);
        m_archiver->setSourceName(name);
        m_archiver->AddFiles();
    }
    QString archivePath() const { return m_dir->filePath(QStringLiteral("copia.zip")); }
    // A fault this far into a file lies past what the archiver reads ahead of
    // what it writes (a few blocks for each worker): the file's entry was begun,
    // and part of it written, when the read fails.
    static qint64 beyondReadAhead()
    {
        return BlockDeflater::kBlockSize * (8 * BlockDeflater::defaultWorkers() + 8);
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FaultyMount> m_mount;
    std::unique_ptr<ZipArchiver> m_archiver;
    std::unique_ptr<EventLog> m_log;
};

void TestArchiverFaults::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_archiver = std::make_unique<ZipArchiver>();
    m_log = std::make_unique<EventLog>(*m_archiver);
}

void TestArchiverFaults::cleanup()
{
    m_log.reset();
    m_archiver.reset();
    // Before the folder goes: nothing is removed through a live mount.
    m_mount.reset();
    m_dir.reset();
}

void TestArchiverFaults::readFailsHalfWay_data()
{
    QTest::addColumn<qint64>("faultAt");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("existing");
    QTest::addColumn<QStringList>("kept");

    const QStringList good = {"a-bom.txt", "c-depois.txt"};
    // Blocks are read ahead of the writing: none of the file is written yet, but
    // in the second row its first block waits to be.
    QTest::newRow("in its first block") << qint64(256 * 1024) << "*" << false << good;
    QTest::newRow("in its second block")
        << qint64(BlockDeflater::kBlockSize + 512 * 1024) << "*" << false << good;
    QTest::newRow("after part was written") << beyondReadAhead() << "*" << false << good;
    QTest::newRow("after part was written, existing archive")
        << beyondReadAhead() << "*" << true
        << QStringList({"antes.txt", "a-bom.txt", "c-depois.txt"});
    // The archive this command started keeps nothing: none is left behind.
    QTest::newRow("the only file, after part was written")
        << beyondReadAhead() << "b-falha.bin" << false << QStringList();
}

void TestArchiverFaults::readFailsHalfWay()
{
    QFETCH(qint64, faultAt);
    QFETCH(QString, name);
    QFETCH(bool, existing);
    QFETCH(QStringList, kept);
    if (!mount(faultAt + 4 * BlockDeflater::kBlockSize, faultAt))
        return;
    const QString folder = m_mount->path(QStringLiteral("dados"));
    if (existing) {
        const QString before = m_dir->filePath(QStringLiteral("antes.txt"));
        QFile file(before);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("antes\n") == 6);
        file.close();
        add(archivePath(), m_dir->path(), QStringLiteral("antes.txt"));
        QCOMPARE(m_log->errorTexts, QStringList());
        m_log->clear();
    }

    add(archivePath(), folder, name);

    QCOMPARE(m_log->events,
             QStringList({QStringLiteral("start"),
                          QStringLiteral("error %1").arg(ZipArchiver::CannotReadSource),
                          QStringLiteral("end")}));
    // One line, naming the file and the system's reason in the user's words.
    QCOMPARE(
        m_log->errorTexts.first(),
        QStringLiteral("Não foi possível ler o ficheiro %1: %2")
            .arg(QDir::toNativeSeparators(folder + QStringLiteral("/b-falha.bin")), kReadError));
    if (faultAt >= beyondReadAhead()) {
        // The fault came while its entry was being written.
        QVERIFY2(m_log->started.contains(QStringLiteral("b-falha.bin")),
                 qPrintable(m_log->started.join(u' ')));
    }
    if (kept.isEmpty()) {
        QVERIFY(!QFile::exists(archivePath()));
        return;
    }
    // The file left out counts as done.
    QCOMPARE(m_log->lastTotal, 100.0);
    QByteArray unzipSays;
    QVERIFY2(ArchiveReader::testedOk(archivePath(), &unzipSays), unzipSays.constData());
    QCOMPARE(ArchiveReader::names(archivePath()), kept);
    QStringList pythonNames;
    for (const QJsonValue &entry : ArchiveReader::entries(archivePath()))
        pythonNames << entry.toObject().value(QStringLiteral("name")).toString();
    QCOMPARE(pythonNames, kept);
    const QJsonObject digests = ArchiveReader::digests(archivePath());
    for (const QString &good : {QStringLiteral("a-bom.txt"), QStringLiteral("c-depois.txt")})
        QCOMPARE(digests.value(good).toString().toLatin1(), sha1(readAll(folder + u'/' + good)));
    // What was written of the failed file was cut away, not left as dead bytes.
    QVERIFY2(QFileInfo(archivePath()).size() < 64 * 1024,
             qPrintable(QString::number(QFileInfo(archivePath()).size())));
}

void TestArchiverFaults::folderCannotBeListed_data()
{
    QTest::addColumn<QString>("folder");
    QTest::newRow("cannot be opened") << "fechada";
    QTest::newRow("cannot be read") << "ilegivel";
}

void TestArchiverFaults::folderCannotBeListed()
{
    QFETCH(QString, folder);
    if (!mount(1024, 1024))
        return;
    add(archivePath(), m_mount->path(QStringLiteral("dados")), QStringLiteral("a-bom.txt"));
    QCOMPARE(m_log->errorTexts, QStringList());
    const QByteArray before = readAll(archivePath());
    const QString fresh = m_dir->filePath(QStringLiteral("nova.zip"));

    for (const QString &archive : {archivePath(), fresh}) {
        m_log->clear();
        add(archive, m_mount->path(folder), QStringLiteral("*"));
        // An error naming the folder; not "nothing to compress", as for an empty one.
        QCOMPARE(m_log->events,
                 QStringList({QStringLiteral("start"),
                              QStringLiteral("error %1").arg(ZipArchiver::CannotReadSource),
                              QStringLiteral("end")}));
        QCOMPARE(m_log->errorTexts.first(),
                 QStringLiteral("Não foi possível ler a pasta %1: %2")
                     .arg(QDir::toNativeSeparators(m_mount->path(folder) + u'/'), kReadError));
    }
    // The archive is as it was, and none was started for nothing.
    QCOMPARE(readAll(archivePath()), before);
    QVERIFY(ArchiveReader::testedOk(archivePath()));
    QCOMPARE(ArchiveReader::names(archivePath()), QStringList({"a-bom.txt"}));
    QVERIFY(!QFile::exists(fresh));
}

QTEST_GUILESS_MAIN(TestArchiverFaults)
#include "tst_archiverfaults.moc"
