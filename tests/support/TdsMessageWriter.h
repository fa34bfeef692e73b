#pragma once

#include <QByteArray>
#include <QString>

class QTcpSocket;

// Builds the tokens of one server reply and sends them as TDS packets (type 0x04).
// flush() sends what is written so far as packets without the end-of-message
// bit, so a client sees each progress message as it happens; finish() closes the
// message.
class TdsMessageWriter
{
public:
    // Message layouts that depend on the protocol version.
    enum class Layout { Tds71, Tds72Plus };

    enum DoneStatus : quint16 {
        DoneFinal = 0x0000,
        DoneMore = 0x0001,
        DoneError = 0x0002,
        DoneCount = 0x0010,
        DoneAttention = 0x0020,
    };

    TdsMessageWriter(QTcpSocket &socket, quint16 spid);

    void setLayout(Layout layout) { m_layout = layout; }
    void setPacketSize(int size) { m_packetSize = size; }

    void envChange(quint8 type, const QString &newValue, const QString &oldValue);
    void envChangeBytes(quint8 type, const QByteArray &newValue, const QByteArray &oldValue);
    // INFO for class <= 10, ERROR above.
    void message(quint32 number, quint8 state, quint8 severity, const QString &text);
    void loginAck(quint32 tdsVersion, const QString &programName);
    void featureExtAck(bool utf8);
    void done(quint16 status, quint64 rowCount = 0, quint16 command = 0);
    void nvarcharColumns(const QStringList &names); // COLMETADATA, NVARCHAR(128) each
    void row(const QStringList &values);            // ROW of NVARCHAR values

    bool isEmpty() const { return m_pending.isEmpty(); }
    void discard() { m_pending.clear(); }
    bool flush();  // false when the socket is gone
    bool finish(); // sends the rest with end-of-message

    // A whole message holding the raw bytes; for PRELOGIN answers.
    bool sendMessage(const QByteArray &payload);

private:
    bool send(bool endOfMessage);

    QTcpSocket &m_socket;
    quint16 m_spid;
    Layout m_layout = Layout::Tds72Plus;
    int m_packetSize = 4096;
    quint8 m_packetId = 1;
    QByteArray m_pending;
};
