/*
 * Seeds the shared state with master, model, msdb and tempdb, starts a listener thread and blocks
 * on a semaphore until that thread has bound a loopback port and published it. The listener starts
 * one thread per accepted client, each running a TdsSession whose spid counts up from 51. Between
 * waits of up to 50 ms it re-reads the refuse flag under the mutex to close or reopen the port.
 * The setters and getters take the same mutex. The destructor sets stopping, joins the listener
 * and then every session thread.
 */
#include "TdsTestServer.h"

#include "TdsServerState.h"
#include "TdsSession.h"

#include <QMutexLocker>
#include <QSemaphore>
#include <QTcpServer>
#include <functional>

namespace {

// Hands the accepted socket's descriptor on, so that the session's own thread
// owns its socket.
class Listener : public QTcpServer
{
public:
    // Called on the listener thread with the raw descriptor of each accepted connection; the
    // session thread builds its socket from it later.
    std::function<void(qintptr)> onConnection;

protected:
    void incomingConnection(qintptr descriptor) override { onConnection(descriptor); }
};

// Wraps the value in double quotes and doubles any inner quote: a"b becomes "a""b", so a semicolon
// as in Segredo;1 stays inside the value.
QString quoteAdo(const QString &value)
{
    return u'"' + QString(value).replace(u"\""_qs, u"\"\""_qs) + u'"';
}

// Runs on the listener thread for the server's whole life, so the QTcpServer lives on this thread;
// releasing ready after port and listening are set unblocks the constructor.
void listen(std::shared_ptr<TdsServerState> state, QSemaphore *ready)
{
    Listener server;
    quint16 nextSpid = 51;
    // The lambda takes nextSpid by reference, and each thread copies its own value, so sessions
    // get 51, 52, 53 and so on.
    server.onConnection = [&](qintptr descriptor) {
        state->sessions.push_back(std::thread([state, descriptor, spid = nextSpid++] {
            TdsSession session(state, descriptor, spid);
            session.run();
        }));
    };
    // Port 0 lets the system pick a free port; it is kept in state->port so that listening again
    // after a refusal reuses it.
    server.listen(QHostAddress::LocalHost, 0);
    state->port = server.serverPort();
    state->listening = server.isListening();
    ready->release();

    while (!state->stopping.load()) {
        bool refuse = false;
        {
            QMutexLocker lock(&state->mutex);
            refuse = state->refuse;
        }
        if (refuse && server.isListening())
            server.close();
        else if (!refuse && !server.isListening())
            server.listen(QHostAddress::LocalHost, state->port);
        // setRefuseConnections polls this flag to know that the change has taken effect.
        state->listening = server.isListening();
        // The wait is bounded, so stopping and refuse are read again at least every 50 ms, or
        // every 20 ms while closed.
        if (server.isListening())
            server.waitForNewConnection(50);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    server.close();
}

} // namespace

TdsTestServer::TdsTestServer() : m_state(std::make_shared<TdsServerState>())
{
    for (const char16_t *name : {u"master", u"model", u"msdb", u"tempdb"})
        m_state->databases.append({QString::fromUtf16(name), Backup()});
    QSemaphore ready;
    // ready lives on this stack frame; acquire holds the constructor until the listener releases
    // it, after which port() is valid.
    m_state->listener = std::thread(listen, m_state, &ready);
    ready.acquire();
}

TdsTestServer::~TdsTestServer()
{
    m_state->stopping = true;
    // The listener is joined first, so no session thread is appended while the list is walked.
    m_state->listener.join();
    for (std::thread &session : m_state->sessions)
        session.join();
}

quint16 TdsTestServer::port() const
{
    return m_state->port;
}

QString TdsTestServer::adoConnectionString(const QString &user, const QString &password) const
{
    return QStringLiteral("Provider=SQLOLEDB;Data Source=127.0.0.1,%1;User ID=%2;Password=%3")
        .arg(port())
        .arg(quoteAdo(user), quoteAdo(password));
}

void TdsTestServer::addLogin(const QString &user, const QString &password)
{
    QMutexLocker lock(&m_state->mutex);
    m_state->users.append({user, password});
}

void TdsTestServer::addDatabase(const QString &name)
{
    addDatabase(name, Backup());
}

void TdsTestServer::addDatabase(const QString &name, const Backup &backup)
{
    QMutexLocker lock(&m_state->mutex);
    m_state->databases.append({name, backup});
}

void TdsTestServer::setBackup(const QString &database, const Backup &backup)
{
    QMutexLocker lock(&m_state->mutex);
    for (TdsServerState::DatabaseEntry &entry : m_state->databases) {
        // Names match case-insensitively, so setBackup("VENDAS", ...) changes Vendas; every
        // matching entry is updated, and an unknown name changes nothing.
        if (entry.name.compare(database, Qt::CaseInsensitive) == 0)
            entry.backup = backup;
    }
}

void TdsTestServer::denyBackup(const QString &user)
{
    QMutexLocker lock(&m_state->mutex);
    m_state->backupDenied.append(user);
}

void TdsTestServer::setLoginDelay(int ms)
{
    QMutexLocker lock(&m_state->mutex);
    m_state->loginDelayMs = ms;
}

void TdsTestServer::setRefuseConnections(bool refuse)
{
    {
        QMutexLocker lock(&m_state->mutex);
        m_state->refuse = refuse;
    }
    // Returns once the listener has followed.
    while (m_state->listening.load() == refuse)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

QStringList TdsTestServer::statements() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->statements;
}

QList<TdsTestServer::Login> TdsTestServer::logins() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->logins;
}

int TdsTestServer::attentionCount() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->attentions;
}

int TdsTestServer::completedBackups() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->completedBackups;
}

int TdsTestServer::openSessions() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->openSessions;
}
