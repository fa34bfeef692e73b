#pragma once

#include <QList>
#include <QString>
#include <optional>

// A BACKUP DATABASE statement as the test server reads it:
//   BACKUP DATABASE <name> TO DISK = [N]'<path>' [WITH <option> [, ...]] [;]
// Names may be bracketed ("]]" is a "]"), literals quoted ("''" is a "'").
struct BackupStatement
{
    struct Error
    {
        quint32 number;
        QString text;
    };

    QString database;
    QString path;
    bool init = false;
    int stats = 0; // 0: no progress messages
    QString setName;

    // True when the text is a BACKUP DATABASE statement at all (it may still be
    // malformed).
    static bool isBackup(const QString &sql);
    // The statement, or the errors SQL Server would give for the text.
    static std::optional<BackupStatement> parse(const QString &sql, QList<Error> *errors);
};

// RESTORE VERIFYONLY FROM DISK = [N]'<path>' [WITH <option> [, ...]] [;]
struct VerifyStatement
{
    QString path;
    int stats = 0; // 0: no progress messages

    static bool isVerify(const QString &sql);
    static std::optional<VerifyStatement> parse(const QString &sql,
                                                QList<BackupStatement::Error> *errors);
};
