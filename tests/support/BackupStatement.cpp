#include "BackupStatement.h"

namespace {

struct Token
{
    enum Kind { End, Word, Name, String, Number, Symbol } kind = End;
    QString text; // the value: unquoted, unescaped
    QString raw;  // as written, for error messages
};

class Tokenizer
{
public:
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
            token.kind = Token::Symbol;
            token.text = c;
            ++m_pos;
        }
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
    return token.kind == Token::Word &&
           token.text.compare(QStringView(word), Qt::CaseInsensitive) == 0;
}

BackupStatement::Error syntaxError(const Token &near)
{
    return {102, QStringLiteral("Incorrect syntax near '%1'.")
                     .arg(near.kind == Token::End ? QString() : near.raw)};
}

} // namespace

bool BackupStatement::isBackup(const QString &sql)
{
    std::optional<Error> error;
    Tokenizer tokens(sql);
    return isWord(tokens.next(&error), u"BACKUP") && isWord(tokens.next(&error), u"DATABASE");
}

std::optional<BackupStatement> BackupStatement::parse(const QString &sql, QList<Error> *errors)
{
    std::optional<Error> unclosed;
    Tokenizer tokens(sql);
    auto fail = [&](const Token &near) -> std::optional<BackupStatement> {
        if (unclosed) {
            errors->append(*unclosed);
            Token rest;
            rest.kind = Token::Word;
            rest.raw = near.raw;
            errors->append(syntaxError(rest));
        } else {
            errors->append(syntaxError(near));
        }
        return std::nullopt;
    };
    auto next = [&] { return tokens.next(&unclosed); };

    BackupStatement statement;
    Token token = next();
    if (!isWord(token, u"BACKUP"))
        return fail(token);
    token = next();
    if (!isWord(token, u"DATABASE"))
        return fail(token);
    token = next();
    if (unclosed || (token.kind != Token::Name && token.kind != Token::Word))
        return fail(token);
    statement.database = token.text;
    token = next();
    if (!isWord(token, u"TO"))
        return fail(token);
    token = next();
    if (!isWord(token, u"DISK"))
        return fail(token);
    token = next();
    if (token.kind != Token::Symbol || token.text != u"=")
        return fail(token);
    token = next();
    if (unclosed || token.kind != Token::String)
        return fail(token);
    statement.path = token.text;

    token = next();
    if (isWord(token, u"WITH")) {
        for (;;) {
            token = next();
            if (token.kind != Token::Word)
                return fail(token);
            const QString option = token.text.toUpper();
            token = next();
            if (token.kind == Token::Symbol && token.text == u"=") {
                token = next();
                if (unclosed || (token.kind != Token::String && token.kind != Token::Number &&
                                 token.kind != Token::Word))
                    return fail(token);
                if (option == u"STATS")
                    statement.stats = token.text.toInt();
                else if (option == u"NAME")
                    statement.setName = token.text;
                token = next();
            } else if (option == u"STATS") {
                statement.stats = 10;
            }
            if (option == u"INIT")
                statement.init = true;
            else if (option == u"NOINIT")
                statement.init = false;
            if (token.kind == Token::Symbol && token.text == u",")
                continue;
            break;
        }
    }
    if (token.kind == Token::Symbol && token.text == u";")
        token = next();
    if (unclosed || token.kind != Token::End)
        return fail(token);
    return statement;
}

bool VerifyStatement::isVerify(const QString &sql)
{
    std::optional<BackupStatement::Error> error;
    Tokenizer tokens(sql);
    return isWord(tokens.next(&error), u"RESTORE") && isWord(tokens.next(&error), u"VERIFYONLY");
}

std::optional<VerifyStatement> VerifyStatement::parse(const QString &sql,
                                                      QList<BackupStatement::Error> *errors)
{
    std::optional<BackupStatement::Error> unclosed;
    Tokenizer tokens(sql);
    auto next = [&] { return tokens.next(&unclosed); };
    auto fail = [&](const Token &near) -> std::optional<VerifyStatement> {
        if (unclosed)
            errors->append(*unclosed);
        errors->append(syntaxError(near));
        return std::nullopt;
    };

    VerifyStatement statement;
    Token token = next();
    if (!isWord(token, u"RESTORE"))
        return fail(token);
    token = next();
    if (!isWord(token, u"VERIFYONLY"))
        return fail(token);
    token = next();
    if (!isWord(token, u"FROM"))
        return fail(token);
    token = next();
    if (!isWord(token, u"DISK"))
        return fail(token);
    token = next();
    if (token.kind != Token::Symbol || token.text != u"=")
        return fail(token);
    token = next();
    if (unclosed || token.kind != Token::String)
        return fail(token);
    statement.path = token.text;
    token = next();
    if (isWord(token, u"WITH")) {
        for (;;) {
            token = next();
            if (token.kind != Token::Word)
                return fail(token);
            const QString option = token.text.toUpper();
            token = next();
            if (token.kind == Token::Symbol && token.text == u"=") {
                token = next();
                if (unclosed || (token.kind != Token::String && token.kind != Token::Number &&
                                 token.kind != Token::Word))
                    return fail(token);
                if (option == u"STATS")
                    statement.stats = token.text.toInt();
                token = next();
            } else if (option == u"STATS") {
                statement.stats = 10;
            }
            if (token.kind == Token::Symbol && token.text == u",")
                continue;
            break;
        }
    }
    if (token.kind == Token::Symbol && token.text == u";")
        token = next();
    if (unclosed || token.kind != Token::End)
        return fail(token);
    return statement;
}
