/*
 * Tests the connection helpers through Qt Test. ReadConnectionString reads the first line of
 * InstSS.txt from the folder ProgramFolder names. UnscrambleConnectionString replaces a
 * "[SS]"-marked PWD value with its plain password, quoted or braced as the string's target needs.
 * ScrambledPassword produces and reverses that marking, and IsSystemDatabase classifies database
 * names. init gives each row a fresh temporary folder and points ProgramFolder at it before
 * anything is written, so writeSettings and the read under test meet in the same place and no row
 * sees an earlier row's file. The ODBC rows go further and open real connections against a
 * TdsTestServer.
 */
#include "Cls2001Criptar.h"
#include "ConnectionSettings.h"
#include "ConnectionSettingsError.h"
#include "ProgramFolder.h"
#include "ScrambledPassword.h"
#include "ScramblerError.h"
#include "Connection.h"
#include "DatabaseError.h"
#include "TdsTestServer.h"
#include "cls0000Criptar.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

namespace {

// "[SS]" and a scrambled text whose unscrambled form is `inner` (shift field,
// shifted password, filler), as each generation writes it under "fq".
QString current(const QString &inner)
{
    // Scrambles `inner` with the current generation and puts the four-character marker in front;
    // rows that need the text without "[SS]" take mid(4) of the result.
    Cls2001Criptar c;
    c.DoEncrypta(inner, QStringLiteral("fq"));
    return QStringLiteral("[SS]") + c.Cripta();
}

// Same shape as current but through the older scrambler, so a row can check that
// UnscrambleConnectionString falls back to it.
QString legacy(const QString &inner)
{
    cls0000Criptar c;
    c.DoEncrypta(inner, QStringLiteral("fq"));
    return QStringLiteral("[SS]") + c.Cripta();
}

} // namespace

// Each slot ending in _data fills the table of rows that Qt Test runs the slot of the same name
// against, calling init before every row.
class tst_Connection : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void readConnectionString_data();
    void readConnectionString();
    void readAfterFailedRead();
    void readFolderInsteadOfFile();

    void unscramble_data();
    void unscramble();
    void unscrambleErrors_data();
    void unscrambleErrors();
    void passwordKeyPosition();
    void unmappableCharacterReachesCaller();
    void passwordFreeTdsCannotRead();

    void scrambledPasswordRoundTrip_data();
    void scrambledPasswordRoundTrip();
    void odbcPasswordsReachTheServer_data();
    void odbcPasswordsReachTheServer();

    void isSystemDatabase_data();
    void isSystemDatabase();

private:
    // The default name is the file ReadConnectionString looks for; another name lets a row test
    // matching in other letter case.
    void writeSettings(const QByteArray &bytes, const QString &name = QStringLiteral("InstSS.txt"));

    // Replaced in init: resetting the unique_ptr destroys the previous QTemporaryDir, which
    // removes its folder and the files written into it.
    std::unique_ptr<QTemporaryDir> m_folder;
};

void tst_Connection::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    // Set after the folder exists, so every read in the row looks only at this row's still-empty
    // folder.
    ProgramFolder::setPath(m_folder->path());
}

void tst_Connection::writeSettings(const QByteArray &bytes, const QString &name)
{
    QFile file(QDir(m_folder->path()).filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Comparing the written count catches a short write that would otherwise show up only as a
    // wrong read result.
    QCOMPARE(file.write(bytes), bytes.size());
}

void tst_Connection::readConnectionString_data()
{
    // With `exists` false nothing is written and the folder stays empty; `name` lets one row write
    // under a different letter case.
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");

    const QString name = QStringLiteral("InstSS.txt");
    QTest::newRow("no file") << false << name << QByteArray() << QString();
    QTest::newRow("empty file") << true << name << QByteArray() << QString();
    // A first line of only spaces trims to empty, and the reader returns that empty line rather
    // than moving on to "Server=x" on the second line; the next row does the same with an empty
    // first line.
    QTest::newRow("blanks only") << true << name << QByteArray("    \r\nServer=x") << QString();
    QTest::newRow("empty first line") << true << name << QByteArray("\r\nServer=x") << QString();
    QTest::newRow("spaces trimmed, second line ignored")
        << true << name << QByteArray("  Provider=SQLOLEDB;Data Source=srv  \r\nPWD=other\r\n")
        << QStringLiteral("Provider=SQLOLEDB;Data Source=srv");
    // Trimming removes spaces but not tabs. In "\tServer=x;\t " only the final space goes, and the
    // result is "\tServer=x;\t".
    QTest::newRow("tabs kept") << true << name << QByteArray("\tServer=x;\t ")
                               << QStringLiteral("\tServer=x;\t");
    QTest::newRow("no line end") << true << name << QByteArray("Server=x")
                                 << QStringLiteral("Server=x");
    QTest::newRow("CR alone ends the line")
        << true << name << QByteArray("Server=x\rUID=y") << QStringLiteral("Server=x");
    QTest::newRow("LF alone ends the line")
        << true << name << QByteArray("Server=x\nUID=y") << QStringLiteral("Server=x");
    QTest::newRow("UTF-8 byte-order mark skipped")
        << true << name << QByteArray("\xEF\xBB\xBFServer=x") << QStringLiteral("Server=x");
    // Both rows expect the same á. The lone byte 0xE1, not valid UTF-8, must be read as an 8-bit
    // code page character, and the pair C3 A1 must be read as UTF-8.
    QTest::newRow("8-bit code page text")
        << true << name << QByteArray("PWD=Ol\xE1") << QStringLiteral("PWD=Olá");
    QTest::newRow("UTF-8 text") << true << name << QByteArray("PWD=Ol\xC3\xA1")
                                << QStringLiteral("PWD=Olá");
    // Only the letter case of the name differs, so finding the file must not depend on case even
    // where the file system does.
    QTest::newRow("name in other letter case")
        << true << QStringLiteral("INSTSS.TXT") << QByteArray("Server=x")
        << QStringLiteral("Server=x");
}

void tst_Connection::readConnectionString()
{
    QFETCH(bool, exists);
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    if (exists)
        writeSettings(bytes, name);
    QCOMPARE(ReadConnectionString(), expected);
}

void tst_Connection::readAfterFailedRead()
{
    // The first read finds no file. It must return empty and leave nothing that stops the next
    // read from seeing the file written after it.
    QCOMPARE(ReadConnectionString(), QString());
    writeSettings("Server=x\r\n");
    QCOMPARE(ReadConnectionString(), QStringLiteral("Server=x"));
    // The earlier read left nothing open: the file can be replaced and read.
    QVERIFY(QFile::remove(QDir(m_folder->path()).filePath(QStringLiteral("InstSS.txt"))));
    writeSettings("Server=y\r\n");
    QCOMPARE(ReadConnectionString(), QStringLiteral("Server=y"));
}

void tst_Connection::readFolderInsteadOfFile()
{
    // A folder under the settings file's name cannot be read as a file; the read must give an
    // empty string rather than throw.
    QVERIFY(QDir(m_folder->path()).mkdir(QStringLiteral("InstSS.txt")));
    QCOMPARE(ReadConnectionString(), QString());
}

void tst_Connection::unscramble_data()
{
    QTest::addColumn<QString>("connectionString");
    QTest::addColumn<QString>("expected");

    // Holds PWD= but no marker, so the whole string must come back unchanged.
    const QString plain = QStringLiteral("Provider=SQLOLEDB;Data Source=srv;UID=sa;PWD=segredo");
    QTest::newRow("no password key")
        << QStringLiteral("Server=x;UID=sa") << QStringLiteral("Server=x;UID=sa");
    QTest::newRow("plain password") << plain << plain;
    // mid(4) drops the upper-case "[SS]" so that "[ss]" can stand in its place; the marker is
    // matched by case, and the string passes through unchanged.
    QTest::newRow("lower-case marker is no marker")
        << QStringLiteral("UID=sa;PWD=[ss]") + current(QStringLiteral("00abc00")).mid(4)
        << QStringLiteral("UID=sa;PWD=[ss]") + current(QStringLiteral("00abc00")).mid(4);
    // The first PWD= holds a plain x, so the scrambled value after the second key is never looked
    // at.
    QTest::newRow("only the first key counts")
        << QStringLiteral("PWD=x;PWD=") + current(QStringLiteral("00abc00"))
        << QStringLiteral("PWD=x;PWD=") + current(QStringLiteral("00abc00"));

    // The key is found in any letter case, but the rewritten string always spells it PWD=; the
    // other items keep their own case.
    QTest::newRow("lower-case key recognised, spelled PWD=")
        << QStringLiteral("Data Source=Srv;User ID=Sa;pwd=") +
               current(QStringLiteral("00segredo!!"))
        << QStringLiteral("Data Source=Srv;User ID=Sa;PWD=segredo");
    QTest::newRow("mixed-case key") << QStringLiteral("Pwd=") + current(QStringLiteral("07abc..."))
                                    << QStringLiteral("PWD=abc.");
    QTest::newRow("shift 12 raises by 5")
        << QStringLiteral("PWD=") + current(QStringLiteral("12abcZZ")) << QStringLiteral("PWD=fgh");
    QTest::newRow("shift -3 lowers by 3")
        << QStringLiteral("PWD=") + current(QStringLiteral("-3defZZ")) << QStringLiteral("PWD=abc");
    QTest::newRow("shift .5 rounds to even 0")
        << QStringLiteral("PWD=") + current(QStringLiteral(".5abcZZ")) << QStringLiteral("PWD=abc");
    QTest::newRow("non-numeric shift is 0")
        << QStringLiteral("PWD=") + current(QStringLiteral("ababcZZ")) << QStringLiteral("PWD=abc");
    QTest::newRow("accented password")
        << QStringLiteral("PWD=") + current(QStringLiteral("10Lià,ZZ"))
        << QStringLiteral("PWD=Olã/");
    QTest::newRow("four characters: empty password")
        << QStringLiteral("PWD=") + current(QStringLiteral("12ab")) << QStringLiteral("PWD=");
    // The current scrambler is tried first; the legacy one is used only when the current one
    // rejects the text.
    QTest::newRow("legacy scrambler when the current refuses")
        << QStringLiteral("UID=sa;PWD=") + legacy(QStringLiteral("00velha99"))
        << QStringLiteral("UID=sa;PWD=velha");
    // When neither scrambler accepts the text after the marker, the value becomes an empty
    // password rather than staying scrambled or raising an error.
    QTest::newRow("neither accepts: empty password")
        << QStringLiteral("UID=sa;PWD=[SS]ccKrOSgmyNCm") << QStringLiteral("UID=sa;PWD=");
    // Everything up to the end of the string is taken as scrambled text. The ";Initial
    // Catalog=Vendas" tail is fed to the scramblers with it, the text fails to unscramble as in
    // the row above, and the tail is lost from the result.
    QTest::newRow("items after the scrambled text belong to it")
        << QStringLiteral("UID=sa;PWD=") + current(QStringLiteral("00abc00")) +
               QStringLiteral(";Initial Catalog=Vendas")
        << QStringLiteral("UID=sa;PWD=");

    // Quoted so that the result is read back as the same password.
    QTest::newRow("semicolon quoted") << QStringLiteral("PWD=") + current(QStringLiteral("00a;b00"))
                                      << QStringLiteral("PWD=\"a;b\"");
    // An embedded double quote is doubled inside the quotes: a"b becomes "a""b".
    QTest::newRow("double quote doubled")
        << QStringLiteral("PWD=") + current(QStringLiteral("00a\"b00"))
        << QStringLiteral("PWD=\"a\"\"b\"");
    // A single quote alone is enough to wrap the value in double quotes.
    QTest::newRow("single quote quoted")
        << QStringLiteral("PWD=") + current(QStringLiteral("00it's00"))
        << QStringLiteral("PWD=\"it's\"");
    QTest::newRow("leading blank quoted")
        << QStringLiteral("PWD=") + current(QStringLiteral("00 ab00"))
        << QStringLiteral("PWD=\" ab\"");
    QTest::newRow("trailing blank quoted")
        << QStringLiteral("PWD=") + current(QStringLiteral("00ab 00"))
        << QStringLiteral("PWD=\"ab \"");
    // A blank between other characters needs no quoting; only a blank at either end does.
    QTest::newRow("blank inside not quoted")
        << QStringLiteral("PWD=") + current(QStringLiteral("00a b00")) << QStringLiteral("PWD=a b");
    QTest::newRow("leading brace quoted")
        << QStringLiteral("PWD=") + current(QStringLiteral("00{ab00"))
        << QStringLiteral("PWD=\"{ab\"");

    // A string that names an ODBC driver reaches it as it is: ODBC's braces.
    const QString freeTds = QStringLiteral("Driver=FreeTDS;Server=s;UID=sa;");
    // The same a;b as the quoted row above, but in ODBC form: wrapped in braces and followed by a
    // ';'.
    QTest::newRow("ODBC: semicolon in braces")
        << freeTds + QStringLiteral("PWD=") + current(QStringLiteral("00a;b00"))
        << freeTds + QStringLiteral("PWD={a;b};");
    // A quote means nothing to ODBC, so the value stays bare, and no ';' is added when there are
    // no braces.
    QTest::newRow("ODBC: quote needs no braces")
        << freeTds + QStringLiteral("PWD=") + current(QStringLiteral("00a\"b00"))
        << freeTds + QStringLiteral("PWD=a\"b");
    // A leading '{' forces braces, and inside them that opening brace is written as it is:
    // {{a;"b}.
    QTest::newRow("ODBC: leading brace")
        << freeTds + QStringLiteral("PWD=") + current(QStringLiteral("00{a;\"b00"))
        << freeTds + QStringLiteral("PWD={{a;\"b};");
    // FreeTDS is recognised by its library path as well as by its name. For it, a '}' not followed
    // by ';' stays single inside the braces.
    QTest::newRow("ODBC: FreeTDS by its library, closing brace kept")
        << QStringLiteral("DRIVER=/usr/lib/odbc/libtdsodbc.so;Server=s;pwd=") +
               current(QStringLiteral("00a}b;c00"))
        << QStringLiteral("DRIVER=/usr/lib/odbc/libtdsodbc.so;Server=s;PWD={a}b;c};");
    const QString microsoft = QStringLiteral("Driver={ODBC Driver 18 for SQL Server};Server=s;");
    // For a driver other than FreeTDS, each '}' in the value is doubled while '{' is not: {a};b
    // becomes {{a}};b}.
    QTest::newRow("ODBC: other driver doubles the closing brace")
        << microsoft + QStringLiteral("PWD=") + current(QStringLiteral("00{a};b00"))
        << microsoft + QStringLiteral("PWD={{a}};b};");
#ifndef Q_OS_WIN
    // Outside Windows, a DSN= string is handled as FreeTDS's, with braces and the trailing ';'. On
    // Windows this row is not built.
    QTest::newRow("ODBC: data source is FreeTDS's here")
        << QStringLiteral("DSN=vendas;PWD=") + current(QStringLiteral("00 x;y00"))
        << QStringLiteral("DSN=vendas;PWD={ x;y};");
#endif
}

void tst_Connection::unscramble()
{
    QFETCH(QString, connectionString);
    QFETCH(QString, expected);
    QCOMPARE(UnscrambleConnectionString(connectionString), expected);
}

void tst_Connection::unscrambleErrors_data()
{
    QTest::addColumn<QString>("connectionString");
    // Three characters are fewer than the shift field and filler take, and this counts as an
    // invalid argument, unlike the four-character row that gives an empty password.
    QTest::newRow("three characters") << QStringLiteral("PWD=") + current(QStringLiteral("12a"));
    // A shift that moves a character past 255 or below 0 has no 8-bit result and raises the same
    // InvalidArgument.
    QTest::newRow("shifted above 255")
        << QStringLiteral("PWD=") + current(QStringLiteral("12a\u00FFZZ"));
    QTest::newRow("shifted below 0")
        << QStringLiteral("PWD=") + current(QStringLiteral("-3a\u0001ZZ"));
}

void tst_Connection::unscrambleErrors()
{
    QFETCH(QString, connectionString);
    try {
        UnscrambleConnectionString(connectionString);
        QFAIL("no error");
    } catch (const ConnectionSettingsError &e) {
        // Both the kind and the exact message text are checked.
        QCOMPARE(e.kind(), ConnectionSettingsError::Kind::InvalidArgument);
        QCOMPARE(QString::fromUtf8(e.what()),
                 QStringLiteral("Chamada de procedimento ou argumento inválido"));
    }
}

void tst_Connection::passwordKeyPosition()
{
    const QString scrambled = current(QStringLiteral("00abc00"));
    // The key may start at character 32,763 at the latest.
    const QString last = QString(32762, QLatin1Char('x')) + QStringLiteral("PWD=") + scrambled;
    // 32,762 x's put the P of PWD= at character 32,763. The value must still unscramble, and the x
    // just before the key must survive.
    QVERIFY(UnscrambleConnectionString(last).endsWith(QStringLiteral("xPWD=abc")));

    // One more x moves the key to character 32,764, one past the limit, and this raises Overflow
    // rather than InvalidArgument.
    const QString beyond = QString(32763, QLatin1Char('x')) + QStringLiteral("PWD=") + scrambled;
    try {
        UnscrambleConnectionString(beyond);
        QFAIL("no error");
    } catch (const ConnectionSettingsError &e) {
        QCOMPARE(e.kind(), ConnectionSettingsError::Kind::Overflow);
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Capacidade excedida"));
    }
}

// U+0101 follows the marker. The failure must reach the caller as a ScramblerError, not as a
// ConnectionSettingsError.
void tst_Connection::unmappableCharacterReachesCaller()
{
    // A damaged file: a character the code page lacks inside the scrambled text.
    QVERIFY_THROWS_EXCEPTION(ScramblerError,
                             UnscrambleConnectionString(QStringLiteral("PWD=[SS]ab\u0101cd")));
}

// FreeTDS ends a braced value at "};": such a password cannot reach it.
void tst_Connection::passwordFreeTdsCannotRead()
{
    try {
        UnscrambleConnectionString(QStringLiteral("Driver=FreeTDS;Server=s;PWD=") +
                                   current(QStringLiteral("00a};b00")));
        QFAIL("no error");
    } catch (const ConnectionSettingsError &e) {
        // Only part of the message is matched, so the rest of the wording may change; the whole
        // text is printed if the check fails.
        QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("\"}\" seguido de \";\"")), e.what());
    }
}

void tst_Connection::scrambledPasswordRoundTrip_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("value"); // as it comes back after PWD=
    QTest::newRow("simple") << QStringLiteral("segredo") << QStringLiteral("segredo");
    // Latin letters are mixed with €, and all must come back unchanged after scrambling and
    // unscrambling.
    QTest::newRow("accents") << QStringLiteral("Pão€çÿ") << QStringLiteral("Pão€çÿ");
    QTest::newRow("low codes") << QStringLiteral("a\u0001\u0002b")
                               << QStringLiteral("a\u0001\u0002b");
    // The expected value follows the quoting rules of unscramble_data: blanks at the ends, or a
    // ';' or '"', force double quotes.
    QTest::newRow("blanks") << QStringLiteral(" a b ") << QStringLiteral("\" a b \"");
    QTest::newRow("semicolon and quote")
        << QStringLiteral("x;\"y") << QStringLiteral("\"x;\"\"y\"");
}

void tst_Connection::scrambledPasswordRoundTrip()
{
    QFETCH(QString, password);
    QFETCH(QString, value);
    // scramble adds the "[SS]" marker itself, while unscramble takes the text without it, hence
    // mid(4). Its optional must hold the original password.
    const QString scrambled = ScrambledPassword::scramble(password);
    QVERIFY(scrambled.startsWith(QStringLiteral("[SS]")));
    QCOMPARE(ScrambledPassword::unscramble(scrambled.mid(4)), std::optional<QString>(password));
    QCOMPARE(UnscrambleConnectionString(QStringLiteral("Server=s;PWD=") + scrambled),
             QStringLiteral("Server=s;PWD=") + value);

    // Written to the settings file and read back as the program does.
    writeSettings(
        (QStringLiteral(" Server=s;PWD=") + scrambled + QStringLiteral(" \r\n")).toUtf8());
    // The line is written as UTF-8 with a space at each end and a CRLF, so the read must trim it
    // and stop at the line end before unscrambling.
    QCOMPARE(UnscrambleConnectionString(ReadConnectionString()),
             QStringLiteral("Server=s;PWD=") + value);
}

// Passwords with braces in strings that name the ODBC driver (Driver= or DSN=),
// written plainly in FreeTDS's syntax or scrambled, as the backup step opens
// them: the real driver must hand the test server the password itself.
void tst_Connection::odbcPasswordsReachTheServer_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("written"); // the plain value after PWD=, as FreeTDS reads it
    QTest::addColumn<bool>("dataSource");
    // The second string of each pair is the first in FreeTDS's syntax. A value starting with '{'
    // or holding ';' is wrapped in braces, so {x} becomes {{x}}, while a single '}' stays as it
    // is, as in a}b.
    const QList<std::pair<const char *, std::pair<QString, QString>>> passwords = {
        {"braces around", {u"{x}"_qs, u"{{x}}"_qs}},
        {"semicolon, closing brace at the end", {u"a;b}"_qs, u"{a;b}}"_qs}},
        {"closing brace alone", {u"}"_qs, u"}"_qs}},
        {"closing brace inside", {u"a}b"_qs, u"a}b"_qs}},
        {"opening brace first", {u"{x"_qs, u"{{x}"_qs}},
        {"braces and semicolon", {u"{a}b;c}"_qs, u"{{a}b;c}}"_qs}},
    };
    // Each password gives two rows, "Driver=, …" and "DSN=, …", so six passwords make twelve rows.
    for (const auto &[name, values] : passwords) {
        QTest::addRow("Driver=, %s", name) << values.first << values.second << false;
        QTest::addRow("DSN=, %s", name) << values.first << values.second << true;
    }
}

void tst_Connection::odbcPasswordsReachTheServer()
{
    QFETCH(QString, password);
    QFETCH(QString, written);
    QFETCH(bool, dataSource);
    // A fresh server for each row. addLogin gives it the sa login with this row's password, and
    // logins() is read afterwards to see what the driver sent.
    TdsTestServer server;
    server.addLogin(u"sa"_qs, password);
    // The port is the server's own, so the string is built for each row.
    QString head = u"Driver=FreeTDS;Server=127.0.0.1;Port=%1;TDS_Version=7.4;UID=sa;PWD="_qs.arg(
        server.port());
    if (dataSource) {
        // A data source of this test's own, set up for FreeTDS. The driver
        // manager reads the file once: every row adds a section to it.
        static QTemporaryDir iniFolder;
        // Static, so the folder and counter outlive the row. ++serial gives each row its own
        // section name: copiasteste1, copiasteste2, and so on.
        static int serial = 0;
        const QString section = u"copiasteste%1"_qs.arg(++serial);
        QFile ini(iniFolder.filePath(u"odbc.ini"_qs));
        // Opened to append, not truncate, so the sections written by earlier rows stay in place.
        QVERIFY(ini.open(QIODevice::Append));
        ini.write(QStringLiteral("[%1]\nDriver=FreeTDS\nServer=127.0.0.1\nPort=%2\n"
                                 "TDS_Version=7.4\n\n")
                      .arg(section)
                      .arg(server.port())
                      .toUtf8());
        ini.close();
        // ODBCINI points the driver manager at this file instead of the user's own odbc.ini.
        qputenv("ODBCINI", QFile::encodeName(ini.fileName()));
        // With a DSN, the server, port and TDS version come from the section, so the string
        // carries only DSN, UID and PWD.
        head = u"DSN="_qs + section + u";UID=sa;PWD="_qs;
    }
    // Two passes per row: the plain value in FreeTDS syntax, then the scrambled password. Both go
    // through the same write, read and unscramble path the program uses.
    for (const QString &settings : {head + written, head + ScrambledPassword::scramble(password)}) {
        writeSettings(settings.toUtf8() + "\r\n");
        Connection connection;
        connection.setConnectionTimeout(20);
        // Any exception fails the row with the settings line and the message, instead of ending
        // the test function without a word.
        try {
            connection.Open(UnscrambleConnectionString(ReadConnectionString()));
        } catch (const std::exception &e) {
            QFAIL(qPrintable(settings + u": "_qs + QString::fromUtf8(e.what())));
        }
        QVERIFY(connection.isOpen());
        // The server's last login must hold the original password, so the braces and quoting were
        // undone by the driver and not sent literally.
        QCOMPARE(server.logins().last().password, password);
    }
}

void tst_Connection::isSystemDatabase_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("system");
    // Matching ignores letter case: Master and MODEL count.
    QTest::newRow("msdb") << "msdb" << true;
    QTest::newRow("Master") << "Master" << true;
    QTest::newRow("MODEL") << "MODEL" << true;
    QTest::newRow("tempdb") << "tempdb" << true;
    // Blanks and extra characters are not ignored, so "master " and "tempdb2" are not system
    // names, and neither is the empty string.
    QTest::newRow("master with a trailing blank") << "master " << false;
    QTest::newRow("tempdb2") << "tempdb2" << false;
    QTest::newRow("user database") << "Vendas" << false;
    QTest::newRow("empty") << "" << false;
}

void tst_Connection::isSystemDatabase()
{
    QFETCH(QString, name);
    QFETCH(bool, system);
    QCOMPARE(IsSystemDatabase(name), system);
}

QTEST_GUILESS_MAIN(tst_Connection)
#include "tst_connection.moc"
