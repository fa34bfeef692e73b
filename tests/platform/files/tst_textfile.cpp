/*
 * Checks the text-file layer through its public calls. It covers splitting on CR, LF or CRLF,
 * decoding bytes as UTF-8 with a Windows-1252 fallback, writes and appends, the mode new files
 * get, case-insensitive lookup in the program folder, and the Portuguese wording of system errors.
 * Each data-driven case pairs a _data slot that adds rows with a body that QFETCHes them. Tests
 * that touch the disk make their own QTemporaryDir, so they share no files.
 * findsNamesWithoutRegardToCase does change ProgramFolder's global path. The encoding test feeds
 * the Encoding that read reports back into write, so read must fill it first.
 */
#include "ProgramFolder.h"
#include "ScratchMount.h"
#include "SystemErrorText.h"
#include "TextFile.h"
#include "Windows1252.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

// Each private slot is one QtTest case; a slot named X_data supplies the rows that X runs once per
// row.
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
    void newFilesArePrivate_data();
    void newFilesArePrivate();
    void findsNamesWithoutRegardToCase();
    void windows1252RoundTrip();
    void keepsTheEncodingItWasReadIn_data();
    void keepsTheEncodingItWasReadIn();
    void wordsSystemErrorsInPortuguese_data();
    void wordsSystemErrorsInPortuguese();
    void failedWriteGivesThePortugueseReason();
};

void TestTextFile::splitsLines_data()
{
    // Input text and the lines splitLines must return for it.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    // A final CRLF ends the last line without adding an empty one after it.
    QTest::newRow("crlf") << "a\r\nb\r\n" << QStringList{"a", "b"};
    QTest::newRow("lone cr") << "a\rb" << QStringList{"a", "b"};
    // A lone LF ends a line too: editors here write it.
    QTest::newRow("lone lf") << "T=x\nF=/a\nD=/b.zip\n" << QStringList{"T=x", "F=/a", "D=/b.zip"};
    // "\r\n" then "\n" give an empty line between a and b, a lone "\r" still splits, and the
    // unterminated c is kept.
    QTest::newRow("mixed") << "a\r\n\nb\rc" << QStringList{"a", "", "b", "c"};
    // Empty input gives no lines at all, not one empty line.
    QTest::newRow("empty") << "" << QStringList{};
    // A lone terminator does give one empty line, because that line was ended.
    QTest::newRow("only a line end") << "\r\n" << QStringList{""};
    // Leading blank lines are kept, one per CRLF.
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
    // Raw bytes in, the text decode must produce out.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("utf-8") << QByteArray("Di\xC3\xA1rio") << QString::fromUtf8("Diário");
    // A leading UTF-8 byte order mark is dropped rather than returned as a character.
    QTest::newRow("bom skipped") << QByteArray("\xEF\xBB\xBFT=x") << QStringLiteral("T=x");
    // Input that is not valid UTF-8 is read as Windows-1252, where 0x80 is the euro sign.
    QTest::newRow("windows-1252") << QByteArray("Di\xE1rio \x80") << QString::fromUtf8("Diário €");
    // The fallback works per sequence, not per file: a valid UTF-8 pair and a lone 0xE7 in one
    // input both come out as ç.
    QTest::newRow("mixed keeps both") << QByteArray("\xC3\xA7 \xE7") << QString::fromUtf8("ç ç");
    // A byte Windows-1252 leaves undefined comes through as the code point with the same number.
    QTest::newRow("undefined 1252 byte") << QByteArray("\x81") << QString(QChar(0x81));
    // An overlong form is refused as UTF-8, so each of its two bytes falls back to Windows-1252 on
    // its own.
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
    // The expected bytes show UTF-8 with no byte order mark, and the CRLF written exactly as
    // given.
    QVERIFY(TextFile::write(path, QString::fromUtf8("Cópia\r\nB\r\n")));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("C\xC3\xB3pia\r\nB\r\n"));
    // Only x.txt is in the folder afterwards: no side file of the write is left behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"x.txt"});

    QString error;
    // Writing into a folder that does not exist fails and fills the optional error string.
    QVERIFY(!TextFile::write(dir.filePath("missing/x.txt"), "x", &error));
    QVERIFY(!error.isEmpty());
}

void TestTextFile::appendsAndCreates()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("log.txt");
    // The first append creates the file; the second adds to its end.
    QVERIFY(TextFile::append(path, "a\r\n"));
    QVERIFY(TextFile::append(path, "b\r\n"));
    QCOMPARE(*TextFile::read(path), QStringLiteral("a\r\nb\r\n"));
    // A missing file gives an empty optional, not an empty string.
    QVERIFY(!TextFile::read(dir.filePath("none.txt")));
}

// What the program creates is its user's alone, whatever the umask; a file
// that is there keeps the mode its owner gave it.
void TestTextFile::newFilesArePrivate_data()
{
    // append picks append over write; existing first creates the file and sets it to 0644.
    QTest::addColumn<bool>("append");
    QTest::addColumn<bool>("existing");
    QTest::newRow("written anew") << false << false;
    QTest::newRow("appended anew") << true << false;
    QTest::newRow("written over a 0644 file") << false << true;
    QTest::newRow("appended to a 0644 file") << true << true;
}

void TestTextFile::newFilesArePrivate()
{
    QFETCH(bool, append);
    QFETCH(bool, existing);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("LOG_COPY.txt"));
    // Keeps only the nine owner, group and other bits, dropping the current-user flags that
    // QFile::permissions also reports.
    const auto modeOf = [&] {
        return QFile::permissions(path) &
               (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
    };
    // Mode 0644: owner read and write, group and others read.
    const QFileDevice::Permissions shared = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ReadGroup | QFileDevice::ReadOther;
    if (existing) {
        QVERIFY(TextFile::write(path, QStringLiteral("antes\r\n")));
        QVERIFY(QFile::setPermissions(path, shared));
    }
    // With umask 022 a plain create would give 0644, so a result of 0600 must come from the code
    // itself. The old mask is put back before the QVERIFY below, so a failing case cannot leave
    // the process with 022.
    const mode_t umask = ::umask(022);
    const bool done = append ? TextFile::append(path, QStringLiteral("linha\r\n"))
                             : TextFile::write(path, QStringLiteral("linha\r\n"));
    ::umask(umask);
    QVERIFY(done);
    // A new file comes out 0600 for both write and append. A file already there keeps its 0644, so
    // even a full rewrite keeps the old mode.
    QCOMPARE(modeOf(), existing ? shared : QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void TestTextFile::findsNamesWithoutRegardToCase()
{
    QTemporaryDir dir;
    // Sets the global program folder that the following lookups resolve against.
    ProgramFolder::setPath(dir.path());
    // With no such file on disk, the name comes back as asked, joined to the folder.
    QCOMPARE(ProgramFolder::file("copy.txt"), dir.filePath("copy.txt"));
    QVERIFY(TextFile::write(dir.filePath("COPY.TXT"), "T=x\r\n"));
    // Once COPY.TXT exists, asking for copy.txt gives the spelling on disk.
    QCOMPARE(ProgramFolder::file("copy.txt"), dir.filePath("COPY.TXT"));
    // A name that matches nothing is returned in the spelling it was asked in.
    QCOMPARE(ProgramFolder::file("Log_copy.txt"), dir.filePath("Log_copy.txt"));
}

void TestTextFile::windows1252RoundTrip()
{
    // Every byte value, the undefined ones included, maps to a character and back to the same
    // byte.
    for (int code = 0; code < 256; ++code) {
        const QChar ch = Windows1252::toChar(static_cast<unsigned char>(code));
        QCOMPARE(int(*Windows1252::toCode(ch)), code);
    }
    QCOMPARE(Windows1252::toChar(0x80), QChar(0x20AC));
    // U+0100 has no Windows-1252 byte, so toCode gives an empty optional.
    QVERIFY(!Windows1252::toCode(QChar(0x0100)));
}

void TestTextFile::keepsTheEncodingItWasReadIn_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("added");
    QTest::addColumn<QByteArray>("written");
    // The input is read as Windows-1252, so the added € and ç go back as the single bytes 0x80 and
    // 0xE7.
    QTest::newRow("windows-1252") << QByteArray("C\xF3pia\r\n") << QString::fromUtf8("€ç")
                                  << QByteArray("C\xF3pia\r\n\x80\xE7");
    // Ł has no Windows-1252 byte, so the whole file is written as UTF-8, the old ó included.
    QTest::newRow("windows-1252 with a character it lacks")
        << QByteArray("C\xF3pia\r\n") << QString::fromUtf8("Ł")
        << QByteArray("C\xC3\xB3pia\r\n\xC5\x81");
    QTest::newRow("utf-8") << QByteArray("C\xC3\xB3pia\r\n") << QString::fromUtf8("ç")
                           << QByteArray("C\xC3\xB3pia\r\n\xC3\xA7");
    // Pure ASCII is reported as UTF-8, so an added ç becomes two bytes.
    QTest::newRow("plain ascii is utf-8")
        << QByteArray("Copia\r\n") << QString::fromUtf8("ç") << QByteArray("Copia\r\n\xC3\xA7");
}

void TestTextFile::keepsTheEncodingItWasReadIn()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, added);
    QTemporaryDir dir;
    const QString path = dir.filePath("copy.txt");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Written with QFile so the test sets the exact bytes on disk.
    file.write(bytes);
    file.close();

    // System is only a starting value; read overwrites it with the encoding it found.
    TextFile::Encoding encoding = TextFile::Encoding::System;
    const std::optional<QString> text = TextFile::read(path, nullptr, &encoding);
    QVERIFY(text);
    // Writes back in the encoding read reported.
    QVERIFY(TextFile::write(path, *text + added, nullptr, encoding));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // QTEST compares against the "written" column by name, with no QFETCH for it.
    QTEST(file.readAll(), "written");
}

void TestTextFile::wordsSystemErrorsInPortuguese_data()
{
    // The Qt FileError code, the errno, the system's text and the wording expected from them.
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("systemError");
    QTest::addColumn<QString>("systemText");
    QTest::addColumn<QString>("worded");
    // Built at run time because strerror's wording depends on the C library and the locale.
    const QString enoent = QString::fromLocal8Bit(strerror(ENOENT));
    // The errno is 0, but the text ends in ENOENT's wording, so the reason is found in the text.
    QTest::newRow("reason in the system's text")
        << int(QFileDevice::OpenError) << 0 << "Cannot open /x/copy.txt: " + enoent
        << "Ficheiro ou pasta inexistente";
    // The errno says EACCES but the text is ENOSPC's, and the text decides.
    QTest::newRow("the system's text wins over a later errno")
        << int(QFileDevice::WriteError) << EACCES << QString::fromLocal8Bit(strerror(ENOSPC))
        << "Disco cheio";
    // Qt's own sentence names no reason, so the errno (EROFS) gives it.
    QTest::newRow("Qt's own wording, errno holds the reason")
        << int(QFileDevice::WriteError) << EROFS << "Existing file /x/copy.txt is not writable"
        << "Sistema de ficheiros só de leitura";
    // With no text at all, the errno alone is worded.
    QTest::newRow("permission") << int(QFileDevice::OpenError) << EACCES << QString()
                                << "Permissão negada";
    // ResourceError with neither errno nor text is worded as a full disk.
    QTest::newRow("full disk without errno")
        << int(QFileDevice::ResourceError) << 0 << QString() << "Disco cheio";
    // Unrecognised text is kept as a detail in parentheses after the error's generic wording.
    QTest::newRow("unknown: the system's text as the detail")
        << int(QFileDevice::RenameError) << 0 << "Rename failed for some reason"
        << "Não foi possível mudar o nome do ficheiro (Rename failed for some reason)";
    // With neither errno nor text, only the generic wording for ReadError is left.
    QTest::newRow("unknown without any text")
        << int(QFileDevice::ReadError) << 0 << QString() << "Erro de leitura";
}

void TestTextFile::wordsSystemErrorsInPortuguese()
{
    QFETCH(int, error);
    QFETCH(int, systemError);
    QFETCH(QString, systemText);
    QTEST(SystemErrorText::describe(QFileDevice::FileError(error), systemError, systemText),
          "worded");
}

void TestTextFile::failedWriteGivesThePortugueseReason()
{
    QTemporaryDir dir;
    QString error;
    // A missing file's read fails with the ENOENT wording through the error out-parameter.
    QVERIFY(!TextFile::read(dir.filePath("none.txt"), &error));
    QCOMPARE(error, QStringLiteral("Ficheiro ou pasta inexistente"));

    // A 64k scratch file system; the test is skipped where it cannot be mounted.
    ScratchMount mount(dir.filePath("full"), QStringLiteral("64k"));
    if (!mount.ok())
        QSKIP(qPrintable(mount.error()));
    // Fills the mount first, so there is no room left for what follows.
    mount.fill();
    // 200 KiB cannot fit in any case, so write and append both fail and both report a full disk.
    QVERIFY(!TextFile::write(mount.folder() + "/copy.txt", QString(200 * 1024, u'x'), &error));
    QCOMPARE(error, QStringLiteral("Disco cheio"));
    QVERIFY(!TextFile::append(mount.folder() + "/LOG_COPY.txt", QString(200 * 1024, u'x'), &error));
    QCOMPARE(error, QStringLiteral("Disco cheio"));

    // Once the mount is read-only, the reported reason becomes the read-only file system, not a
    // full disk.
    QVERIFY(mount.makeReadOnly());
    QVERIFY(!TextFile::write(mount.folder() + "/copy.txt", "T=x", &error));
    QCOMPARE(error, QStringLiteral("Sistema de ficheiros só de leitura"));
}

// Builds main without a GUI application. The .moc include is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_GUILESS_MAIN(TestTextFile)
#include "tst_textfile.moc"
