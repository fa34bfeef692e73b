/*
 * Checks how CommandLine turns the words after the program's name into an action, a refusal text,
 * a job folder and leftover words, and whether principal::isAutoCommandLine reads those words as
 * the unattended run. In each data row {tmp} is replaced by a temporary folder that exists only
 * while that row runs. The folder is compared only when the line is accepted and names that
 * folder. A second test shows that a relative --pasta is resolved against the current folder at
 * the moment the line is read.
 */
#include "CommandLine.h"
#include "principal.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

// Lets a QTest data column hold CommandLine::Action values.
Q_DECLARE_METATYPE(CommandLine::Action)

// How the words after the program's name are read. Without the new words the
// line means what it always did: "AUTO" alone, in any case, is the unattended run.
class TestCommandLine : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void reads_data();
    void reads();
    void folderIsAbsolute();
};

void TestCommandLine::reads_data()
{
    using A = CommandLine::Action;
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<A>("action");
    QTest::addColumn<bool>("unattended");
    QTest::addColumn<QString>("refusal");

    QTest::newRow("nothing") << QStringList{} << A::Window << false << QString();
    QTest::newRow("AUTO") << QStringList{"AUTO"} << A::Window << true << QString();
    QTest::newRow("auto in lower case") << QStringList{"auto"} << A::Window << true << QString();
    // Unattended means AUTO as the only word. A second AUTO, or VERIFICAR beside it, gives a plain
    // window.
    QTest::newRow("AUTO twice") << QStringList{"AUTO", "AUTO"} << A::Window << false << QString();
    QTest::newRow("another word") << QStringList{"copia"} << A::Window << false << QString();
    QTest::newRow("VERIFICAR") << QStringList{"Verificar"} << A::Check << false << QString();
    QTest::newRow("VERIFICAR with AUTO")
        << QStringList{"VERIFICAR", "AUTO"} << A::Window << false << QString();
    QTest::newRow("--help") << QStringList{"--help"} << A::Help << false << QString();
    // The help switch does not stop the remaining word from reading as AUTO.
    QTest::newRow("/? after AUTO") << QStringList{"AUTO", "/?"} << A::Help << true << QString();
    QTest::newRow("--version") << QStringList{"--version"} << A::Version << false << QString();
    QTest::newRow("help wins over version")
        << QStringList{"--version", "-h"} << A::Help << false << QString();
    QTest::newRow("dash before AUTO")
        << QStringList{"-AUTO"} << A::Refuse << false << QString::fromUtf8("opção desconhecida: -AUTO");
    QTest::newRow("unknown option beside help")
        << QStringList{"--help", "--ajuda"} << A::Refuse << false
        << QString::fromUtf8("opção desconhecida: --ajuda");
    // A bare path is not taken as a folder. Only --pasta gives one.
    QTest::newRow("a path is no word")
        << QStringList{"/srv/copias"} << A::Refuse << false
        << QString::fromUtf8("opção desconhecida: /srv/copias");
    // Refused, yet the leftover words still read as AUTO.
    QTest::newRow("--pasta at the end")
        << QStringList{"AUTO", "--pasta"} << A::Refuse << true
        << QString::fromUtf8("falta a pasta a seguir a --pasta");
    QTest::newRow("--pasta= empty")
        << QStringList{"--pasta="} << A::Refuse << false
        << QString::fromUtf8("falta a pasta a seguir a --pasta");
    QTest::newRow("--pasta naming no folder")
        << QStringList{"--pasta", "/nenhuma/pasta"} << A::Refuse << false
        << QString::fromUtf8("a pasta indicada em --pasta não existe: /nenhuma/pasta");
    QTest::newRow("--pasta and AUTO") << QStringList{"--pasta", "{tmp}", "AUTO"} << A::Window
                                      << true << QString();
    QTest::newRow("AUTO and --pasta=")
        << QStringList{"auto", "--pasta={tmp}"} << A::Window << true << QString();
    QTest::newRow("--pasta and VERIFICAR")
        << QStringList{"--pasta", "{tmp}", "VERIFICAR"} << A::Check << false << QString();
}

void TestCommandLine::reads()
{
    QFETCH(QStringList, arguments);
    QTemporaryDir tmp;
    arguments.replaceInStrings("{tmp}", tmp.path());
    const CommandLine line(arguments);
    QTEST(line.action(), "action");
    QTEST(principal::isAutoCommandLine(line.words()), "unattended");
    QTEST(line.refusal(), "refusal");
    // Rows that are refused, or that name no folder, leave folder() unchecked.
    if (line.action() != CommandLine::Action::Refuse && arguments.join(' ').contains(tmp.path()))
        QCOMPARE(line.folder(), tmp.path());
}

void TestCommandLine::folderIsAbsolute()
{
    QTemporaryDir tmp;
    QVERIFY(QDir(tmp.path()).mkdir("tarefa"));
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(tmp.path()));
    const CommandLine line({"--pasta", "tarefa/", "AUTO"});
    // The current folder is restored before any comparison, so a failing check cannot leave it
    // changed.
    QDir::setCurrent(before);
    // Resolved to an absolute path without the trailing slash.
    QCOMPARE(line.folder(), QDir(tmp.path()).filePath("tarefa"));
    // --pasta and its value are taken out of the words, leaving only AUTO.
    QCOMPARE(line.words(), QStringList{"AUTO"});
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
