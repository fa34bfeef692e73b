/*
 * Serves one client connection of the test server: run() adopts a socket descriptor, reassembles
 * incoming packets into messages and dispatches on the packet type to the answer methods, which
 * queue tokens in m_out and send them. The login reply picks the token layout, decides whether
 * later batches start with a header block, and sets the user that permission checks use. Batches
 * are matched against a fixed database list query, a per-database check query, and BACKUP and
 * VERIFY statements; the long ones wait in pause(), which watches for an attention packet so that
 * a cancel can cut a reply short. Configuration and counters live in the shared TdsServerState,
 * read and written under its mutex.
 */
#include "TdsSession.h"

#include "BackupStatement.h"
#include "TdsServerState.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QtEndian>
#include <algorithm>

namespace {

// Compared with the first header byte of each message; Rpc and TransactionManager only ever reach
// the default error reply.
enum PacketType : quint8 {
    SqlBatch = 0x01,
    Rpc = 0x03,
    Attention = 0x06,
    TransactionManager = 0x0E,
    Login7 = 0x10,
    Prelogin = 0x12,
};

// Bits of the second header byte: Ignore also ends a message and makes answerBatch reply with a
// bare done, and ResetConnection adds an environment change before the batch's reply.
enum PacketStatus : quint8 {
    EndOfMessage = 0x01,
    Ignore = 0x02,
    ResetConnection = 0x08,
};

// Passed as the severity class to message(), where 0 selects the informational token and 16 the
// error token.
constexpr quint8 kInformational = 0;
constexpr quint8 kError = 16;

// Compared case-insensitively after whitespace is collapsed and trailing semicolons are stripped,
// so "select name  from master..sysdatabases order by name ;" also matches.
const QString kListQuery = QStringLiteral("SELECT NAME FROM MASTER..SYSDATABASES ORDER BY NAME");

// The check of one database: the same N'...' literal twice.
const QRegularExpression kCheckQuery(
    QStringLiteral("^SELECT CASE WHEN DB_ID\\(N'((?:[^']|'')*)'\\) IS NULL THEN 0 ELSE 1 END AS "
                   "EXISTE, ISNULL\\(HAS_PERMS_BY_NAME\\(N'((?:[^']|'')*)', N'DATABASE', "
                   "N'BACKUP DATABASE'\\), 0\\) AS PODE_COPIAR$"),
    QRegularExpression::CaseInsensitiveOption);

// Out-of-range reads give 0 rather than failing, so a short or damaged LOGIN7 yields zero offsets
// and lengths and therefore empty strings.
quint16 u16At(const QByteArray &data, qsizetype offset)
{
    if (offset < 0 || offset + 2 > data.size())
        return 0;
    return qFromLittleEndian<quint16>(data.constData() + offset);
}

quint32 u32At(const QByteArray &data, qsizetype offset)
{
    if (offset < 0 || offset + 4 > data.size())
        return 0;
    return qFromLittleEndian<quint32>(data.constData() + offset);
}

// Builds the text one 16-bit unit at a time; a range running past the end, or a count of zero or
// less, gives an empty string.
QString ucs2At(const QByteArray &data, qsizetype offset, qsizetype units)
{
    if (offset < 0 || units <= 0 || offset + 2 * units > data.size())
        return {};
    QString text;
    for (qsizetype i = 0; i < units; ++i)
        text += QChar(u16At(data, offset + 2 * i));
    return text;
}

// LOGIN7 keeps a string as an (offset, length) pair at `field`.
QString loginString(const QByteArray &login, qsizetype field)
{
    // The first two bytes at the field are a byte offset into the payload, the next two a length
    // in characters: offset 94 with length 3 reads bytes 94 to 99.
    return ucs2At(login, u16At(login, field), u16At(login, field + 2));
}

// Each byte is XORed with 0xA5 and then has its nibbles swapped: 0xB3 becomes 0x16 and then 0x61.
QString loginPassword(const QByteArray &login)
{
    const qsizetype offset = u16At(login, 44);
    const qsizetype units = u16At(login, 46);
    // mid() stops at the payload's end, and ucs2At then returns an empty string if fewer than 2 *
    // units bytes remain.
    QByteArray bytes = login.mid(offset, 2 * units);
    for (char &byte : bytes) {
        const quint8 b = quint8(byte) ^ 0xA5;
        byte = char(quint8((b << 4) | (b >> 4)));
    }
    return ucs2At(bytes, 0, units);
}

} // namespace

TdsSession::TdsSession(std::shared_ptr<TdsServerState> state, qintptr descriptor, quint16 spid)
    : m_state(std::move(state)), m_descriptor(descriptor), m_spid(spid), m_out(m_socket, spid)
{
}

// Checked inside every read and wait loop, so a stopping server ends a blocked session within one
// wait slice (50 ms in fillTo, at most 20 ms in pause).
bool TdsSession::stopping() const
{
    return m_state->stopping.load();
}

void TdsSession::run()
{
    // If the descriptor cannot be adopted, the session ends without ever being counted in
    // openSessions.
    if (!m_socket.setSocketDescriptor(m_descriptor))
        return;
    m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    {
        QMutexLocker lock(&m_state->mutex);
        // Raised only once the socket is adopted and lowered at the end of run(), so openSessions
        // counts sessions inside the loop.
        ++m_state->openSessions;
    }
    bool goOn = true;
    // Ends when a read fails or a handler returns false, whether because a write failed or because
    // a login was refused or cancelled.
    while (goOn) {
        const std::optional<Message> message = readMessage();
        if (!message)
            break;
        switch (message->type) {
        case Prelogin:
            goOn = answerPrelogin();
            break;
        case Login7:
            goOn = answerLogin(*message);
            break;
        case SqlBatch:
            goOn = answerBatch(*message);
            break;
        case Attention: {
            // Nothing runs: only the acknowledgement.
            QMutexLocker lock(&m_state->mutex);
            ++m_state->attentions;
            // Released before the reply is written, so other sessions do not wait on this socket
            // while holding the mutex.
            lock.unlock();
            m_out.done(TdsMessageWriter::DoneAttention);
            goOn = m_out.finish();
            break;
        }
        // RPC, transaction manager and unknown packet types all get the same error and a failed
        // done; the session stays open.
        case Rpc:
        case TransactionManager:
        default:
            m_out.message(2812, 62, kError,
                          QStringLiteral("The test server answers SQL batches only."));
            m_out.done(TdsMessageWriter::DoneError);
            goOn = m_out.finish();
            break;
        }
    }
    // abort() drops anything unsent and closes at once; only then is the shared count lowered.
    m_socket.abort();
    QMutexLocker lock(&m_state->mutex);
    --m_state->openSessions;
}

// Appends to m_in until it holds at least size bytes; bytes beyond size stay for the next packet.
// Data that arrived before a disconnect is still taken before the state check fails the call.
bool TdsSession::fillTo(qsizetype size)
{
    while (m_in.size() < size) {
        if (stopping())
            return false;
        m_in += m_socket.readAll();
        if (m_in.size() >= size)
            break;
        if (m_socket.state() != QAbstractSocket::ConnectedState)
            return false;
        m_socket.waitForReadyRead(50);
        m_in += m_socket.readAll();
    }
    return true;
}

// Each 8-byte header gives a big-endian length covering header and data; payloads are joined until
// a packet has EndOfMessage or Ignore, and the type and status of that last packet are kept.
// Packets of 4096 and 920 bytes yield one 5000-byte payload, while a length below 8 ends the
// session.
std::optional<TdsSession::Message> TdsSession::readMessage()
{
    Message message;
    for (;;) {
        if (!fillTo(8))
            return std::nullopt;
        const quint16 length = qFromBigEndian<quint16>(m_in.constData() + 2);
        if (length < 8 || !fillTo(length))
            return std::nullopt;
        message.type = quint8(m_in[0]);
        message.status = quint8(m_in[1]);
        message.payload += m_in.mid(8, length - 8);
        m_in.remove(0, length);
        if (message.status & (EndOfMessage | Ignore))
            return message;
    }
}

// Waits up to ms while watching the input; only a packet at the very front of m_in is seen as an
// attention, and it is removed using its header length (at least 8). With ms 0 the input is
// checked once and Elapsed follows at once.
TdsSession::Wait TdsSession::pause(int ms)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        m_in += m_socket.readAll();
        if (m_in.size() >= 8 && quint8(m_in[0]) == Attention) {
            m_in.remove(0, qMax<quint16>(8, qFromBigEndian<quint16>(m_in.constData() + 2)));
            return Wait::Attention;
        }
        if (stopping() || m_socket.state() != QAbstractSocket::ConnectedState)
            return Wait::Gone;
        const qint64 left = ms - timer.elapsed();
        if (left <= 0)
            return Wait::Elapsed;
        m_socket.waitForReadyRead(int(qMin<qint64>(left, 20)));
    }
}

bool TdsSession::answerPrelogin()
{
    // VERSION 15.0.2000.0, ENCRYPTION not supported, INSTOPT matched, THREADID
    // empty, MARS off.
    const QByteArray data = QByteArray::fromHex("0F0007D00000") + QByteArray::fromHex("02") +
                            QByteArray::fromHex("00") + QByteArray::fromHex("00");
    struct Option
    {
        quint8 token;
        quint16 length;
    };
    // Each entry goes out as token, offset and length; the lengths (6 + 1 + 1 + 0 + 1) must add up
    // to the 9 bytes of data.
    const Option options[] = {{0x00, 6}, {0x01, 1}, {0x02, 1}, {0x03, 0}, {0x04, 1}};
    QByteArray payload;
    // The data starts after 5 entries of 5 bytes plus the 0xFF terminator, at 26, so the offsets
    // run 26, 32, 33, 34, 34.
    quint16 offset = quint16(std::size(options) * 5 + 1);
    for (const Option &option : options) {
        char bytes[2];
        payload.append(char(option.token));
        // Offsets and lengths here are big-endian, unlike the fields the writer emits.
        qToBigEndian(offset, bytes);
        payload.append(bytes, 2);
        qToBigEndian(option.length, bytes);
        payload.append(bytes, 2);
        offset += option.length;
    }
    payload.append(char(0xFF));
    payload += data;
    return m_out.sendMessage(payload);
}

bool TdsSession::answerLogin(const Message &message)
{
    const QByteArray &login = message.payload;
    TdsTestServer::Login record;
    // Fixed positions in the LOGIN7 payload; strings are read through the offset and length pairs
    // they point to.
    record.tdsVersion = u32At(login, 4);
    record.user = loginString(login, 40);
    record.password = loginPassword(login);
    record.appName = loginString(login, 48);
    record.database = loginString(login, 68);
    const quint32 packetSize = u32At(login, 8);
    // Bit 0x10 of byte 27 says that a feature extension follows.
    const bool hasExtension = (quint8(login.size() > 27 ? login[27] : 0) & 0x10) != 0;
    bool wantsUtf8 = false;
    if (hasExtension) {
        // The pair at 56 points to a 4-byte value that is itself the offset of the feature list.
        qsizetype feature = u32At(login, u16At(login, 56));
        // Each feature is an id byte, a 4-byte length and its data, so an entry at 100 with length
        // 1 leads to the next one at 106; the walk stops at 0xFF, at offset zero or past the end.
        while (feature > 0 && feature < login.size() && quint8(login[feature]) != 0xFF) {
            if (quint8(login[feature]) == 0x0A)
                wantsUtf8 = true;
            feature += 5 + u32At(login, feature + 1);
        }
    }

    int delay = 0;
    bool passwordOk = false;
    bool databaseOk = true;
    {
        QMutexLocker lock(&m_state->mutex);
        delay = m_state->loginDelayMs;
        // Every user entry is checked: the name matches case-insensitively, the password only
        // exactly.
        for (const auto &[user, password] : m_state->users) {
            if (user.compare(record.user, Qt::CaseInsensitive) == 0 && password == record.password)
                passwordOk = true;
        }
        // An empty database name means the default one and is always accepted.
        if (!record.database.isEmpty())
            databaseOk = m_state->findDatabase(record.database) != nullptr;
    }
    record.accepted = passwordOk && databaseOk;
    if (record.accepted)
        m_user = record.user;
    // Called exactly once on either path, after the delay, so a login cut short is recorded with
    // accepted set to false.
    auto remember = [&] {
        QMutexLocker lock(&m_state->mutex);
        m_state->logins.append(record);
    };
    // An attention or disconnect during the delay ends the session with no reply.
    if (delay > 0 && pause(delay) != Wait::Elapsed) {
        record.accepted = false;
        remember();
        return false;
    }
    remember();

    // The version answered is the client's, at most 7.4.
    const quint8 major = quint8(record.tdsVersion >> 24);
    // A client major of 0x75 gets 0x74000004, one of 0x73 gets its own value back, and anything
    // below 0x72 gets 0x71000001.
    quint32 version = 0x71000001;
    if (major >= 0x74)
        version = 0x74000004;
    else if (major == 0x73)
        version = record.tdsVersion;
    else if (major == 0x72)
        version = 0x72090002;
    // Besides the token layout, this flag tells answerBatch whether batches start with a header
    // block.
    m_layout72 = major >= 0x72;
    m_out.setLayout(m_layout72 ? TdsMessageWriter::Layout::Tds72Plus
                               : TdsMessageWriter::Layout::Tds71);

    // A refused login gets the database error (when that was the cause) before the login error;
    // finish()'s result is ignored because the session ends anyway.
    if (!record.accepted) {
        if (!databaseOk)
            m_out.message(4060, 1, 11,
                          QStringLiteral("Cannot open database \"%1\" requested by the login. The "
                                         "login failed.")
                              .arg(record.database));
        m_out.message(18456, 1, 14, QStringLiteral("Login failed for user '%1'.").arg(record.user));
        m_out.done(TdsMessageWriter::DoneError);
        m_out.finish();
        return false;
    }

    const QString database = record.database.isEmpty() ? QStringLiteral("master") : record.database;
    // 0 means 4096; other requests are clamped, so 100 becomes 512 and 65536 becomes 32767.
    const int size = packetSize == 0 ? 4096 : int(qBound<quint32>(512, packetSize, 32767));
    m_out.envChange(1, database, QStringLiteral("master"));
    m_out.message(5701, 2, kInformational,
                  QStringLiteral("Changed database context to '%1'.").arg(database));
    m_out.envChangeBytes(7, QByteArray::fromHex("0904D00034"), {});
    m_out.envChange(2, QStringLiteral("us_english"), QString());
    m_out.message(5703, 1, kInformational,
                  QStringLiteral("Changed language setting to us_english."));
    m_out.loginAck(version, QStringLiteral("Microsoft SQL Server"));
    if (hasExtension)
        m_out.featureExtAck(wantsUtf8);
    // Both the new and the old value are the agreed packet size.
    m_out.envChange(4, QString::number(size), QString::number(size));
    m_out.done(TdsMessageWriter::DoneFinal);
    const bool sent = m_out.finish();
    // Set only after finish(), so the login reply itself still goes out at the previous size and
    // later replies use the agreed one.
    m_out.setPacketSize(size);
    return sent;
}

bool TdsSession::answerBatch(const Message &message)
{
    // An ignored message gets a bare done, and its text is neither logged nor run.
    if (message.status & Ignore) {
        m_out.done(TdsMessageWriter::DoneFinal);
        return m_out.finish();
    }
    qsizetype start = 0;
    // Under 7.2 and later the batch begins with a header block whose first 4 bytes give its total
    // length, so a value of 22 puts the SQL text at byte 22.
    if (m_layout72)
        start = qsizetype(u32At(message.payload, 0));
    // An odd trailing byte is dropped; a start beyond the payload gives a negative count and so an
    // empty string.
    const QString sql = ucs2At(message.payload, start, (message.payload.size() - start) / 2);
    {
        QMutexLocker lock(&m_state->mutex);
        // Every batch text is logged raw, before any matching, including ones that are later
        // rejected.
        m_state->statements.append(sql);
    }
    if (message.status & ResetConnection)
        m_out.envChangeBytes(18, {}, {});

    QString simple = sql.simplified();
    while (simple.endsWith(u';'))
        simple = simple.chopped(1).trimmed();
    if (simple.compare(kListQuery, Qt::CaseInsensitive) == 0)
        return answerDatabaseList();
    // Both literals must be identical, and doubled quotes are then undone: N'O''Brien' twice
    // checks O'Brien.
    if (const QRegularExpressionMatch check = kCheckQuery.match(simple);
        check.hasMatch() && check.captured(1) == check.captured(2))
        return answerDatabaseCheck(check.captured(1).replace(u"''"_qs, u"'"_qs));
    // BACKUP and VERIFY are parsed from the raw text, not from the normalised one.
    if (BackupStatement::isBackup(sql))
        return answerBackup(sql);
    if (VerifyStatement::isVerify(sql))
        return answerVerify(sql);
    // An empty batch or any SET statement is acknowledged with a done and nothing else.
    if (simple.isEmpty() || simple.startsWith(u"SET ", Qt::CaseInsensitive)) {
        m_out.done(TdsMessageWriter::DoneFinal);
        return m_out.finish();
    }
    // Anything else is a syntax error that names the first word of the normalised text.
    m_out.message(102, 1, 15,
                  QStringLiteral("Incorrect syntax near '%1'.").arg(simple.section(u' ', 0, 0)));
    m_out.done(TdsMessageWriter::DoneError);
    return m_out.finish();
}

bool TdsSession::answerDatabaseList()
{
    QStringList names;
    {
        QMutexLocker lock(&m_state->mutex);
        for (const TdsServerState::DatabaseEntry &entry : m_state->databases)
            names.append(entry.name);
    }
    // A stable sort by a case-insensitive compare keeps names that differ only in case in their
    // configured order.
    std::stable_sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    m_out.nvarcharColumns({QStringLiteral("name")});
    for (const QString &name : names)
        m_out.row({name});
    // The count flag makes the client take names.size() as the number of rows.
    m_out.done(TdsMessageWriter::DoneCount, quint64(names.size()), 0xC1);
    return m_out.finish();
}

bool TdsSession::backupDenied() const
{
    QMutexLocker lock(&m_state->mutex);
    // m_user is set only by an accepted login, so before that it holds whatever value the member
    // started with.
    return m_state->backupDenied.contains(m_user, Qt::CaseInsensitive);
}

bool TdsSession::answerDatabaseCheck(const QString &database)
{
    bool exists = false;
    {
        QMutexLocker lock(&m_state->mutex);
        exists = m_state->findDatabase(database) != nullptr;
    }
    // An unknown database reports 0 in both columns, whatever the user's rights.
    const bool mayBackUp = exists && !backupDenied();
    m_out.nvarcharColumns({QStringLiteral("EXISTE"), QStringLiteral("PODE_COPIAR")});
    m_out.row({exists ? u"1"_qs : u"0"_qs, mayBackUp ? u"1"_qs : u"0"_qs});
    m_out.done(TdsMessageWriter::DoneCount, 1, 0xC1);
    return m_out.finish();
}

bool TdsSession::answerCancelled()
{
    {
        QMutexLocker lock(&m_state->mutex);
        ++m_state->attentions;
    }
    // What went out stays; what did not is dropped. The request's own reply ends,
    // then the acknowledgement comes as a message of its own.
    m_out.discard();
    m_out.done(TdsMessageWriter::DoneError);
    if (!m_out.finish())
        return false;
    m_out.done(TdsMessageWriter::DoneAttention);
    return m_out.finish();
}

// A statement the server cannot read: its errors, then the failed done.
bool TdsSession::answerSyntaxErrors(const QList<BackupStatement::Error> &errors)
{
    // One class 15 message per parse error, then a single failed done.
    for (const BackupStatement::Error &error : errors)
        m_out.message(error.number, 1, 15, error.text);
    m_out.done(TdsMessageWriter::DoneError);
    return m_out.finish();
}

bool TdsSession::answerBackup(const QString &sql)
{
    // Adds the closing BACKUP error and the failed done after whatever specific error came first.
    auto terminate = [&] {
        m_out.message(3013, 1, kError,
                      QStringLiteral("BACKUP DATABASE is terminating abnormally."));
        m_out.done(TdsMessageWriter::DoneError);
        return m_out.finish();
    };

    QList<BackupStatement::Error> errors;
    const std::optional<BackupStatement> statement = BackupStatement::parse(sql, &errors);
    if (!statement)
        return answerSyntaxErrors(errors);

    std::optional<TdsTestServer::Backup> behaviour;
    {
        QMutexLocker lock(&m_state->mutex);
        if (const TdsServerState::DatabaseEntry *entry = m_state->findDatabase(statement->database))
            behaviour = entry->backup;
    }
    // The checks run in a fixed order: unknown database, denied permission, tempdb, then a missing
    // target folder, and the first to fire is the one reported.
    if (!behaviour) {
        m_out.message(911, 11, kError,
                      QStringLiteral("Database '%1' does not exist. Make sure that the name is "
                                     "entered correctly.")
                          .arg(statement->database));
        return terminate();
    }
    if (backupDenied()) {
        m_out.message(262, 1, 14,
                      QStringLiteral("BACKUP DATABASE permission denied in database '%1'.")
                          .arg(statement->database));
        return terminate();
    }
    // Reached only if tempdb is among the configured databases, since the lookup comes first.
    if (statement->database.compare(u"tempdb", Qt::CaseInsensitive) == 0) {
        m_out.message(3147, 1, kError,
                      QStringLiteral("Backup and restore operations are not allowed on database "
                                     "tempdb."));
        return terminate();
    }
    const QFileInfo target(statement->path);
    // Only the folder must exist; the file itself is created when the set is written.
    if (statement->path.isEmpty() || !target.absoluteDir().exists()) {
        m_out.message(3201, 1, kError,
                      QStringLiteral("Cannot open backup device '%1'. Operating system error "
                                     "3(The system cannot find the path specified.).")
                          .arg(statement->path));
        return terminate();
    }

    QList<int> steps;
    // With stats 30 the steps are 30, 60, 90 and 100; with stats of 100 or more there is only 100.
    if (statement->stats > 0) {
        for (int percent = statement->stats; percent < 100; percent += statement->stats)
            steps.append(percent);
        steps.append(100);
    }
    // A failing backup gets half-way: its error comes after some progress.
    if (behaviour->failNumber)
        steps.removeIf([](int percent) { return percent > 50; });
    // The delay is split evenly with integer division: 1000 ms over 4 steps gives 250 ms each.
    const int stepDelay =
        steps.isEmpty() ? behaviour->delayMs : behaviour->delayMs / int(steps.size());
    if (steps.isEmpty()) {
        const Wait wait = pause(stepDelay);
        if (wait == Wait::Attention)
            return answerCancelled();
        if (wait == Wait::Gone)
            return false;
    }
    for (const int percent : std::as_const(steps)) {
        const Wait wait = pause(stepDelay);
        if (wait == Wait::Attention)
            return answerCancelled();
        if (wait == Wait::Gone)
            return false;
        // Each progress message is a result of its own, sent as it happens.
        m_out.message(3211, 1, kInformational,
                      QStringLiteral("%1 percent processed.").arg(percent));
        m_out.done(TdsMessageWriter::DoneMore);
        // A silent backup keeps its progress pending, so it reaches the client with the final
        // reply or is dropped by a cancel.
        if (!behaviour->silent && !m_out.flush())
            return false;
    }
    // A last look: a cancel that came with the last progress message wins.
    if (const Wait wait = pause(0); wait == Wait::Attention)
        return answerCancelled();
    // Configured failures come after the progress and the last attention check, never before.
    if (behaviour->failNumber) {
        m_out.message(quint32(*behaviour->failNumber), 1, kError, behaviour->failMessage);
        return terminate();
    }

    int serial = 0;
    {
        QMutexLocker lock(&m_state->mutex);
        // The serial is shared by all sessions, so two backups never write the same number.
        serial = ++m_state->backupSerial;
    }
    QFile file(statement->path);
    // With init the file is truncated; otherwise the new set is appended after the earlier ones.
    const QIODevice::OpenMode mode =
        statement->init ? QIODevice::WriteOnly | QIODevice::Truncate : QIODevice::Append;
    if (!file.open(mode) ||
        file.write(QStringLiteral("BACKUP SET '%1' OF DATABASE '%2' #%3\r\n")
                       .arg(statement->setName, statement->database)
                       .arg(serial)
                       .toUtf8()) < 0 ||
        !file.flush()) {
        m_out.message(3201, 1, kError,
                      QStringLiteral("Cannot open backup device '%1'. Operating system error "
                                     "5(Access is denied.).")
                          .arg(statement->path));
        return terminate();
    }
    file.close();
    QFile reread(statement->path);
    reread.open(QIODevice::ReadOnly);
    // Counting line endings gives the number of sets in the file, which the messages report as the
    // file number, so a third append reports file 3.
    const int sets = int(reread.readAll().count("\r\n"));

    m_out.message(4035, 1, kInformational,
                  QStringLiteral("Processed 328 pages for database '%1', file '%1' on file %2.")
                      .arg(statement->database)
                      .arg(sets));
    m_out.message(4035, 1, kInformational,
                  QStringLiteral("Processed 2 pages for database '%1', file '%1_log' on file %2.")
                      .arg(statement->database)
                      .arg(sets));
    m_out.message(3014, 1, kInformational,
                  QStringLiteral("BACKUP DATABASE successfully processed 330 pages in 0.051 "
                                 "seconds (50.245 MB/sec)."));
    m_out.done(TdsMessageWriter::DoneFinal);
    {
        QMutexLocker lock(&m_state->mutex);
        // Counted before the reply goes out, so a backup whose reply fails to send is still
        // counted.
        ++m_state->completedBackups;
    }
    return m_out.finish();
}

bool TdsSession::answerVerify(const QString &sql)
{
    // Sends the given error, then the closing VERIFY error and a failed done.
    auto terminate = [&](quint32 number, const QString &text) {
        m_out.message(number, 1, kError, text);
        m_out.message(3013, 1, kError,
                      QStringLiteral("VERIFY DATABASE is terminating abnormally."));
        m_out.done(TdsMessageWriter::DoneError);
        return m_out.finish();
    };

    QList<BackupStatement::Error> errors;
    const std::optional<VerifyStatement> statement = VerifyStatement::parse(sql, &errors);
    if (!statement)
        return answerSyntaxErrors(errors);

    QFile file(statement->path);
    if (!file.open(QIODevice::ReadOnly)) {
        return terminate(3201, QStringLiteral("Cannot open backup device '%1'. Operating system "
                                              "error 2(The system cannot find the file "
                                              "specified.).")
                                   .arg(statement->path));
    }
    // The first backup set is the one verified, as the server does by default.
    const QString first = QString::fromUtf8(file.readLine());
    // Matches the line that answerBackup writes and captures its database name, which selects the
    // configured delay and failure.
    static const QRegularExpression setLine(
        QStringLiteral("^BACKUP SET '.*' OF DATABASE '(.*)' #\\d+\r\n$"));
    const QRegularExpressionMatch match = setLine.match(first);
    if (!match.hasMatch()) {
        return terminate(3241, QStringLiteral("The media family on device '%1' is incorrectly "
                                              "formed. SQL Server cannot process this media "
                                              "family.")
                                   .arg(statement->path));
    }
    std::optional<TdsTestServer::Backup> behaviour;
    {
        QMutexLocker lock(&m_state->mutex);
        if (const TdsServerState::DatabaseEntry *entry = m_state->findDatabase(match.captured(1)))
            behaviour = entry->backup;
    }
    // Progress as the backup sends it, each message a result of its own.
    QList<int> steps;
    if (statement->stats > 0) {
        for (int percent = statement->stats; percent < 100; percent += statement->stats)
            steps.append(percent);
        steps.append(100);
    }
    // A database that is not configured verifies with no delay and no failure.
    const int delay = behaviour ? behaviour->verifyDelayMs : 0;
    const int stepDelay = steps.isEmpty() ? delay : delay / int(steps.size());
    if (steps.isEmpty())
        steps.append(0); // one silent wait
    for (const int percent : std::as_const(steps)) {
        const Wait wait = pause(stepDelay);
        if (wait == Wait::Attention)
            return answerCancelled();
        if (wait == Wait::Gone)
            return false;
        if (percent == 0)
            continue;
        m_out.message(3211, 1, kInformational,
                      QStringLiteral("%1 percent processed.").arg(percent));
        m_out.done(TdsMessageWriter::DoneMore);
        // Unlike a backup, verify progress is always flushed.
        if (!m_out.flush())
            return false;
    }
    if (const Wait wait = pause(0); wait == Wait::Attention)
        return answerCancelled();
    // The failure is checked only after all progress and the last attention check.
    if (behaviour && behaviour->verifyFailNumber)
        return terminate(quint32(*behaviour->verifyFailNumber), behaviour->verifyFailMessage);

    m_out.message(3262, 1, kInformational, QStringLiteral("The backup set on file 1 is valid."));
    m_out.done(TdsMessageWriter::DoneFinal);
    return m_out.finish();
}
