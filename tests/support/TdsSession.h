#pragma once

#include "BackupStatement.h"
#include "TdsMessageWriter.h"

#include <QByteArray>
#include <QTcpSocket>
#include <memory>
#include <optional>

struct TdsServerState;

// One client connection of the test server, served with blocking socket calls on
// a thread of its own.
class TdsSession
{
public:
    TdsSession(std::shared_ptr<TdsServerState> state, qintptr descriptor, quint16 spid);
    void run();

private:
    struct Message
    {
        quint8 type = 0;
        quint8 status = 0; // of the last packet
        QByteArray payload;
    };

    enum class Wait { Elapsed, Attention, Gone };

    std::optional<Message> readMessage();
    bool fillTo(qsizetype size); // blocks until the buffer holds `size` bytes
    // Sleeps while watching the socket: an ATTENTION or a lost client ends it early.
    Wait pause(int ms);
    bool stopping() const;

    bool answerPrelogin();
    bool answerLogin(const Message &message);
    bool answerBatch(const Message &message);
    bool answerDatabaseList();
    bool answerDatabaseCheck(const QString &database);
    bool backupDenied() const;
    bool answerBackup(const QString &sql);
    bool answerVerify(const QString &sql);
    bool answerSyntaxErrors(const QList<BackupStatement::Error> &errors);
    bool answerCancelled();

    std::shared_ptr<TdsServerState> m_state;
    qintptr m_descriptor;
    quint16 m_spid;
    QTcpSocket m_socket;
    QByteArray m_in;
    TdsMessageWriter m_out;
    bool m_layout72 = true;
    QString m_user; // the login's, once accepted
    int m_pendingAttentions = 0; // seen while reading, not yet answered
};
