/*
 * Converts between QString and the driver's SQLWCHAR text, and turns a handle's diagnostic records
 * into Records and then into one DatabaseError. read asks for each record twice: first for its
 * text length, then with a buffer of that size. It stops at the first record that is missing or
 * fails to read. toError keeps only the records that are not informational, unless every record is
 * informational.
 */
#include "OdbcDiagnostics.h"

#include <QRegularExpression>

// Both conversions only reinterpret buffers, which holds only while SQLWCHAR is a 16-bit unit.
static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the wide ODBC calls must use UTF-16");

namespace OdbcDiagnostics {

QString fromWide(const SQLWCHAR *text, qsizetype length)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(text), length);
}

const SQLWCHAR *toWide(const QString &text)
{
    // The pointer stays valid only while the QString lives unchanged.
    return reinterpret_cast<const SQLWCHAR *>(text.utf16());
}

QList<Record> read(SQLSMALLINT handleType, SQLHANDLE handle)
{
    static const QRegularExpression prefixes(QStringLiteral("^\\s*(\\[[^\\]]*\\]\\s*)+"));
    QList<Record> records;
    if (handle == SQL_NULL_HANDLE)
        return records;
    for (SQLSMALLINT i = 1;; ++i) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        // With a null buffer of size 0 the call only reports the text's length, in characters.
        SQLRETURN rc = SQLGetDiagRecW(handleType, handle, i, state, &native, nullptr, 0, &length);
        if (rc == SQL_NO_DATA || !SQL_SUCCEEDED(rc))
            break;
        // One more unit for the terminator the driver writes.
        QList<SQLWCHAR> buffer(length + 1);
        rc = SQLGetDiagRecW(handleType, handle, i, state, &native, buffer.data(),
                            SQLSMALLINT(buffer.size()), &length);
        if (!SQL_SUCCEEDED(rc))
            break;
        Record record;
        record.sqlState = fromWide(state, 5);
        record.nativeError = int(native);
        // The length is clamped so that a reported length longer than the buffer never reads past
        // it.
        record.text = fromWide(buffer.constData(), qMin<qsizetype>(length, buffer.size() - 1));
        // Example: "[FreeTDS][SQL Server]Login failed" becomes "Login failed".
        record.text.remove(prefixes);
        static const QRegularExpression lineBreaks(QStringLiteral("\\s*[\\r\\n]+\\s*"));
        record.text = record.text.replace(lineBreaks, QStringLiteral(" ")).trimmed();
        records.append(record);
    }
    return records;
}

bool isInformational(const Record &record)
{
    return record.sqlState.startsWith(u"01");
}

DatabaseError toError(const QList<Record> &records)
{
    QList<Record> errors;
    for (const Record &record : records) {
        if (!isInformational(record))
            errors.append(record);
    }
    // A set made only of informational records still produces a description instead of the
    // fallback text.
    if (errors.isEmpty())
        errors = records;
    QStringList texts;
    QList<int> natives;
    QStringList states;
    for (const Record &record : errors) {
        if (!record.text.isEmpty())
            texts.append(record.text);
        // Records with native number 0 add no number, while each record adds its SQLSTATE.
        if (record.nativeError != 0)
            natives.append(record.nativeError);
        states.append(record.sqlState);
    }
    if (texts.isEmpty())
        texts.append(QStringLiteral("O controlador ODBC indicou uma falha sem descrição."));
    return DatabaseError(texts.join(u' '), natives, states);
}

} // namespace OdbcDiagnostics
