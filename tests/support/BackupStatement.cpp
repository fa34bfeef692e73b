/*
 * Parses BACKUP DATABASE and RESTORE VERIFYONLY statements into BackupStatement and
 * VerifyStatement, or into the error list SQL Server would report. Tokenizer splits the text one
 * token at a time. StatementReader keeps one current token, advances on demand, and turns any
 * mismatch into error 102, preceded by error 105 when a quote or bracket was left open. Both parse
 * functions check their leading keywords and then share diskAndOptions for the DISK clause, the
 * options and the end of text, each keeping only the options it knows.
 */
#include "BackupStatement.h"

#include <functional>
#include <initializer_list>

namespace {

struct Token
{
    // End is the default kind, and next() returns it once only blanks remain.
    enum Kind { End, Word, Name, String, Number, Symbol } kind = End;
    QString text; // the value: unquoted, unescaped
    QString raw;  // as written, for error messages
};

class Tokenizer
{
public:
    // Only a reference to the text is kept, so the string must outlive the tokenizer.
    explicit Tokenizer(const QString &text) : m_text(text) {}

    // Fills `error` for an unclosed quote or bracket.
    Token next(std::optional<BackupStatement::Error> *error)
    {
        const qsizetype n = m_text.size();
        while (m_pos < n && m_text[m_pos].isSpace())
            ++m_pos;
        Token token;
        if (m_pos >= n)
            return token;
        const qsizetype start = m_pos;
        const QChar c = m_text[m_pos];
        // Reads a bracketed name or a quoted literal from its opening character; a doubled closing
        // character stands for one, so [a]]b] gives a]b and 'it''s' gives it's. Running out of
        // text records error 105 and leaves m_pos at the end, so every later token is End.
        auto quoted = [&](QChar close) {
            ++m_pos;
            while (m_pos < n) {
                if (m_text[m_pos] == close) {
                    if (m_pos + 1 < n && m_text[m_pos + 1] == close) {
                        token.text += close;
                        m_pos += 2;
                        continue;
                    }
                    ++m_pos;
                    token.raw = m_text.mid(start, m_pos - start);
                    return true;
                }
                token.text += m_text[m_pos++];
            }
            *error = BackupStatement::Error{
                105, QStringLiteral("Unclosed quotation mark after the character string '%1'.")
                         .arg(token.text)};
            return false;
        };
        if (c == u'[') {
            token.kind = Token::Name;
            quoted(u']');
        } else if (c == u'\'' ||
                   ((c == u'N' || c == u'n') && m_pos + 1 < n && m_text[m_pos + 1] == u'\'')) {
            token.kind = Token::String;
            // Skips the N of N'...'; raw still includes it.
            if (c != u'\'')
                ++m_pos;
            quoted(u'\'');
        } else if (c.isDigit()) {
            token.kind = Token::Number;
            while (m_pos < n && m_text[m_pos].isDigit())
                token.text += m_text[m_pos++];
        } else if (c.isLetter() || c == u'_' || c == u'@' || c == u'#') {
            token.kind = Token::Word;
            while (m_pos < n &&
                   (m_text[m_pos].isLetterOrNumber() || m_text[m_pos] == u'_' ||
                    m_text[m_pos] == u'@' || m_text[m_pos] == u'#' || m_text[m_pos] == u'$'))
                token.text += m_text[m_pos++];
        } else {
            // Any other character, such as =, a comma or ;, becomes a one-character symbol.
            token.kind = Token::Symbol;
            token.text = c;
            ++m_pos;
        }
        // raw is set here for every token except a closed quote, whose raw already includes its
        // quotes; for an unclosed quote it becomes the rest of the text.
        if (token.raw.isEmpty())
            token.raw = m_text.mid(start, m_pos - start);
        return token;
    }

private:
    const QString &m_text;
    qsizetype m_pos = 0;
};

bool isWord(const Token &token, const char16_t *word)
{
    // Only Word tokens match, case-insensitively, so a bracketed [BACKUP] never counts as the
    // keyword.
    return token.kind == Token::Word &&
           token.text.compare(QStringView(word), Qt::CaseInsensitive) == 0;
}

BackupStatement::Error syntaxError(const Token &near)
{
    return {102, QStringLiteral("Incorrect syntax near '%1'.")
                     .arg(near.kind == Token::End ? QString() : near.raw)};
}

// Reads one statement token by token, and words the errors SQL Server gives.
class StatementReader
{
public:
    StatementReader(const QString &sql, QList<BackupStatement::Error> *errors)
        : m_tokens(sql), m_errors(errors)
    {
        // Loads the first token, so token() is valid straight after construction.
        advance();
    }

    const Token &token() const { return m_token; }
    void advance() { m_token = m_tokens.next(&m_unclosed); }
    bool unclosed() const { return m_unclosed.has_value(); }

    // Always false: the errors for the token in hand.
    bool fail()
    {
        // An open quote is only recorded by the tokenizer and is never cleared, so fail() reports
        // it, ahead of the syntax error, each time it runs.
        if (m_unclosed)
            m_errors->append(*m_unclosed);
        m_errors->append(syntaxError(m_token));
        return false;
    }

    // The words in order, or false.
    bool words(std::initializer_list<const char16_t *> expected)
    {
        for (const char16_t *word : expected) {
            // Stops at the first mismatch; the words matched so far stay consumed.
            if (!isWord(m_token, word))
                return fail();
            advance();
        }
        return true;
    }

    // What BACKUP and RESTORE share, up to the end of the text:
    //   DISK = [N]'<path>' [WITH <option> [= <value>] [, ...]] [;]
    // `option` gets each option's name in upper case and its value (empty for
    // none); "STATS" alone means every 10 per cent.
    bool diskAndOptions(QString *path,
                        const std::function<void(const QString &, const QString &)> &option)
    {
        if (!words({u"DISK"}))
            return false;
        if (m_token.kind != Token::Symbol || m_token.text != u"=")
            return fail();
        advance();
        // unclosed() is checked first because an unterminated literal still has kind String.
        if (unclosed() || m_token.kind != Token::String)
            return fail();
        *path = m_token.text;
        advance();
        if (isWord(m_token, u"WITH")) {
            for (;;) {
                // Consumes WITH on the first pass and the comma on each later pass.
                advance();
                if (m_token.kind != Token::Word)
                    return fail();
                // Option names are matched in upper case while values keep their case; WITH STATS
                // = 5, INIT calls option("STATS", "5") and then option("INIT", "").
                const QString name = m_token.text.toUpper();
                advance();
                QString value;
                if (m_token.kind == Token::Symbol && m_token.text == u"=") {
                    advance();
                    if (unclosed() ||
                        (m_token.kind != Token::String && m_token.kind != Token::Number &&
                         m_token.kind != Token::Word))
                        return fail();
                    value = m_token.text;
                    advance();
                } else if (name == u"STATS") {
                    value = QStringLiteral("10");
                }
                option(name, value);
                if (m_token.kind == Token::Symbol && m_token.text == u",")
                    continue;
                break;
            }
        }
        // One optional semicolon is allowed, after which only the end of text may follow.
        if (m_token.kind == Token::Symbol && m_token.text == u";")
            advance();
        if (unclosed() || m_token.kind != Token::End)
            return fail();
        return true;
    }

private:
    Tokenizer m_tokens;
    QList<BackupStatement::Error> *m_errors;
    std::optional<BackupStatement::Error> m_unclosed;
    Token m_token;
};

} // namespace

bool BackupStatement::isBackup(const QString &sql)
{
    std::optional<Error> error;
    Tokenizer tokens(sql);
    // The error is discarded and only the first two tokens are looked at, so the text may still be
    // malformed beyond them.
    return isWord(tokens.next(&error), u"BACKUP") && isWord(tokens.next(&error), u"DATABASE");
}

std::optional<BackupStatement> BackupStatement::parse(const QString &sql, QList<Error> *errors)
{
    StatementReader reader(sql, errors);
    BackupStatement statement;
    if (!reader.words({u"BACKUP", u"DATABASE"}))
        return std::nullopt;
    const Token &name = reader.token();
    // The database must be a plain word or a bracketed name; a quoted string is a syntax error.
    if (reader.unclosed() || (name.kind != Token::Name && name.kind != Token::Word)) {
        reader.fail();
        return std::nullopt;
    }
    statement.database = name.text;
    reader.advance();
    if (!reader.words({u"TO"}))
        return std::nullopt;
    const bool read =
        reader.diskAndOptions(&statement.path, [&](const QString &option, const QString &value) {
            // Unknown options are accepted and ignored. A non-numeric STATS value gives 0 through
            // toInt, which means no progress messages. Of INIT and NOINIT, whichever comes later
            // wins.
            if (option == u"STATS")
                statement.stats = value.toInt();
            else if (option == u"NAME")
                statement.setName = value;
            else if (option == u"INIT")
                statement.init = true;
            else if (option == u"NOINIT")
                statement.init = false;
        });
    if (!read)
        return std::nullopt;
    return statement;
}

bool VerifyStatement::isVerify(const QString &sql)
{
    std::optional<BackupStatement::Error> error;
    Tokenizer tokens(sql);
    // As in isBackup, only the first two tokens decide.
    return isWord(tokens.next(&error), u"RESTORE") && isWord(tokens.next(&error), u"VERIFYONLY");
}

std::optional<VerifyStatement> VerifyStatement::parse(const QString &sql,
                                                      QList<BackupStatement::Error> *errors)
{
    StatementReader reader(sql, errors);
    VerifyStatement statement;
    // FROM belongs to the fixed prefix here, where BACKUP instead takes a database name and TO.
    if (!reader.words({u"RESTORE", u"VERIFYONLY", u"FROM"}))
        return std::nullopt;
    const bool read =
        reader.diskAndOptions(&statement.path, [&](const QString &option, const QString &value) {
            // Only STATS is kept; every other option is checked for syntax and then dropped.
            if (option == u"STATS")
                statement.stats = value.toInt();
        });
    if (!read)
        return std::nullopt;
    return statement;
}
