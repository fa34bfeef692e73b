#include "ArchiveReader.h"
#include "TdsTestServer.h"
#include "principal.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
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
        for (int n = 90; n < 120 && m_display.isEmpty(); ++n) {
            if (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) &&
                !QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
                m_display = QStringLiteral(":%1").arg(n);
        }
        if (m_display.isEmpty())
            return;
        const QByteArray cookie = QByteArray::number(QRandomGenerator::global()->generate64(), 16)
                                      .rightJustified(16, '0')
                                      .repeated(2);
        QProcess xauth; // says on stderr that it makes the file
        xauth.setStandardErrorFile(QProcess::nullDevice());
        xauth.start("xauth",
                    {"-f", cookieFile(), "add", m_display, ".", QString::fromLatin1(cookie)});
        if (!xauth.waitForFinished() || xauth.exitCode() != 0)
            return;
        // It writes its display number once it takes clients: its socket
        // appears earlier, while a loaded machine may still be setting it up.
        m_server.start("Xvfb",
                       {m_display, "-displayfd", "1", "-auth", cookieFile(), "-nolisten", "tcp"});
        m_ready = m_server.waitForReadyRead(30000);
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
    void exitStatusTellsTheTruth_data();
    void exitStatusTellsTheTruth();
    void standardOutputClosed();
    void displayThatIsGone_data();
    void displayThatIsGone();
    void displayThatLetsUsIn();
    void displayCheck_data();
    void displayCheck();
    void stopDuringDatabaseStep();
    void stopWhileConnecting();
    void stopDuringArchiveStep();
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
    int stopWhenShown(const QString &text, QString *out, int thenWaitMs = 0, int signal = SIGTERM)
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

// Exit status 0 only when every listed database ended " OK!" and, where the job
// archives, the archive succeeded; the run screen keeps its banners.
void TestProgram::exitStatusTellsTheTruth_data()
{
    QTest::addColumn<QString>("database");
    QTest::addColumn<bool>("settings");
    QTest::addColumn<bool>("archive");
    QTest::addColumn<QString>("banner");
    QTest::addColumn<int>("status");
    const QString onlyDatabases = QString::fromUtf8("»» CONCLUÍDO(S) COM SUCESSO ««");
    const QString archived = QString::fromUtf8("»» CONCLUÍDA COM SUCESSO    ««");
    QTest::newRow("databases backed up") << "Vendas" << true << false << onlyDatabases << 0;
    QTest::newRow("every backup fails after connecting")
        << "Nenhuma" << true << false << onlyDatabases << 1;
    QTest::newRow("no connection settings") << "Vendas" << false << false << onlyDatabases << 1;
    QTest::newRow("backup fails, archive succeeds") << "Nenhuma" << true << true << archived << 1;
    QTest::newRow("backup and archive succeed") << "Vendas" << true << true << archived << 0;
}

void TestProgram::exitStatusTellsTheTruth()
{
    QFETCH(QString, database);
    QFETCH(bool, settings);
    QFETCH(bool, archive);
    QFETCH(QString, banner);
    TdsTestServer server;
    server.addLogin("copias", "segredo");
    server.addDatabase("Vendas");
    if (settings)
        writeSettings(server.adoConnectionString("copias", "segredo"));
    QDir(m_dir->path()).mkdir("bak");
    const QString bak = m_dir->filePath("bak") + "/";
    QFile other(bak + "outro.txt");
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.write("x");
    other.close();
    QByteArray job = ("T=x\r\nB=" + database + "\r\nL=" + bak + "\r\n").toUtf8();
    if (archive)
        job += ("F=" + bak + "outro.txt\r\nD=" + m_dir->filePath("copia.zip") + "\r\n").toUtf8();
    writeJob(job);
    QString out;
    QTEST(run(&out), "status");
    QVERIFY2(out.contains(banner), qPrintable(out));
    QVERIFY(history("LOG_LAST.txt").contains(banner));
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
    QCOMPARE(stopWhenShown("  >Lento...", &out), 1);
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
    QVERIFY(last.contains(QString::fromUtf8("Cópia interrompida")));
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
