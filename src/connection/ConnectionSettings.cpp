#include "ConnectionSettings.h"

#include "ConnectionSettingsError.h"
#include "ConnectionStringTranslation.h"
#include "ProgramFolder.h"
#include "ScrambledPassword.h"
#include "ScramblerSteps.h"
#include "TextFile.h"

#include <QFileInfo>

#include <optional>

namespace {

constexpr QStringView kPasswordKey = u"PWD=";

// Positions in the connection string were 16-bit: the value of a "PWD=" that
// starts later could not be addressed.
constexpr qsizetype kLastKeyPosition = 32763;

// First "PWD=" in any letter case, character by character so that positions
// match the original string.
qsizetype findPasswordKey(const QString &text)
{
    for (qsizetype i = 0; i + kPasswordKey.size() <= text.size(); ++i) {
        bool match = true;
        for (qsizetype k = 0; k < kPasswordKey.size() && match; ++k)
            match = text[i + k].toUpper() == kPasswordKey[k];
        if (match)
            return i;
    }
    return -1;
}

// A value with ";", a quote, a leading "{" or blanks at either end is quoted,
// so that the connection string still says what it means: in ADO's syntax, or
// in ODBC's when the string goes to the ODBC driver as it is.
QString passwordValue(const QString &password, const QString &before)
{
    if (isOdbcConnectionString(before)) {
        const std::optional<QString> quoted = quoteOdbcValue(password, braceQuotingOf(before));
        if (!quoted)
            throw ConnectionSettingsError(
                ConnectionSettingsError::Kind::InvalidArgument,
                QStringLiteral("A palavra-passe contém \"}\" seguido de \";\", que o "
                               "controlador FreeTDS não consegue ler numa cadeia de ligação: "
                               "escolha no servidor uma palavra-passe sem essa sequência."));
        // FreeTDS keeps the closing brace of a value that ends the string.
        return quoted->startsWith(u'{') ? *quoted + u';' : *quoted;
    }
    const bool needsQuotes =
        password.contains(u';') || password.contains(u'"') || password.contains(u'\'') ||
        password.startsWith(u'{') ||
        (!password.isEmpty() && (password.front().isSpace() || password.back().isSpace()));
    if (!needsQuotes)
        return password;
    QString inner = password;
    inner.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + inner + u'"';
}

} // namespace

QString ReadConnectionString()
{
    return ReadConnectionString(nullptr);
}

QString ReadConnectionString(QString *problem)
{
    const QString path = ProgramFolder::file(QStringLiteral("InstSS.txt"));
    QString error;
    const std::optional<QStringList> lines = TextFile::readLines(path, &error);
    if (!lines && problem && QFileInfo::exists(path))
        *problem = path + QStringLiteral(": ") + error;
    if (!lines || lines->isEmpty())
        return QString();
    return ScramblerSteps::trimSpaces(lines->first());
}

QString UnscrambleConnectionString(const QString &connectionString)
{
    const qsizetype key = findPasswordKey(connectionString);
    if (key < 0)
        return connectionString;
    if (key + 1 > kLastKeyPosition)
        throw ConnectionSettingsError::overflow();

    const QStringView value = QStringView(connectionString).mid(key + kPasswordKey.size());
    if (!value.startsWith(ScrambledPassword::kMarker))
        return connectionString;

    // Everything after the marker is the scrambled text, up to the end.
    const std::optional<QString> password =
        ScrambledPassword::unscramble(value.mid(ScrambledPassword::kMarker.size()).toString());
    const QString before = connectionString.left(key);
    return before + kPasswordKey.toString() + passwordValue(password.value_or(QString()), before);
}

bool IsSystemDatabase(const QString &name)
{
    const QString upper = name.toUpper();
    return upper == u"MODEL" || upper == u"MASTER" || upper == u"TEMPDB" || upper == u"MSDB";
}
