#include "ArchiveReader.h"
#include "ScratchMount.h"
#include "TdsTestServer.h"
#include "principal.h"

#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

// A listening socket for the display check: a local one at a path, or TCP on
// the loopback at a port the system picks.
class Listener
{
public:
    explicit Listener(const QString &path)
    {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        std::copy(name.begin(), name.end(), address.sun_path);
        m_ok = ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
               ::listen(m_fd, 4) == 0;
    }
    Listener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        m_ok = ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), length) == 0 &&
               ::listen(m_fd, 4) == 0 &&
               ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) == 0;
        m_port = ntohs(address.sin_port);
    }
    ~Listener() { close(); }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    bool ok() const { return m_ok; }
    int port() const { return m_port; }
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
    int m_port = 0;
    bool m_ok = false;
};

// How the program is started.
struct Options
{
    QStringList arguments{"AUTO"};
    QString display;                    // DISPLAY for the program; none when empty
    QMap<QString, QString> environment; // more variables for the program
    // Runs in the child before exec (e.g. to give it another stdout).
    std::function<void()> childSetup;
    QString stderrFile; // standard error into this file
};

// A TCP display that takes every connection and hangs up at once.
class HangingUp
{
public:
    HangingUp()
    {
        if (m_listener.ok())
            m_thread = std::thread([fd = m_listener.fd()] {
                int client;
                while ((client = ::accept(fd, nullptr, nullptr)) >= 0)
                    ::close(client);
            });
    }
    ~HangingUp()
    {
        ::shutdown(m_listener.fd(), SHUT_RDWR); // ends the accept
        if (m_thread.joinable())
            m_thread.join();
    }
    const Listener &listener() const { return m_listener; }

private:
    Listener m_listener;
    std::thread m_thread;
};

// A real X server that lets in only the holders of its cookie.
class GuardedXServer
{
public:
    GuardedXServer()
    {
        if (QStandardPaths::findExecutable("Xvfb").isEmpty() ||
            QStandardPaths::findExecutable("xauth").isEmpty())
            return;
        const QByteArray cookie = QByteArray::number(QRandomGenerator::global()->generate64(), 16)
                                      .rightJustified(16, '0')
                                      .repeated(2);
        // The server takes every cookie of its file, whatever display the entry
        // names; it picks a free display number itself, so that servers started
        // at once (other tests, other builds) never race for one.
        if (!addCookie(QStringLiteral(":0"), cookie))
            return;
        m_server.start("Xvfb", {"-displayfd", "1", "-auth", cookieFile(), "-nolisten", "tcp"});
        // It writes its number once it takes clients: its socket appears
        // earlier, while a loaded machine may still be setting it up.
        if (!m_server.waitForReadyRead(30000))
            return;
        bool ok = false;
        const int number = m_server.readLine().trimmed().toInt(&ok);
        if (!ok)
            return;
        m_display = QStringLiteral(":%1").arg(number);
        m_ready = addCookie(m_display, cookie);
    }
    ~GuardedXServer()
    {
        m_server.terminate();
        m_server.waitForFinished(5000);
    }
    bool ready() const { return m_ready; }
    QString display() const { return m_display; }
    QString cookieFile() const { return m_files.filePath("cookie"); }

private:
    // Clients find the cookie by the display they open.
    bool addCookie(const QString &display, const QByteArray &cookie) const
    {
        QProcess xauth; // says on stderr that it makes the file
        xauth.setStandardErrorFile(QProcess::nullDevice());
        xauth.start("xauth",
                    {"-f", cookieFile(), "add", display, ".", QString::fromLatin1(cookie)});
        return xauth.waitForFinished() && xauth.exitCode() == 0;
    }

    QTemporaryDir m_files;
    QString m_display;
    QProcess m_server;
    bool m_ready = false;
};

} // namespace

// The program itself, copied into a folder of its own and started unattended
// on a machine with no display.
class TestProgram : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void endsWhenNobodyCanWait_data();
    void endsWhenNobodyCanWait();
    void commandLineWithoutDisplay_data();
    void commandLineWithoutDisplay();
    void runsJobOfAnotherFolder();
    void runsJobUnattended();
    void historyThatCannotBeSaved();
    void runsBothHalvesInOrder();
    void endings_data();
    void endings();
    void readerThatNeverReads();
    void notAFile_data();
    void notAFile();
    void historyInAClosedFolder();
    void stopAfterBackupComplete();
    void displayEnvironment_data();
    void displayEnvironment();
    void standardOutputClosed();
    void displayThatIsGone_data();
    void displayThatIsGone();
    void displayThatLetsUsIn();
    void displayCheck_data();
    void displayCheck();
    void stopDuringDatabaseStep();
    void stopWhileConnecting();
    void stopDuringArchiveStep();
    void stopDuringReadBack();
    void stopKeepsTheOldArchive_data();
    void stopKeepsTheOldArchive();
    void oneRunAtATime();
    void modesOfWhatARunWrites();

private:
    void prepare(QProcess &p, const Options &options)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        // A scheduler's session: no runtime folder either.
        env.remove("XDG_RUNTIME_DIR");
        if (!options.display.isEmpty())
            env.insert("DISPLAY", options.display);
        for (auto i = options.environment.cbegin(); i != options.environment.cend(); ++i)
            env.insert(i.key(), i.value());
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(QDir::tempPath());
        if (!options.stderrFile.isEmpty())
            p.setStandardErrorFile(options.stderrFile);
        if (options.childSetup)
            p.setChildProcessModifier(options.childSetup);
    }
    int run(QString *out = nullptr, QString *err = nullptr, const Options &options = {})
    {
        QProcess p;
        prepare(p, options);
        p.start(m_dir->filePath("copias"), options.arguments);
        if (!p.waitForFinished(60000))
            return -1;
        if (out)
            *out = QString::fromUtf8(p.readAllStandardOutput());
        if (err)
            *err = QString::fromUtf8(p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    }
    // Starts the program, sends SIGTERM once its standard output shows `text` (and
    // `thenWaitMs` more),
    // and returns its exit status (-2 when a signal ended it).
    int stopWhenShown(const QString &text, QString *out, int thenWaitMs = 0, int signal = SIGTERM,
                      QString *err = nullptr)
    {
        QProcess p;
        prepare(p, {});
        p.start(m_dir->filePath("copias"), {"AUTO"});
        QByteArray seen;
        QElapsedTimer clock;
        clock.start();
        while (!seen.contains(text.toUtf8()) && clock.elapsed() < 60000 &&
               p.state() != QProcess::NotRunning) {
            p.waitForReadyRead(1000);
            seen += p.readAllStandardOutput();
        }
        if (!seen.contains(text.toUtf8())) {
            *out = QString::fromUtf8(seen);
            return -3;
        }
        if (thenWaitMs > 0)
            QTest::qWait(thenWaitMs);
        ::kill(pid_t(p.processId()), signal);
        if (!p.waitForFinished(60000))
            return -1;
        *out = QString::fromUtf8(seen + p.readAllStandardOutput());
        if (err)
            *err = QString::fromUtf8(p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    }
    void writeJob(const QByteArray &job)
    {
        QFile f(m_dir->filePath("copy.txt"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(job);
    }
    // The connection settings: one ADO connection string.
    void writeSettings(const QString &connectionString)
    {
        QFile f(m_dir->filePath("InstSS.txt"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(connectionString.toUtf8() + "\r\n");
    }
    QString history(const QString &name)
    {
        QFile f(m_dir->filePath(name));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString("<none>");
    }
    QByteArray bytesOf(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
    }
    void writeFile(const QString &path, const QByteArray &content)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(content), content.size());
    }
    // Random bytes, which no compression shortens: the archiver takes a while.
    void writeRandomFile(const QString &path, int mebibytes)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QList<quint32> block(1 << 18);
        for (int i = 0; i < mebibytes; ++i) {
            QRandomGenerator::global()->fillRange(block.data(), block.size());
            f.write(reinterpret_cast<const char *>(block.data()), block.size() * 4);
        }
    }
    // What runs left beside the archive while they wrote it.
    QStringList pendingFiles()
    {
        return QDir(m_dir->path()).entryList({"copia.zip.copias-incompleto-*"}, QDir::Files);
    }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestProgram::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    const QString program = QDir(qEnvironmentVariable("COPIAS_BIN_DIR")).filePath("copias");
    QVERIFY2(QFile::copy(program, m_dir->filePath("copias")), qPrintable(program));
}

void TestProgram::endsWhenNobodyCanWait_data()
{
    QTest::addColumn<QByteArray>("job");
    QTest::addColumn<QString>("message");
    QTest::newRow("no job file") << QByteArray() << "Sem configurações definidas";
    QTest::newRow("invalid job") << QByteArray("F=/x\r\nD=/y.zip\r\n") << "Configurações inválidas";
}

void TestProgram::endsWhenNobodyCanWait()
{
    QFETCH(QByteArray, job);
    if (!job.isEmpty())
        writeJob(job);
    QString err;
    // Nothing was attempted.
    QCOMPARE(run(nullptr, &err), 2);
    QTEST(err.trimmed().split('\n').last(), "message");
}

// Help, version and a refused word answer at once, with no display and before
// any is looked for (a DISPLAY that hangs would hold them otherwise).
void TestProgram::commandLineWithoutDisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out"); // first line of standard output
    QTest::addColumn<QString>("err"); // first line of standard error
    const QString usage = QString::fromUtf8("Utilização: copias [--pasta PASTA] [AUTO | VERIFICAR]");
    QTest::newRow("--help") << QStringList{"--help"} << 0 << usage << QString();
    QTest::newRow("-h") << QStringList{"-h"} << 0 << usage << QString();
    QTest::newRow("-?") << QStringList{"-?"} << 0 << usage << QString();
    QTest::newRow("/?") << QStringList{"/?"} << 0 << usage << QString();
    QTest::newRow("help after AUTO") << QStringList{"AUTO", "--help"} << 0 << usage << QString();
    QTest::newRow("--version") << QStringList{"--version"} << 0 << "copias 2008.1.1" << QString();
    QTest::newRow("unknown option after AUTO")
        << QStringList{"AUTO", "-v"} << 2 << QString() << QString::fromUtf8("copias: opção desconhecida: -v");
    QTest::newRow("unknown word with a slash")
        << QStringList{"/auto"} << 2 << QString() << QString::fromUtf8("copias: opção desconhecida: /auto");
    QTest::newRow("--pasta without a folder")
        << QStringList{"AUTO", "--pasta"} << 2 << QString()
        << QString::fromUtf8("copias: falta a pasta a seguir a --pasta");
    QTest::newRow("--pasta naming no folder")
        << QStringList{"--pasta", "/nenhuma/pasta", "AUTO"} << 2 << QString()
        << QString::fromUtf8("copias: a pasta indicada em --pasta não existe: /nenhuma/pasta");
}

void TestProgram::commandLineWithoutDisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, err);
    // A display that never answers: the words must not wait for it.
    Listener silent;
    QVERIFY(silent.ok());
    Options options;
    options.arguments = arguments;
    options.display = QStringLiteral("127.0.0.1:%1").arg(silent.port() - 6000);
    QString out;
    QString errors;
    QTEST(run(&out, &errors, options), "status");
    QTEST(out.section('\n', 0, 0), "out");
    QCOMPARE(errors.section('\n', 0, 0), err);
    if (!err.isEmpty()) // the usage follows the refusal
        QVERIFY(errors.contains(QString::fromUtf8("Utilização: copias")));
    QVERIFY(!QFile::exists(m_dir->filePath("LOG_LAST.txt")));
}

// --pasta: the job, the settings and the history of another folder.
void TestProgram::runsJobOfAnotherFolder()
{
    QTemporaryDir other;
    QFile data(other.filePath("a.txt"));
    QVERIFY(data.open(QIODevice::WriteOnly));
    data.write("dados");
    data.close();
    const QString zip = other.filePath("copia.zip");
    QFile job(other.filePath("COPY.TXT"));
    QVERIFY(job.open(QIODevice::WriteOnly));
    job.write(("T=x\r\nF=" + data.fileName() + "\r\nD=" + zip + "\r\n").toUtf8());
    job.close();
    Options options;
    options.arguments = QStringList{"--pasta", other.path(), "auto"};
    QCOMPARE(run(nullptr, nullptr, options), 0);
    QCOMPARE(QProcess::execute("unzip", {"-tq", zip}), 0);
    QVERIFY(QFile::exists(other.filePath("LOG_COPY.txt")));
    QVERIFY(!QFile::exists(m_dir->filePath("LOG_COPY.txt")));
}

void TestProgram::runsJobUnattended()
{
    QDir(m_dir->path()).mkdir("dados");
    for (const char *name : {"um.txt", "dois.txt", "três.txt"}) {
        QFile f(m_dir->filePath(QStringLiteral("dados/") + QString::fromUtf8(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(20000, 'x'));
    }
    const QString zip = m_dir->filePath("copia.zip");
    writeJob(("T=Cópia\r\nF=" + m_dir->filePath("dados/*.txt") + "\r\nD=" + zip + "\r\n").toUtf8());
    QString out;
    QString err;
    QCOMPARE(run(&out, &err), 0);
    // A scheduler mails what a run writes on standard error.
    QCOMPARE(err, QString());
    QVERIFY(out.contains("Copiar Ficheiros> " + zip));
    QVERIFY(out.contains(QString::fromUtf8("três.txt")));
    QVERIFY(out.contains(QString::fromUtf8("»» CONCLUÍDA COM SUCESSO    ««")));
    QVERIFY(QFile::exists(m_dir->filePath("LOG_LAST.txt")));
    QVERIFY(QFile::exists(m_dir->filePath("LOG_COPY.txt")));
    QCOMPARE(QProcess::execute("unzip", {"-tq", zip}), 0);
}

// A history that cannot be saved does not fail the run, but is not lost unseen.
void TestProgram::historyThatCannotBeSaved()
{
    QVERIFY(QDir(m_dir->path()).mkdir("LOG_COPY.txt")); // a folder in its place
    const QString zip = m_dir->filePath("copia.zip");
    writeJob(("T=x\r\nF=" + m_dir->filePath("copias") + "\r\nD=" + zip + "\r\n").toUtf8());
    QString err;
    QCOMPARE(run(nullptr, &err), 0);
    QVERIFY2(err.startsWith(QString::fromUtf8("Não foi possível gravar o historial em ") +
                            m_dir->filePath("LOG_COPY.txt") + ": "),
             qPrintable(err));
    QVERIFY(QFile::exists(m_dir->filePath("LOG_LAST.txt")));
}

void TestProgram::runsBothHalvesInOrder()
{
    TdsTestServer server;
    server.addLogin("copias", "segredo");
    server.addDatabase("Vendas");
    writeSettings(server.adoConnectionString("copias", "segredo"));
    QDir(m_dir->path()).mkdir("bak");
    const QString backupFolder = m_dir->filePath("bak") + "/";
    const QString zip = m_dir->filePath("copia.zip");
    writeJob(("T=Cópia\r\nB=Vendas\r\nL=" + backupFolder + "\r\nF=" + backupFolder +
              "Vendas.BAK\r\nD=" + zip + "\r\n")
                 .toUtf8());
    QString out;
    QCOMPARE(run(&out), 0);
    const QStringList lines = out.split('\n');
    const qsizetype backup = lines.indexOf("  >Vendas... OK!");
    const qsizetype archive = lines.indexOf("Copiar Ficheiros> " + zip);
    QVERIFY2(backup > 0 && lines.at(backup - 1) == "Executar BACKUP's...", qPrintable(out));
    QVERIFY2(archive > backup, qPrintable(out));
    QVERIFY(out.contains(QString::fromUtf8("»» CONCLUÍDA COM SUCESSO    ««")));
    QCOMPARE(server.completedBackups(), 1);
    QProcess unzip;
    unzip.start("unzip", {"-Z1", zip});
    QVERIFY(unzip.waitForFinished());
    QCOMPARE(unzip.readAllStandardOutput().trimmed(), QByteArray("Vendas.BAK"));
}

// One rule for the banner, the exit status and standard error: success only
// when everything the job asked for was done; a failed run names its job and
// first failure on standard error, with the journal's error prefix when
// standard error is the journal.
void TestProgram::endings_data()
{
    QTest::addColumn<QString>("database"); // B= line; empty: none
    QTest::addColumn<QString>("settings"); // "ok", "empty", "refused"
    QTest::addColumn<QString>("file");     // F= under bak/; empty: no archive part
    QTest::addColumn<bool>("verify");
    QTest::addColumn<QString>("banner");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("failure"); // on standard error; empty: nothing there
    const QString onlyDatabases = QString::fromUtf8("»» CONCLUÍDO(S) COM SUCESSO ««");
    const QString archived = QString::fromUtf8("»» CONCLUÍDA COM SUCESSO    ««");
    const QString failed = QString::fromUtf8("»»   PROCESSO COM FALHAS    ««");
    QTest::newRow("all OK") << "Vendas" << "ok" << "outro.txt" << false << archived << 0 << "";
    QTest::newRow("databases only, all OK")
        << "Vendas" << "ok" << "" << false << onlyDatabases << 0 << "";
    QTest::newRow("one database Erro!, with files")
        << "Nenhuma" << "ok" << "outro.txt" << false << failed << 1 << ">Nenhuma... Erro! ";
    QTest::newRow("one database Erro!, without files")
        << "Nenhuma" << "ok" << "" << false << failed << 1 << ">Nenhuma... Erro! ";
    QTest::newRow("empty settings with databases")
        << "Vendas" << "empty" << "" << false << failed << 1
        << "Ligação ao Servidor não Definida.";
    QTest::newRow("empty settings, files archived")
        << "Vendas" << "empty" << "outro.txt" << false << failed << 1
        << "com falhas: Ligação ao Servidor não Definida.\n";
    QTest::newRow("server refused") << "Vendas" << "refused" << "" << false << failed << 1
                                    << "Erro! Unable to connect";
    // What the archiver says of it is its own business.
    QTest::newRow("a file missing") << "" << "ok" << "falta.txt" << false << failed << 1 << "";
    QTest::newRow("verification failed")
        << "Estragada" << "ok" << "outro.txt" << true << failed << 1 << ">Estragada... Erro! ";
}

void TestProgram::endings()
{
    QFETCH(QString, database);
    QFETCH(QString, settings);
    QFETCH(QString, file);
    QFETCH(bool, verify);
    QFETCH(QString, banner);
    QFETCH(int, status);
    QFETCH(QString, failure);
    TdsTestServer server;
    server.addLogin("copias", "segredo");
    server.addDatabase("Vendas");
    server.addDatabase("Estragada",
                       TdsTestServer::Backup::failingVerify(
                           3241, "The media family on device is incorrectly formed."));
    if (settings == "refused")
        server.setRefuseConnections(true);
    writeSettings(settings == "empty" ? QString()
                                      : server.adoConnectionString("copias", "segredo"));
    QDir(m_dir->path()).mkdir("bak");
    const QString bak = m_dir->filePath("bak") + "/";
    QFile other(bak + "outro.txt");
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.write("x");
    other.close();
    QByteArray job = "T=Cópia \x01nocturna\r\n";
    if (!database.isEmpty())
        job += ("B=" + database + "\r\nL=" + bak + "\r\n").toUtf8();
    if (!file.isEmpty())
        job += ("F=" + bak + file + "\r\nD=" + m_dir->filePath("copia.zip") + "\r\n").toUtf8();
    if (verify)
        job += "V=S\r\n";
    writeJob(job);

    // Standard error into a file, once as the journal (JOURNAL_STREAM names
    // that very file) and once not.
    for (const bool journal : {true, false}) {
        const QString errPath = m_dir->filePath(journal ? "err-journal" : "err");
        QFile(errPath).open(QIODevice::WriteOnly);
        struct stat info{};
        QCOMPARE(::stat(QFile::encodeName(errPath).constData(), &info), 0);
        Options options;
        options.environment["JOURNAL_STREAM"] =
            journal ? QStringLiteral("%1:%2").arg(info.st_dev).arg(info.st_ino) : "1:1";
        options.stderrFile = errPath;
        QString out;
        QCOMPARE(run(&out, nullptr, options), status);
        QVERIFY2(out.split('\n').contains(banner), qPrintable(out));
        QVERIFY(history("LOG_LAST.txt").contains(banner));
        QFile errFile(errPath);
        QVERIFY(errFile.open(QIODevice::ReadOnly));
        const QString err = QString::fromUtf8(errFile.readAll());
        if (status == 0) {
            QCOMPARE(err, QString());
            continue;
        }
        const QString prefix = QString::fromUtf8(journal ? "<3>" : "") +
                               QString::fromUtf8("Cópia \"Cópia \\x01nocturna\" com falhas: ");
        QVERIFY2(err.startsWith(prefix) && err.count('\n') == 1, qPrintable(err));
        QVERIFY2(err.contains(failure), qPrintable(err));
    }
}

// A reader of standard output that went away ("copias AUTO | head -1") costs
// the echo, not the run.
void TestProgram::standardOutputClosed()
{
    QDir(m_dir->path()).mkdir("dados");
    QFile data(m_dir->filePath("dados/a.txt"));
    QVERIFY(data.open(QIODevice::WriteOnly));
    data.write("conteúdo");
    data.close();
    const QString zip = m_dir->filePath("copia.zip");
    writeJob(("T=x\r\nF=" + data.fileName() + "\r\nD=" + zip + "\r\n").toUtf8());
    int ends[2];
    QCOMPARE(::pipe(ends), 0);
    ::close(ends[0]); // nobody reads
    Options options;
    const int writeEnd = ends[1];
    options.childSetup = [writeEnd] {
        ::signal(SIGPIPE, SIG_DFL); // as a shell leaves it
        ::dup2(writeEnd, STDOUT_FILENO);
    };
    const int status = run(nullptr, nullptr, options);
    ::close(ends[1]);
    QCOMPARE(status, 0);
    QCOMPARE(QProcess::execute("unzip", {"-tq", zip}), 0);
    QVERIFY(history("LOG_LAST.txt").contains(QString::fromUtf8("»» CONCLUÍDA COM SUCESSO    ««")));
    QVERIFY(history("LOG_COPY.txt").contains("a.txt"));
}

// DISPLAY names a display that cannot be used: gone, one that hangs up or never
// answers (a closed "ssh -X"), a real server that refuses us (sudo, cron with
// DISPLAY=:0). Unattended, the run goes on offscreen; interactive, one line.
void TestProgram::displayThatIsGone_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    for (const char *kind : {"gone", "hangs up", "refuses"}) {
        QTest::addRow("%s, unattended runs offscreen", kind) << kind << QStringList{"AUTO"} << 0;
        QTest::addRow("%s, interactive says so", kind) << kind << QStringList{} << 1;
    }
    QTest::newRow("never answers, unattended runs offscreen")
        << "never answers" << QStringList{"AUTO"} << 0;
}

void TestProgram::displayThatIsGone()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, arguments);
    QDir(m_dir->path()).mkdir("dados");
    QFile data(m_dir->filePath("dados/a.txt"));
    QVERIFY(data.open(QIODevice::WriteOnly));
    data.write("x");
    data.close();
    const QString zip = m_dir->filePath("copia.zip");
    writeJob(("T=x\r\nF=" + data.fileName() + "\r\nD=" + zip + "\r\n").toUtf8());

    Options options;
    options.arguments = arguments;
    HangingUp hangingUp;
    Listener silent; // the system takes the connection; nobody ever answers
    std::optional<GuardedXServer> server;
    if (kind == "gone") {
        if (QFile::exists("/tmp/.X11-unix/X99"))
            QSKIP("this machine has a display :99");
        options.display = ":99";
    } else if (kind == "hangs up" || kind == "never answers") {
        const Listener &listener = kind == "hangs up" ? hangingUp.listener() : silent;
        QVERIFY(listener.ok());
        if (listener.port() < 6000)
            QSKIP("the system gave a port below 6000");
        options.display = QStringLiteral("127.0.0.1:%1").arg(listener.port() - 6000);
    } else {
        server.emplace();
        if (!server->ready())
            QSKIP("no Xvfb and xauth to run an X server with a cookie");
        options.display = server->display();
        options.environment.insert("XAUTHORITY", m_dir->filePath("no-cookie"));
    }
    QString err;
    QTEST(run(nullptr, &err, options), "status");
    if (arguments.isEmpty()) {
        QCOMPARE(err.trimmed(),
                 QString::fromUtf8("Não foi possível abrir o ecrã %1.").arg(options.display));
    } else {
        QCOMPARE(err, QString());
        QCOMPARE(QProcess::execute("unzip", {"-tq", zip}), 0);
    }
}

// With the cookie the same server is used: the window opens and waits.
void TestProgram::displayThatLetsUsIn()
{
    GuardedXServer server;
    if (!server.ready())
        QSKIP("no Xvfb and xauth to run an X server with a cookie");
    Options options;
    options.arguments = {};
    options.display = server.display();
    options.environment.insert("XAUTHORITY", server.cookieFile());
    QProcess p;
    prepare(p, options);
    p.start(m_dir->filePath("copias"), options.arguments);
    QVERIFY(p.waitForStarted());
    QVERIFY2(!p.waitForFinished(3000), p.readAllStandardError().constData());
    p.terminate(); // a stop while idle: status 1
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitCode(), 1);
    QCOMPARE(QString::fromUtf8(p.readAllStandardError()), QString());
}

void TestProgram::displayCheck_data()
{
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("wayland");
    QTest::addColumn<bool>("reachable");
    // %x: the local X display served by the test, %t: a TCP display that answers,
    // %r: one that refuses.
    QTest::newRow("nothing named") << ""
                                   << "" << false;
    QTest::newRow("local display") << ":%x"
                                   << "" << true;
    QTest::newRow("local display, screen") << ":%x.0"
                                           << "" << true;
    QTest::newRow("unix host") << "unix:%x"
                               << "" << true;
    QTest::newRow("local display gone") << ":%g"
                                        << "" << false;
    QTest::newRow("no socket at all") << ":98"
                                      << "" << false;
    QTest::newRow("TCP display") << "127.0.0.1:%t"
                                 << "" << true;
    QTest::newRow("TCP display refused") << "127.0.0.1:%r"
                                         << "" << false;
    QTest::newRow("no display number") << "localhost"
                                       << "" << false;
    QTest::newRow("Wayland") << ""
                             << "wayland-t" << true;
    QTest::newRow("Wayland by path") << ""
                                     << "%w" << true;
    QTest::newRow("Wayland gone, X answers") << ":%x"
                                             << "wayland-gone" << true;
    QTest::newRow("Wayland gone") << ""
                                  << "wayland-gone" << false;
}

void TestProgram::displayCheck()
{
    QFETCH(QString, display);
    QFETCH(QString, wayland);
    QTemporaryDir x11, runtime;
    Listener local(x11.filePath("X7"));
    Listener gone(x11.filePath("X8"));
    gone.close(); // its socket file stays, nobody listens
    Listener wl(runtime.filePath("wayland-t"));
    Listener tcp, refused;
    refused.close();
    QVERIFY(local.ok() && wl.ok() && tcp.ok());
    if (tcp.port() < 6000 || refused.port() < 6000)
        QSKIP("the system gave a port below 6000");
    display.replace("%x", "7").replace("%g", "8");
    display.replace("%t", QString::number(tcp.port() - 6000));
    display.replace("%r", QString::number(refused.port() - 6000));
    wayland.replace("%w", runtime.filePath("wayland-t"));
    QTEST(principal::displayReachable(display, wayland, runtime.path(), x11.path()), "reachable");
}

// SIGTERM while a database is backed up: the backup in hand is cancelled, the
// next database is not started, the archive step does not run; the run ends
// with its line, the failure block and the history, status 1.
void TestProgram::stopDuringDatabaseStep()
{
    TdsTestServer server;
    server.addLogin("copias", "segredo");
    server.addDatabase("Lento", TdsTestServer::Backup::lasting(20000));
    server.addDatabase("Vendas");
    writeSettings(server.adoConnectionString("copias", "segredo"));
    QDir(m_dir->path()).mkdir("bak");
    const QString bak = m_dir->filePath("bak") + "/";
    const QString zip = m_dir->filePath("copia.zip");
    writeJob(("T=x\r\nB=Lento\r\nB=Vendas\r\nL=" + bak + "\r\nF=" + bak + "Lento.BAK\r\nD=" + zip +
              "\r\n")
                 .toUtf8());
    QString out;
    QString err;
    QCOMPARE(stopWhenShown("  >Lento...", &out, 0, SIGTERM, &err), 1);
    QCOMPARE(err, QString::fromUtf8("Cópia \"x\" com falhas: Cópia interrompida: foi pedido ao "
                                    "programa que terminasse. (SIGTERM)\n"));
    const QString last = history("LOG_LAST.txt");
    QVERIFY2(last.contains(QString::fromUtf8(
                 "Cópia interrompida: foi pedido ao programa que terminasse. (SIGTERM)\r\n"
                 "==============================\r\n"
                 "»»   PROCESSO COM FALHAS    ««\r\n")),
             qPrintable(last));
    QVERIFY(history("LOG_COPY.txt").endsWith(last));
    QVERIFY(!last.contains("Vendas"));
    QVERIFY(!last.contains("Copiar Ficheiros>"));
    QVERIFY(!QFile::exists(zip));
    QVERIFY(!QFile::exists(bak + "Vendas.BAK"));
    QVERIFY(!QFile::exists(bak + "Lento.BAK"));
    QCOMPARE(server.statements().size(), 1);
    QCOMPARE(server.attentionCount(), 1);
}

// SIGTERM while a large file is packed: the next entry is never started, the
// archive stays whole, the run ends with the failure block and the history.
// SIGTERM while the login waits for a server that takes the connection and
// never answers: the run ends at once, not at the end of the login time-out.
void TestProgram::stopWhileConnecting()
{
    Listener silent; // the system takes the connection; nobody ever answers
    QVERIFY(silent.ok());
    writeSettings(QStringLiteral("Provider=SQLOLEDB;Data Source=127.0.0.1,%1;User ID=copias;"
                                 "Password=segredo")
                      .arg(silent.port()));
    writeJob(("T=x\r\nB=Vendas\r\nL=" + m_dir->path() + "/\r\n").toUtf8());
    QString out;
    // Past the line, the login has begun.
    QCOMPARE(stopWhenShown("Executar BACKUP's...", &out, 500), 1);
    const QString last = history("LOG_LAST.txt");
    QVERIFY2(last.contains(QString::fromUtf8(" Erro!\r\nOperação cancelada.\r\n")),
             qPrintable(last));
    QVERIFY2(last.contains(QString::fromUtf8(
                 "Cópia interrompida: foi pedido ao programa que terminasse. (SIGTERM)\r\n")),
             qPrintable(last));
}

void TestProgram::stopDuringArchiveStep()
{
    QDir(m_dir->path()).mkdir("dados");
    const QString big = m_dir->filePath("dados/grande.bin");
    {
        QFile f(big);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QList<quint32> block(1 << 20);
        for (int i = 0; i < 96 / 4; ++i) {
            QRandomGenerator::global()->fillRange(block.data(), block.size());
            f.write(reinterpret_cast<const char *>(block.data()), block.size() * 4);
        }
    }
    const QString small = m_dir->filePath("dados/pequeno.txt");
    {
        QFile f(small);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    const QString zip = m_dir->filePath("copia.zip");
    writeJob(("T=x\r\nF=" + big + "\r\nF=" + small + "\r\nD=" + zip + "\r\n").toUtf8());
    QString out;
    QCOMPARE(stopWhenShown(big + "\n", &out), 1);
    const QString last = history("LOG_LAST.txt");
    QVERIFY2(last.contains(QString::fromUtf8("»»   PROCESSO COM FALHAS    ««")), qPrintable(last));
    // Whichever stop point takes it, the line names the signal.
    QVERIFY2(last.contains(QString::fromUtf8(
                 "Cópia interrompida: foi pedido ao programa que terminasse. (SIGTERM)\r\n"
                 "==============================\r\n")),
             qPrintable(last));
    QVERIFY(!last.contains(small));
    if (QFile::exists(zip)) {
        QCOMPARE(QProcess::execute("unzip", {"-tq", zip}), 0);
        QProcess list;
        list.start("unzip", {"-Z1", zip});
        QVERIFY(list.waitForFinished());
        QVERIFY(!list.readAllStandardOutput().contains("pequeno.txt"));
    }
    // Whether the archiver stopped inside the large entry or the run stopped
    // before the next one depends on when the signal lands; both end as above.
}

// SIGTERM while V=S reads the new archive back: the reading ends at the next
// entry, and the run ends with the stop line and the failure block, never the
// success banner.
void TestProgram::stopDuringReadBack()
{
    QDir(m_dir->path()).mkdir("dados");
    QList<quint32> block(1 << 19);
    for (int i = 0; i < 40; ++i) {
        QFile f(m_dir->filePath(QStringLiteral("dados/%1.bin").arg(i, 2, 10, QLatin1Char('0'))));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QRandomGenerator::global()->fillRange(block.data(), block.size());
        f.write(reinterpret_cast<const char *>(block.data()), block.size() * 4);
    }
    const QString zip = m_dir->filePath("copia.zip");
    writeJob(("T=x\r\nF=" + m_dir->filePath("dados/*") + "\r\nD=" + zip + "\r\nV=S\r\n").toUtf8());
    QString out;
    QCOMPARE(stopWhenShown("Verificar Ficheiro ZIP> ", &out), 1);
    const QString last = history("LOG_LAST.txt");
    QVERIFY2(last.contains(QString::fromUtf8("Verificar Ficheiro ZIP> ") + zip +
                           QString::fromUtf8("\r\nCópia interrompida: foi pedido ao programa que "
                                             "terminasse. (SIGTERM)\r\n"
                                             "==============================\r\n"
                                             "»»   PROCESSO COM FALHAS    ««\r\n")),
             qPrintable(last));
    QVERIFY(!last.contains(QString::fromUtf8("CONCLUÍDA COM SUCESSO")));
    QVERIFY(!last.contains(" OK!"));
    QVERIFY(history("LOG_COPY.txt").endsWith(last));
    QVERIFY(out.contains("(SIGTERM)"));
}

// A reader that keeps standard output open and never reads: no write waits for
// it, and a stop ends the run as any other, with its history.
void TestProgram::readerThatNeverReads()
{
    TdsTestServer server;
    server.addLogin("copias", "segredo");
    server.addDatabase("Lento", TdsTestServer::Backup::lasting(30000));
    writeSettings(server.adoConnectionString("copias", "segredo"));
    writeJob(("T=x\r\nB=Lento\r\nL=" + m_dir->path() + "/\r\n").toUtf8());
    int ends[2];
    QCOMPARE(::pipe(ends), 0);
    // Full before the program writes its first line.
    ::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK);
    const QByteArray filler(4096, 'x');
    while (::write(ends[1], filler.constData(), filler.size()) > 0) {
    }
    ::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) & ~O_NONBLOCK);
    const int writeEnd = ends[1];
    Options options;
    options.childSetup = [writeEnd] { ::dup2(writeEnd, STDOUT_FILENO); };
    options.stderrFile = m_dir->filePath("err");
    QProcess p;
    prepare(p, options);
    p.start(m_dir->filePath("copias"), {"AUTO"});
    QVERIFY(p.waitForStarted());
    ::close(ends[1]);
    QTRY_VERIFY_WITH_TIMEOUT(!server.statements().isEmpty(), 30000);
    QElapsedTimer clock;
    clock.start();
    p.terminate();
    const bool ended = p.waitForFinished(20000);
    ::close(ends[0]);
    if (!ended) {
        p.kill();
        p.waitForFinished();
        QFAIL("the run did not end after SIGTERM");
    }
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 1);
    const QString last = history("LOG_LAST.txt");
    QVERIFY2(last.contains(QString::fromUtf8("Cópia interrompida: foi pedido ao programa que "
                                             "terminasse. (SIGTERM)")),
             qPrintable(last));
    QVERIFY(history("LOG_COPY.txt").endsWith(last));
    const QString err = history("err");
    QVERIFY2(err.contains(QString::fromUtf8(" linha(s) do ecrã da cópia não foram escritas na "
                                            "saída padrão")),
             qPrintable(err));
}

// A FIFO, a device or a folder where the job or the settings should be is
// told, not waited on.
void TestProgram::notAFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("status"); // no job that can run: nothing attempted
    QTest::newRow("copy.txt is a FIFO") << "copy.txt" << "fifo" << 2;
    QTest::newRow("InstSS.txt is a FIFO") << "InstSS.txt" << "fifo" << 1;
    QTest::newRow("copy.txt is a folder") << "copy.txt" << "folder" << 2;
    QTest::newRow("InstSS.txt is a device") << "InstSS.txt" << "device" << 1;
}

void TestProgram::notAFile()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    if (name != "copy.txt")
        writeJob(("T=x\r\nB=Vendas\r\nL=" + m_dir->path() + "/\r\n").toUtf8());
    const QString path = m_dir->filePath(name);
    if (kind == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (kind == "folder")
        QVERIFY(QDir().mkdir(path));
    else
        QVERIFY(QFile::link("/dev/zero", path));
    QString out;
    QString err;
    QTEST(run(&out, &err), "status");
    QVERIFY2(out.split('\n').contains(path + QString::fromUtf8(": não é um ficheiro")),
             qPrintable(out));
    QVERIFY(!err.isEmpty());
}

// A program folder where no new file can be made (read-only), with history
// files that can be written: the run is still added to the history.
void TestProgram::historyInAClosedFolder()
{
    const QString folder = m_dir->filePath("programa");
    ScratchMount mount(folder, "256m");
    if (!mount.ok())
        QSKIP(qPrintable(mount.error()));
    QVERIFY(QFile::copy(m_dir->filePath("copias"), folder + "/copias"));
    const QString data = m_dir->filePath("dados.txt");
    QFile(data).open(QIODevice::WriteOnly);
    const QString zip = m_dir->filePath("copia.zip");
    QFile job(folder + "/copy.txt");
    QVERIFY(job.open(QIODevice::WriteOnly));
    job.write(("T=x\r\nF=" + data + "\r\nD=" + zip + "\r\n").toUtf8());
    job.close();
    for (const char *name : {"LOG_LAST.txt", "LOG_COPY.txt"}) {
        QFile writable(m_dir->filePath(name));
        QVERIFY(writable.open(QIODevice::WriteOnly));
        writable.write("antes\r\n");
        writable.close();
        QVERIFY2(mount.bindFileOver(writable.fileName(), folder + "/" + name),
                 qPrintable(mount.error()));
    }
    if (!mount.makeReadOnly())
        QSKIP(qPrintable(mount.error()));
    QProcess p;
    prepare(p, {});
    p.start(folder + "/copias", {"AUTO"});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    // (The run lock cannot be made there either, and says so.)
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(!err.contains("historial"), qPrintable(err));
    const QString copy = history("LOG_COPY.txt");
    QVERIFY2(copy.startsWith("antes\r\n\r\nINICIO DA EXECUÇÃO: ") &&
                 copy.contains(QString::fromUtf8("»» CONCLUÍDA COM SUCESSO    ««")),
             qPrintable(copy));
    QVERIFY(history("LOG_LAST.txt").contains(QString::fromUtf8("»» CONCLUÍDA COM SUCESSO")));
}

// A stop that comes once the server has said the backup is done: that
// database ends " OK!", the next one is not started, the run ends stopped.
void TestProgram::stopAfterBackupComplete()
{
    TdsTestServer server;
    server.addLogin("copias", "segredo");
    server.addDatabase("Vendas", TdsTestServer::Backup::endingLate(3000));
    server.addDatabase("Stock");
    writeSettings(server.adoConnectionString("copias", "segredo"));
    QDir(m_dir->path()).mkdir("bak");
    writeJob(("T=x\r\nB=Vendas\r\nB=Stock\r\nL=" + m_dir->filePath("bak") + "/\r\n").toUtf8());
    QProcess p;
    prepare(p, {});
    p.start(m_dir->filePath("copias"), {"AUTO"});
    QVERIFY(p.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(server.completedBackups() == 1, 30000);
    QTest::qWait(300); // the message has reached the program
    p.terminate();
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 1);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    QVERIFY2(out.split('\n').contains("  >Vendas... OK!"), qPrintable(out));
    QVERIFY(!out.contains("Erro!"));
    QVERIFY(!out.contains("  >Stock"));
    QVERIFY(out.contains(QString::fromUtf8("Cópia interrompida: foi pedido ao programa que "
                                           "terminasse. (SIGTERM)")));
    QCOMPARE(server.attentionCount(), 0);
}

// What the session around an unattended run may hold: a Wayland socket that
// this Qt cannot use, a runtime folder that is not ours, has the wrong mode or
// is gone. The run goes on offscreen and standard error stays empty.
void TestProgram::displayEnvironment_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("live Wayland socket, no Wayland plugin") << "wayland";
    QTest::newRow("runtime folder of another user") << "owner";
    QTest::newRow("runtime folder with the wrong mode") << "mode";
    QTest::newRow("runtime folder missing") << "missing";
}

void TestProgram::displayEnvironment()
{
    QFETCH(QString, kind);
    QTemporaryDir runtime;
    QVERIFY(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                      QFile::ExeOwner));
    Options options;
    options.environment["XDG_RUNTIME_DIR"] = runtime.path();
    std::optional<Listener> compositor;
    if (kind == "wayland") {
        if (!QDir(QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms")
                 .entryList({"*qwayland*"})
                 .isEmpty())
            QSKIP("this machine has Qt's Wayland plugin");
        compositor.emplace(runtime.filePath("wayland-0"));
        QVERIFY(compositor->ok());
        options.environment["WAYLAND_DISPLAY"] = "wayland-0";
    } else if (kind == "owner") {
        QCOMPARE(::chown(QFile::encodeName(runtime.path()).constData(), 65534, 65534), 0);
    } else if (kind == "mode") {
        QVERIFY(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                          QFile::ExeOwner | QFile::ReadGroup |
                                                          QFile::ExeGroup | QFile::ReadOther |
                                                          QFile::ExeOther));
    } else {
        options.environment["XDG_RUNTIME_DIR"] = runtime.filePath("nada/mais");
    }
    const QString data = m_dir->filePath("dados.txt");
    QFile(data).open(QIODevice::WriteOnly);
    writeJob(("T=x\r\nF=" + data + "\r\nD=" + m_dir->filePath("copia.zip") + "\r\n").toUtf8());
    QString out;
    QString err;
    QCOMPARE(run(&out, &err, options), 0);
    QCOMPARE(err, QString());
    QVERIFY(out.contains(QString::fromUtf8("»» CONCLUÍDA COM SUCESSO    ««")));
}

// Until the new archive is whole, last night's stays at the destination, byte
// for byte: a stop ends the run with a line that says so, a kill leaves only
// a file of the program's own name, which the next run removes.
void TestProgram::stopKeepsTheOldArchive_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGKILL") << int(SIGKILL);
}

void TestProgram::stopKeepsTheOldArchive()
{
    QFETCH(int, signal);
    QDir(m_dir->path()).mkdir("dados");
    const QString one = m_dir->filePath("dados/um.bin");
    const QString two = m_dir->filePath("dados/dois.bin");
    const QString zip = m_dir->filePath("copia.zip");
    writeFile(one, "ontem 1");
    writeFile(two, "ontem 2");
    writeJob(("T=x\r\nF=" + one + "\r\nF=" + two + "\r\nD=" + zip + "\r\n").toUtf8());
    QCOMPARE(run(), 0);
    const QByteArray old = bytesOf(zip);
    writeRandomFile(one, 24);
    writeRandomFile(two, 48);

    QString out;
    // The entry line itself, not the job summary's " >" line.
    const int status = stopWhenShown("\n" + two + "\n", &out, 0, signal);

    QCOMPARE(status, signal == SIGKILL ? -2 : 1);
    QCOMPARE(bytesOf(zip), old);
    QVERIFY(ArchiveReader::readsBack(zip));
    if (signal == SIGTERM) {
        QVERIFY2(history("LOG_LAST.txt")
                     .contains(QString::fromUtf8("O arquivo anterior ficou como estava: ") + zip +
                               "\r\n"),
                 qPrintable(history("LOG_LAST.txt")));
        QCOMPARE(pendingFiles(), QStringList());
        return;
    }
    // The next run is not held up by the killed one and clears up after it.
    QCOMPARE(pendingFiles().size(), 1);
    writeFile(one, "hoje 1");
    writeFile(two, "hoje 2");
    QCOMPARE(run(), 0);
    QCOMPARE(pendingFiles(), QStringList());
    QVERIFY(ArchiveReader::readsBack(zip));
    QProcess unzip;
    unzip.start("unzip", {"-p", zip, "dois.bin"});
    QVERIFY(unzip.waitForFinished());
    QCOMPARE(unzip.readAllStandardOutput(), QByteArray("hoje 2"));
}

// Two runs started together on one program folder: one runs, the other says
// who holds the folder and ends at once with status 2, touching nothing.
void TestProgram::oneRunAtATime()
{
    QDir(m_dir->path()).mkdir("dados");
    const QString big = m_dir->filePath("dados/grande.bin");
    const QString zip = m_dir->filePath("copia.zip");
    writeFile(big, "ontem");
    writeJob(("T=x\r\nF=" + big + "\r\nD=" + zip + "\r\n").toUtf8());
    QCOMPARE(run(), 0);
    const QByteArray history = bytesOf(m_dir->filePath("LOG_COPY.txt"));
    writeRandomFile(big, 32);

    QProcess first;
    QProcess second;
    prepare(first, {});
    prepare(second, {});
    first.start(m_dir->filePath("copias"), {"AUTO"});
    second.start(m_dir->filePath("copias"), {"AUTO"});
    QVERIFY(first.waitForStarted() && second.waitForStarted());
    const qint64 firstPid = first.processId();
    const qint64 secondPid = second.processId();
    QVERIFY(first.waitForFinished(60000));
    QVERIFY(second.waitForFinished(60000));

    QCOMPARE(first.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    const QList<int> statuses{first.exitCode(), second.exitCode()};
    QVERIFY2(statuses.contains(0) && statuses.contains(2),
             qPrintable(QString::number(statuses[0]) + " " + QString::number(statuses[1])));
    const qint64 ran = first.exitCode() == 0 ? firstPid : secondPid;
    QProcess &refused = first.exitCode() == 0 ? second : first;
    const QString said = QString::fromUtf8(refused.readAllStandardError());
    QCOMPARE(said, QString::fromUtf8("Já está a decorrer uma cópia com esta configuração (o "
                                     "processo %1). Esta execução termina sem fazer nada.\n")
                       .arg(ran));
    QVERIFY(!refused.readAllStandardOutput().contains("Copiar Ficheiros"));
    // One run in the history, and the archive is the one that ran.
    const QByteArray now = bytesOf(m_dir->filePath("LOG_COPY.txt"));
    QVERIFY(now.startsWith(history));
    QCOMPARE(now.count("INICIO DA EXECU"), history.count("INICIO DA EXECU") + 1);
    QVERIFY(ArchiveReader::readsBack(zip));
}

// Under the usual umask 022 what a run creates is its user's alone; a mode and
// group that an administrator gave the archive hold from night to night.
void TestProgram::modesOfWhatARunWrites()
{
    QDir(m_dir->path()).mkdir("dados");
    const QString source = m_dir->filePath("dados/a.txt");
    const QString zip = m_dir->filePath("copia.zip");
    writeFile(source, "a");
    writeJob(("T=x\r\nF=" + source + "\r\nD=" + zip + "\r\n").toUtf8());
    Options options;
    options.childSetup = [] { ::umask(022); };
    const auto modeOf = [](const QString &path) {
        struct stat buffer = {};
        return ::stat(QFile::encodeName(path).constData(), &buffer) == 0
                   ? int(buffer.st_mode & 07777)
                   : -1;
    };

    QCOMPARE(run(nullptr, nullptr, options), 0);
    QCOMPARE(modeOf(zip), 0600);
    QCOMPARE(modeOf(m_dir->filePath("LOG_LAST.txt")), 0600);
    QCOMPARE(modeOf(m_dir->filePath("LOG_COPY.txt")), 0600);
    QCOMPARE(modeOf(m_dir->filePath("copias.lock")), 0600);
    QVERIFY(ArchiveReader::readsBack(zip));

    if (::geteuid() != 0)
        QSKIP("giving the archive another group needs root");
    QCOMPARE(::chmod(QFile::encodeName(zip).constData(), 0640), 0);
    QCOMPARE(::chown(QFile::encodeName(zip).constData(), uid_t(-1), 65534), 0);
    QCOMPARE(run(nullptr, nullptr, options), 0);
    struct stat buffer = {};
    QCOMPARE(::stat(QFile::encodeName(zip).constData(), &buffer), 0);
    QCOMPARE(int(buffer.st_mode & 07777), 0640);
    QCOMPARE(buffer.st_gid, gid_t(65534));
    QVERIFY(ArchiveReader::readsBack(zip));
}

QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"
