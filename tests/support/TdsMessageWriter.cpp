/*
 * Queues reply tokens in m_pending as little-endian fields, then cuts that buffer into packets
 * when it is sent. The token methods only append; flush(), finish() and sendMessage() pass the
 * buffer to send(), which splits it by the packet size, writes each packet and waits for the
 * socket to drain. setLayout() widens or narrows a few fields, and the packet id counts the
 * packets of one message, starting again at 1 after each end-of-message.
 */
#include "TdsMessageWriter.h"

#include <QTcpSocket>
#include <QtEndian>

namespace {

void putU8(QByteArray &out, quint8 value)
{
    out.append(char(value));
}

void putU16(QByteArray &out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void putU32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

void putU64(QByteArray &out, quint64 value)
{
    char bytes[8];
    qToLittleEndian(value, bytes);
    out.append(bytes, 8);
}

void putUcs2(QByteArray &out, const QString &text)
{
    for (const QChar c : text)
        putU16(out, c.unicode());
}

void putBVarchar(QByteArray &out, const QString &text)
{
    // The 8-bit prefix counts characters, not bytes: "master" gives 6, followed by 12 bytes.
    putU8(out, quint8(text.size()));
    putUcs2(out, text);
}

void putUsVarchar(QByteArray &out, const QString &text)
{
    putU16(out, quint16(text.size()));
    putUcs2(out, text);
}

// SQL_Latin1_General_CP1_CI_AS
const QByteArray kCollation = QByteArray::fromHex("0904D00034");

} // namespace

TdsMessageWriter::TdsMessageWriter(QTcpSocket &socket, quint16 spid)
    : m_socket(socket), m_spid(spid)
{
}

void TdsMessageWriter::envChange(quint8 type, const QString &newValue, const QString &oldValue)
{
    QByteArray body;
    putU8(body, type);
    putBVarchar(body, newValue);
    putBVarchar(body, oldValue);
    putU8(m_pending, 0xE3);
    // The 16-bit length covers only the body, not the token byte or the length field itself.
    putU16(m_pending, quint16(body.size()));
    m_pending += body;
}

void TdsMessageWriter::envChangeBytes(quint8 type, const QByteArray &newValue,
                                      const QByteArray &oldValue)
{
    QByteArray body;
    putU8(body, type);
    putU8(body, quint8(newValue.size()));
    body += newValue;
    putU8(body, quint8(oldValue.size()));
    body += oldValue;
    putU8(m_pending, 0xE3);
    putU16(m_pending, quint16(body.size()));
    m_pending += body;
}

void TdsMessageWriter::message(quint32 number, quint8 state, quint8 severity, const QString &text)
{
    QByteArray body;
    putU32(body, number);
    putU8(body, state);
    putU8(body, severity);
    putUsVarchar(body, text);
    putBVarchar(body, QStringLiteral("TDSTEST"));
    putBVarchar(body, QString());
    // The trailing constant 1 takes four bytes under Tds72Plus and two under Tds71.
    if (m_layout == Layout::Tds72Plus)
        putU32(body, 1);
    else
        putU16(body, 1);
    putU8(m_pending, severity <= 10 ? 0xAB : 0xAA);
    putU16(m_pending, quint16(body.size()));
    m_pending += body;
}

void TdsMessageWriter::loginAck(quint32 tdsVersion, const QString &programName)
{
    QByteArray body;
    putU8(body, 1); // SQL_TSQL
    char version[4];
    // The version is the one field written big-endian: 0x74000004 goes out as the bytes 74 00 00
    // 04.
    qToBigEndian(tdsVersion, version);
    body.append(version, 4);
    putBVarchar(body, programName);
    body.append(QByteArray::fromHex("0F0007D0")); // 15.0.2000
    putU8(m_pending, 0xAD);
    putU16(m_pending, quint16(body.size()));
    m_pending += body;
}

void TdsMessageWriter::featureExtAck(bool utf8)
{
    putU8(m_pending, 0xAE);
    // With utf8 one feature entry is added: an id byte, a 4-byte length of 1 and one data byte;
    // 0xFF closes the list either way.
    if (utf8) {
        putU8(m_pending, 0x0A);
        putU32(m_pending, 1);
        putU8(m_pending, 1);
    }
    putU8(m_pending, 0xFF);
}

void TdsMessageWriter::done(quint16 status, quint64 rowCount, quint16 command)
{
    putU8(m_pending, 0xFD);
    putU16(m_pending, status);
    putU16(m_pending, command);
    // The row count takes 8 bytes under Tds72Plus; under Tds71 it is cut to its low 32 bits.
    if (m_layout == Layout::Tds72Plus)
        putU64(m_pending, rowCount);
    else
        putU32(m_pending, quint32(rowCount));
}

void TdsMessageWriter::nvarcharColumns(const QStringList &names)
{
    putU8(m_pending, 0x81);
    putU16(m_pending, quint16(names.size()));
    for (const QString &name : names) {
        if (m_layout == Layout::Tds72Plus)
            putU32(m_pending, 0);
        else
            putU16(m_pending, 0);
        putU16(m_pending, 0x0001); // nullable
        putU8(m_pending, 0xE7);    // NVARCHAR
        // A maximum of 256 bytes holds 128 two-byte characters.
        putU16(m_pending, 256);    // bytes
        m_pending += kCollation;
        putBVarchar(m_pending, name);
    }
}

void TdsMessageWriter::row(const QStringList &values)
{
    putU8(m_pending, 0xD1);
    for (const QString &value : values) {
        // The prefix counts bytes: "abc" gives 6, followed by 6 bytes. Nothing here checks the
        // number of values against the last column list.
        putU16(m_pending, quint16(value.size() * 2));
        putUcs2(m_pending, value);
    }
}

bool TdsMessageWriter::flush()
{
    if (m_pending.isEmpty())
        return true;
    return send(false);
}

bool TdsMessageWriter::finish()
{
    return send(true);
}

bool TdsMessageWriter::sendMessage(const QByteArray &payload)
{
    // Replaces, rather than appends to, any tokens already pending.
    m_pending = payload;
    return send(true);
}

bool TdsMessageWriter::send(bool endOfMessage)
{
    // Each packet carries at most the packet size minus the 8-byte header: at 4096, 5000 pending
    // bytes go out as 4088 and 912, and only the second gets status 1. The do-while still sends
    // one header-only packet when nothing is pending.
    const int room = m_packetSize - 8;
    qsizetype offset = 0;
    do {
        const qsizetype size = qMin<qsizetype>(room, m_pending.size() - offset);
        const bool last = offset + size >= m_pending.size();
        QByteArray packet;
        putU8(packet, 0x04);
        putU8(packet, last && endOfMessage ? 0x01 : 0x00);
        char header[2];
        qToBigEndian(quint16(size + 8), header);
        packet.append(header, 2);
        qToBigEndian(m_spid, header);
        packet.append(header, 2);
        putU8(packet, m_packetId++);
        putU8(packet, 0);
        packet += m_pending.mid(offset, size);
        if (m_socket.write(packet) != packet.size())
            return false;
        offset += size;
    } while (offset < m_pending.size());
    m_pending.clear();
    if (endOfMessage)
        m_packetId = 1;
    // Blocks until every byte has left the socket, so a flushed progress message reaches the
    // client before the caller goes on; a one-second stall returns false.
    while (m_socket.bytesToWrite() > 0) {
        if (!m_socket.waitForBytesWritten(1000))
            return false;
    }
    return true;
}
