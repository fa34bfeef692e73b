/*
 * Runs the copias-senha program as a child process and checks its exit status, standard output and
 * standard error. Scrambled values the program writes are read back in two ways: through its own
 * --ler mode and through UnscrambleConnectionString. A value built with cls0000Criptar is fed in
 * as well. Each *_data function supplies the rows for the slot of the same name. Every test starts
 * a fresh process through run(), so the tests share nothing but the program path.
 */
#include "ConnectionSettings.h"
#include "cls0000Criptar.h"

#include <QDir>
#include <QProcess>
#include <QTest>

namespace {

// Outcome of one run. If the program did not end normally within the time limit, status stays -1
// and both streams stay empty, so any test that expects status 0, 1 or 2 then fails.
struct Run
{
    int status = -1;
    QString out;
    QString err;
};

QString program()
{
    // The program is looked up in the folder named by COPIAS_BIN_DIR, and initTestCase checks that
    // path before any other test runs.
    return QDir(qEnvironmentVariable("COPIAS_BIN_DIR")).filePath(QStringLiteral("copias-senha"));
}

Run run(const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    process.start(program(), arguments);
    // Input is written even when it is empty, and the write channel is always closed, so a program
    // reading standard input sees end of file instead of waiting; the "- with nothing to read" row
    // of badArguments relies on this.
    process.write(input);
    process.closeWriteChannel();
    Run result;
    // Waits up to 30 s; a timeout or a crash returns the default result unchanged.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        return result;
    result.status = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

} // namespace

class tst_Senha : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void roundTrip_data();
    void roundTrip();
    void fromStandardInput_data();
    void fromStandardInput();
    void readsLegacyValue();
    void readsRejectedValue();
    void readsPlainValue();
    void diagnosis_data();
    void diagnosis();
    void characterWithoutCode();
    void badArguments_data();
    void badArguments();
    void help();
};

void tst_Senha::initTestCase()
{
    // Stops the whole run early when the program is missing or not executable, and prints the path
    // it looked for.
    QVERIFY2(QFileInfo(program()).isExecutable(), qPrintable(program()));
}

void tst_Senha::roundTrip_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("pwdItem"); // as the program hands it to the server

    // Each row holds the arguments, the password that --ler must give back, and the PWD item
    // UnscrambleConnectionString must produce. The item is quoted only for blanks at the ends,
    // semicolons or quotes, and inner quotes are doubled: diz "olá"' becomes PWD="diz ""olá""'".
    QTest::newRow("plain") << QStringList{"segredo"} << "segredo"
                           << "PWD=segredo";
    QTest::newRow("accents") << QStringList{"Pão-de-Açúcar€"} << "Pão-de-Açúcar€"
                             << "PWD=Pão-de-Açúcar€";
    QTest::newRow("blanks inside") << QStringList{"uma senha  longa"} << "uma senha  longa"
                                   << "PWD=uma senha  longa";
    QTest::newRow("blanks at the ends") << QStringList{" ab "} << " ab "
                                        << "PWD=\" ab \"";
    QTest::newRow("semicolons") << QStringList{"a;b;Server=x"} << "a;b;Server=x"
                                << "PWD=\"a;b;Server=x\"";
    QTest::newRow("quotes") << QStringList{"diz \"olá\"'"} << "diz \"olá\"'"
                            << "PWD=\"diz \"\"olá\"\"'\"";
    // With -- before it, a password that starts with a dash is taken as it stands.
    QTest::newRow("leading dash after --") << QStringList{"--", "-x-"} << "-x-"
                                           << "PWD=-x-";
}

void tst_Senha::roundTrip()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, password);
    QFETCH(QString, pwdItem);

    const Run written = run(arguments);
    QCOMPARE(written.status, 0);
    QVERIFY2(written.out.endsWith(u'\n'), qPrintable(written.out));
    // Drops the single trailing newline; what remains must be the [SS] prefix followed only by
    // characters from ';' to 'z'.
    const QString value = written.out.chopped(1);
    QVERIFY2(value.startsWith(QStringLiteral("[SS]")), qPrintable(value));
    for (QChar ch : value.mid(4))
        QVERIFY2(ch >= u';' && ch <= u'z', qPrintable(value));

    // The scrambled value, passed as an argument to --ler, must give back exactly the password
    // plus one newline.
    const Run read = run({QStringLiteral("--ler"), value});
    QCOMPARE(read.status, 0);
    QCOMPARE(read.out, password + u'\n');

    // And the way the backup program reads it from the settings file.
    QCOMPARE(UnscrambleConnectionString(QStringLiteral("Server=s;UID=sa;PWD=") + value),
             QStringLiteral("Server=s;UID=sa;") + pwdItem);
}

// "-": the password from a pipe gives the value its argument form gives, and
// "--ler -" reads it back; the line end is not part of it.
void tst_Senha::fromStandardInput_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("lineEnd");
    QTest::newRow("accents, LF") << "Pão-de-Açúcar€" << QByteArray("\n");
    QTest::newRow("semicolon and blanks at the ends, CR LF") << " a;b " << QByteArray("\r\n");
    QTest::newRow("no line end") << "segredo" << QByteArray();
    QTest::newRow("leading dash") << "-x-" << QByteArray("\n");
}

void tst_Senha::fromStandardInput()
{
    QFETCH(QString, password);
    QFETCH(QByteArray, lineEnd);
    // The argument form gives the reference output; the -- lets the leading-dash row through.
    const Run argument = run({QStringLiteral("--"), password});
    QCOMPARE(argument.status, 0);
    // Only the first line counts.
    const QByteArray rest = lineEnd.isEmpty() ? QByteArray() : QByteArray("resto\n");
    const Run piped = run({QStringLiteral("-")}, password.toUtf8() + lineEnd + rest);
    QCOMPARE(piped.status, 0);
    // Piping the same password must give the identical scrambled line, so the output for a given
    // password must not vary between runs.
    QCOMPARE(piped.out, argument.out);
    // The piped output, trailing newline included, is fed back through "--ler -".
    const Run read = run({QStringLiteral("--ler"), QStringLiteral("-")}, piped.out.toUtf8());
    QCOMPARE(read.status, 0);
    QCOMPARE(read.out, password + u'\n');
}

void tst_Senha::readsLegacyValue()
{
    cls0000Criptar legacy;
    legacy.DoEncrypta(QStringLiteral("00velha99"), QStringLiteral("fq"));
    // The legacy value gets the same [SS] prefix as new values, and --ler must answer velha, not
    // the full text passed to DoEncrypta.
    const Run read = run({QStringLiteral("--ler"), QStringLiteral("[SS]") + legacy.Cripta()});
    QCOMPARE(read.status, 0);
    QCOMPARE(read.out, QStringLiteral("velha\n"));
}

void tst_Senha::readsRejectedValue()
{
    // Expects status 1 and nothing on standard output, while standard error must contain "senha
    // vazia".
    const Run read = run({QStringLiteral("--ler"), QStringLiteral("[SS]ccKrOSgmyNCm")});
    QCOMPARE(read.status, 1);
    QCOMPARE(read.out, QString());
    QVERIFY2(read.err.contains(QStringLiteral("senha vazia")), qPrintable(read.err));
}

void tst_Senha::readsPlainValue()
{
    // A value without the [SS] prefix is returned as it stands with status 0, while standard error
    // carries a note that mentions [SS].
    const Run read = run({QStringLiteral("--ler"), QStringLiteral("simples")});
    QCOMPARE(read.status, 0);
    QCOMPARE(read.out, QStringLiteral("simples\n"));
    QVERIFY2(read.err.contains(QStringLiteral("[SS]")), qPrintable(read.err));
}

void tst_Senha::diagnosis_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("output");

    // Each row holds the arguments, the expected exit status, and either the full expected output
    // or an empty string when diagnosis() checks selected lines instead. Current-mode output names
    // its fields nErro and Erro. --legado output uses NumErro and MsgErro and adds a Seguranca
    // line.
    QTest::newRow("current, scramble")
        << QStringList{"--cifrar", "abc", "fq"} << 0
        << "texto: ccKrOSgmyNCl\nValido: Verdadeiro\nnErro: 0\nErro: \n"
           "CodigoSeguranca: 590-053100\n";
    QTest::newRow("current, unscramble with a wrong key")
        << QStringList{"--decifrar", "ccKrOSgmyNCl", "xx"} << 1
        << QString(); // texto is meaningless; checked below
    QTest::newRow("current, short text")
        << QStringList{"--cifrar", "   ", "fq"} << 1
        << "texto: \nValido: Falso\nnErro: 1\nErro: Texto a encriptar vazio\n"
           "CodigoSeguranca: -000000\n";
    QTest::newRow("legacy, scramble, empty key")
        << QStringList{"--cifrar", "--legado", "abc", ""} << 0 << QString(); // texto checked below
    QTest::newRow("legacy, unscramble")
        << QStringList{"--decifrar", "--legado", "[UndvjU@]P@yo\\EwyShtwS_OEw]uQUl", "fq"} << 0
        << "texto: abc\nValido: Verdadeiro\nNumErro: 0\nMsgErro: \n"
           "CodigoSeguranca: 015-030225\nSeguranca: A1P-ZDZ22P\n"; // checksum of fqabc: 2015
    QTest::newRow("legacy, wrong key")
        << QStringList{"--decifrar", "--legado", "[UndvjU@]P@yo\\EwyShtwS_OEw]uQUl", "fr"} << 1
        << "texto: \nValido: Falso\nNumErro: 3\nMsgErro: Inicialização(vazio)\n"
           "CodigoSeguranca: 000-000000\nSeguranca: AZU-ZAZZZU\n";
    QTest::newRow("legacy, one character: no security code")
        << QStringList{"--decifrar", "--legado", "q", "fq"} << 0
        << "texto: \nValido: Verdadeiro\nNumErro: 0\nMsgErro: \nCodigoSeguranca: -000000\n"
           "Seguranca: (Chamada de procedimento ou argumento inválido)\n";
}

void tst_Senha::diagnosis()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, output);

    const Run result = run(arguments);
    QCOMPARE(result.status, status);
    // Rows without fixed output fall through to the line checks below.
    if (!output.isEmpty()) {
        QCOMPARE(result.out, output);
        return;
    }
    // QStringList::value returns an empty string past the end, so output that is too short fails
    // the comparisons instead of indexing out of range.
    const QStringList lines = result.out.split(u'\n');
    // Legacy scrambling with an empty key must succeed with fixed security lines. The current-mode
    // unscramble with a wrong key must report error 2.
    if (arguments.contains(QStringLiteral("--legado"))) {
        QCOMPARE(lines.value(1), QStringLiteral("Valido: Verdadeiro"));
        QCOMPARE(lines.value(4), QStringLiteral("CodigoSeguranca: 884-074256"));
        QCOMPARE(lines.value(5), QStringLiteral("Seguranca: I8Q-ZH425O"));
    } else {
        QCOMPARE(lines.value(1), QStringLiteral("Valido: Falso"));
        QCOMPARE(lines.value(2), QStringLiteral("nErro: 2"));
        QCOMPARE(lines.value(3), QStringLiteral("Erro: [Inválido]"));
    }
}

void tst_Senha::characterWithoutCode()
{
    const Run result = run({QStringLiteral("p\u0101ss")});
    QCOMPARE(result.status, 1);
    QCOMPARE(result.out, QString());
    QVERIFY2(result.err.contains(QStringLiteral("«ā»")), qPrintable(result.err));
}

void tst_Senha::badArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    // Every row must exit with status 2, print nothing on standard output and put the usage text
    // on standard error.
    QTest::newRow("nothing") << QStringList{};
    QTest::newRow("two passwords") << QStringList{"a", "b"};
    QTest::newRow("empty password") << QStringList{""};
    QTest::newRow("unknown option") << QStringList{"--apagar"};
    QTest::newRow("dash password without --") << QStringList{"-x"};
    QTest::newRow("--ler without value") << QStringList{"--ler"};
    QTest::newRow("--ler with two values") << QStringList{"--ler", "a", "b"};
    QTest::newRow("--cifrar without key") << QStringList{"--cifrar", "abc"};
    QTest::newRow("--decifrar --legado without key") << QStringList{"--decifrar", "--legado", "x"};
    QTest::newRow("--cifrar with one too many") << QStringList{"--cifrar", "a", "b", "c"};
    QTest::newRow("-- alone") << QStringList{"--"};
    QTest::newRow("- with a password") << QStringList{"-", "a"};
    QTest::newRow("- with nothing to read") << QStringList{"-"};
}

void tst_Senha::badArguments()
{
    QFETCH(QStringList, arguments);
    const Run result = run(arguments);
    QCOMPARE(result.status, 2);
    QCOMPARE(result.out, QString());
    QVERIFY2(result.err.contains(QStringLiteral("Utilização: copias-senha\n")),
             qPrintable(result.err));
}

void tst_Senha::help()
{
    // --ajuda sends the usage text to standard output with status 0, unlike the status 2 and
    // standard error seen in badArguments.
    const Run result = run({QStringLiteral("--ajuda")});
    QCOMPARE(result.status, 0);
    QVERIFY(result.out.startsWith(QStringLiteral("Utilização: copias-senha\n")));
    QVERIFY(result.out.contains(QStringLiteral("--ler [VALOR | -]")));
}

// A Q_OBJECT class defined in a .cpp file needs the moc output included below; QTEST_GUILESS_MAIN
// supplies a main without a GUI application.
QTEST_GUILESS_MAIN(tst_Senha)
#include "tst_senha.moc"
