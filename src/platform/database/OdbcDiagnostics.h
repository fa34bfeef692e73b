#pragma once

#include "DatabaseError.h"

#include <QList>
#include <QString>

#include <sql.h>
#include <sqlext.h>

// Internal helpers of the database layer around ODBC's diagnostic records.
namespace OdbcDiagnostics {

struct Record
{
    QString sqlState;
    int nativeError = 0;
    QString text; // without the driver's "[vendor][component]" prefixes, on one line
};

QList<Record> read(SQLSMALLINT handleType, SQLHANDLE handle);

// Informational records (SQLSTATE class 01: server messages, warnings).
bool isInformational(const Record &record);

// The failure the records describe: the texts of the error records in order,
// joined by one blank (all records when none is an error).
DatabaseError toError(const QList<Record> &records);

QString fromWide(const SQLWCHAR *text, qsizetype length);
const SQLWCHAR *toWide(const QString &text);

} // namespace OdbcDiagnostics
