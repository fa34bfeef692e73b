#include "ProgramFolder.h"
#include "TextFile.h"
#include "Windows1252.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestTextFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void splitsLines_data();
    void splitsLines();
    void decodes_data();
    void decodes();
    void writesAtomicallyWithCrLf();
    void appendsAndCreates();
    void findsNamesWithoutRegardToCase();
    void windows1252RoundTrip();
};

void TestTextFile::splitsLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("crlf") << "a\r\nb\r\n" << QStringList{"a", "b"};
    QTest::newRow("lone cr") << "a\rb" << QStringList{"a", "b"};
    // A lone LF ends a line too: editors here write it.
    QTest::newRow("lone lf") << "T=x\nF=/a\nD=/b.zip\n" << QStringList{"T=x", "F=/a", "D=/b.zip"};
    QTest::newRow("mixed") << "a\r\n\nb\rc" << QStringList{"a", "", "b", "c"};
    QTest::newRow("empty") << "" << QStringList{};
    QTest::newRow("only a line end") << "\r\n" << QStringList{""};
    QTest::newRow("blank lines kept") << "\r\n\r\nx" << QStringList{"", "", "x"};
}

void TestTextFile::splitsLines()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    QCOMPARE(TextFile::splitLines(text), lines);
}

void TestTextFile::decodes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("utf-8") << QByteArray("Di\xC3\xA1rio") << QString::fromUtf8("Diário");
    QTest::newRow("bom skipped") << QByteArray("\xEF\xBB\xBFT=x") << QStringLiteral("T=x");
    QTest::newRow("windows-1252") << QByteArray("Di\xE1rio \x80") << QString::fromUtf8("Diário €");
    QTest::newRow("mixed keeps both") << QByteArray("\xC3\xA7 \xE7") << QString::fromUtf8("ç ç");
    QTest::newRow("undefined 1252 byte") << QByteArray("\x81") << QString(QChar(0x81));
    QTest::newRow("overlong is not utf-8") << QByteArray("\xC0\xAF") << QString::fromUtf8("À¯");
}

void TestTextFile::decodes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(TextFile::decode(bytes), text);
}

void TestTextFile::writesAtomicallyWithCrLf()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("x.txt");
    QVERIFY(TextFile::write(path, QString::fromUtf8("Cópia\r\nB\r\n")));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("C\xC3\xB3pia\r\nB\r\n"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"x.txt"});

    QString error;
    QVERIFY(!TextFile::write(dir.filePath("missing/x.txt"), "x", &error));
    QVERIFY(!error.isEmpty());
}

void TestTextFile::appendsAndCreates()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("log.txt");
    QVERIFY(TextFile::append(path, "a\r\n"));
    QVERIFY(TextFile::append(path, "b\r\n"));
    QCOMPARE(*TextFile::read(path), QStringLiteral("a\r\nb\r\n"));
    QVERIFY(!TextFile::read(dir.filePath("none.txt")));
}

void TestTextFile::findsNamesWithoutRegardToCase()
{
    QTemporaryDir dir;
    ProgramFolder::setPath(dir.path());
    QCOMPARE(ProgramFolder::file("copy.txt"), dir.filePath("copy.txt"));
    QVERIFY(TextFile::write(dir.filePath("COPY.TXT"), "T=x\r\n"));
    QCOMPARE(ProgramFolder::file("copy.txt"), dir.filePath("COPY.TXT"));
    QCOMPARE(ProgramFolder::file("Log_copy.txt"), dir.filePath("Log_copy.txt"));
}

void TestTextFile::windows1252RoundTrip()
{
    for (int code = 0; code < 256; ++code) {
        const QChar ch = Windows1252::toChar(static_cast<unsigned char>(code));
        QCOMPARE(int(*Windows1252::toCode(ch)), code);
    }
    QCOMPARE(Windows1252::toChar(0x80), QChar(0x20AC));
    QVERIFY(!Windows1252::toCode(QChar(0x0100)));
}

QTEST_GUILESS_MAIN(TestTextFile)
#include "tst_textfile.moc"
