// The built help file, read back by readers other than the program: chmlib's
// extract_chmLib and Free Pascal's chmls. The context map (#IVB with offsets
// into #STRINGS) is decoded here from the extracted raw files.

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

namespace {

// QDir of an unset variable resolves against the current directory.
QString builtHelpFile()
{
    return QDir(qEnvironmentVariable("COPIAS_BIN_DIR"))
        .filePath(QStringLiteral("helpTrevanto.chm"));
}

// Runs a program to its end; its standard output, or a failure message.
bool run(const QString &program, const QStringList &arguments, QByteArray *output = nullptr,
         const QString &folder = QString())
{
    QProcess process;
    // Merged so that output and the failure warning carry both streams.
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(program, arguments);
    // Two minutes; a program that never starts also ends up here.
    if (!process.waitForFinished(120000)) {
        qWarning() << program << "did not finish" << process.errorString();
        return false;
    }
    const QByteArray out = process.readAll();
    // Handed back even when the exit fails, so the caller still sees what the program printed.
    if (output)
        *output = out;
    // A crash and a non-zero exit code both count as failure.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning().noquote() << program << arguments << "failed:" << out;
        return false;
    }
    return true;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, so a missing file shows up as a failed
    // comparison, not a crash.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Topic number -> page name, as stored, from the raw #IVB and #STRINGS.
QMap<quint32, QString> contextMap(const QByteArray &ivb, const QByteArray &strings)
{
    QMap<quint32, QString> map;
    // Too short for the leading count: an empty map.
    if (ivb.size() < 4)
        return map;
    // #IVB starts with a little-endian byte count, followed by 8-byte records of topic then offset
    // into #STRINGS; e.g. a count of 16 gives records at 4 and 12.
    const quint32 size = qFromLittleEndian<quint32>(ivb.constData());
    // Stops at whichever ends first, the file or the declared count, so a truncated file or an
    // overstated count never reads past the data.
    for (qsizetype at = 4; at + 8 <= qMin<qsizetype>(ivb.size(), 4 + size); at += 8) {
        const quint32 topic = qFromLittleEndian<quint32>(ivb.constData() + at);
        const quint32 offset = qFromLittleEndian<quint32>(ivb.constData() + at + 4);
        // The name is read from the offset up to the next NUL; an offset past the end yields a
        // marker that fails the comparison visibly. A repeated topic keeps its last name.
        map.insert(topic, offset < quint32(strings.size())
                              ? QString::fromUtf8(strings.constData() + offset)
                              : QStringLiteral("<offset past #STRINGS>"));
    }
    return map;
}

QString htmlTitle(const QByteArray &html)
{
    // Without DotMatchesEverythingOption the title must lie on one line; no match gives an empty
    // string.
    static const QRegularExpression title(QStringLiteral("<title>(.*)</title>"),
                                          QRegularExpression::CaseInsensitiveOption);
    return title.match(QString::fromUtf8(html)).captured(1).trimmed();
}

} // namespace

class TestHelpFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void everyTopicHasItsPage_data();
    void everyTopicHasItsPage();
    void mapHoldsOnlyTheProgramsTopics();
    void linksAndStyleSheetResolve();
    void freePascalReaderAgrees();
    void correctsTheMapOfAnyProject_data();
    void correctsTheMapOfAnyProject();

private:
    // Extracted once for the whole test case; m_map is decoded from it in initTestCase and shared
    // by every test.
    QTemporaryDir m_extracted;
    QMap<quint32, QString> m_map;
};

void TestHelpFile::initTestCase()
{
    QVERIFY2(QFile::exists(builtHelpFile()), qPrintable(builtHelpFile()));
    QVERIFY(m_extracted.isValid());
    QByteArray output;
    // extract_chmLib writes every stored file, including the raw #IVB and #STRINGS, under their
    // stored names.
    QVERIFY(run(QStringLiteral("extract_chmLib"), {builtHelpFile(), m_extracted.path()}, &output));
    const QDir dir(m_extracted.path());
    m_map = contextMap(readAll(dir.filePath(QStringLiteral("#IVB"))),
                       readAll(dir.filePath(QStringLiteral("#STRINGS"))));
}

void TestHelpFile::everyTopicHasItsPage_data()
{
    QTest::addColumn<int>("topic");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("title");
    QTest::newRow("About box") << 10001 << "acerca.htm"
                               << "Sobre este programa";
    QTest::newRow("general help") << 10003 << "visao_geral.htm" << QString::fromUtf8("Visão geral");
    QTest::newRow("main window") << 10004 << "janela_principal.htm"
                                 << "A janela principal";
    QTest::newRow("database picker") << 10005 << "bases_de_dados.htm"
                                     << "Seleccionar bases de dados";
    QTest::newRow("editor and history")
        << 10006 << "editor_historial.htm"
        << QString::fromUtf8("Editar a configuração e consultar o historial");
}

void TestHelpFile::everyTopicHasItsPage()
{
    QFETCH(int, topic);
    QFETCH(QString, page);
    QFETCH(QString, title);
    // HTML Help looks the stored name up from the file's root.
    QCOMPARE(m_map.value(quint32(topic)), page);
    const QByteArray html = readAll(QDir(m_extracted.path()).filePath(page));
    QCOMPARE(htmlTitle(html), title);
    // Read back byte for byte as written.
    QCOMPARE(html, readAll(QDir(qEnvironmentVariable("COPIAS_SOURCE_DIR"))
                               .filePath(QStringLiteral("help/") + page)));
}

void TestHelpFile::mapHoldsOnlyTheProgramsTopics()
{
    const QList<quint32> topics = m_map.keys();
    // QMap keys come out sorted, so this checks both the set and that no other topic, such as
    // 10002, is mapped.
    QCOMPARE(topics, (QList<quint32>{10001, 10003, 10004, 10005, 10006}));
}

void TestHelpFile::linksAndStyleSheetResolve()
{
    const QDir dir(m_extracted.path());
    const QStringList pages = dir.entryList({QStringLiteral("*.htm")}, QDir::Files);
    // Every page of the project, also the one reached only by its links.
    QCOMPARE(pages.size(), 6);
    QVERIFY(pages.contains(QStringLiteral("sistema.htm")));
    // Captures each quoted href or src; section() drops any #fragment, and a bare fragment leaves
    // nothing to check.
    static const QRegularExpression reference(QStringLiteral("(?:href|src)=\"([^\"]*)\""),
                                              QRegularExpression::CaseInsensitiveOption);
    for (const QString &page : pages) {
        const QString html = QString::fromUtf8(readAll(dir.filePath(page)));
        QVERIFY2(html.contains(QStringLiteral("estilo.css")), qPrintable(page));
        for (auto it = reference.globalMatch(html); it.hasNext();) {
            const QString target = it.next().captured(1).section(u'#', 0, 0);
            if (target.isEmpty())
                continue;
            // Targets are resolved against the extraction root, as they would be inside the help
            // file.
            QVERIFY2(dir.exists(target), qPrintable(page + QStringLiteral(" -> ") + target));
        }
    }
}

void TestHelpFile::freePascalReaderAgrees()
{
    const QString chmls = QStandardPaths::findExecutable(QStringLiteral("chmls"));
    if (chmls.isEmpty())
        QSKIP("chmls (fp-utils) is not installed");
    QByteArray listing;
    QVERIFY(run(chmls, {QStringLiteral("-p"), QStringLiteral("list"), builtHelpFile()}, &listing));
    // Iterating a QMap gives its values; chmls prints each file on a line as " /name".
    for (const QString &page : m_map)
        QVERIFY2(listing.contains(" /" + page.toUtf8() + '\n'), qPrintable(page));

    // The context map, moved by the build, reads the same through its directory.
    const QTemporaryDir out;
    // Extracting #STRINGS with chmls and comparing it with chmlib's copy shows both readers find
    // the same block.
    const QString strings = QDir(out.path()).filePath(QStringLiteral("strings"));
    QVERIFY(run(
        chmls, {QStringLiteral("extract"), builtHelpFile(), QStringLiteral("/#STRINGS"), strings}));
    QCOMPARE(readAll(strings),
             readAll(QDir(m_extracted.path()).filePath(QStringLiteral("#STRINGS"))));
}

// chmcmd writes the project's folder into the map's names; the build's
// fixcontextmap step must leave every project with a map that resolves, from
// a single directory chunk to several, and leave the pages untouched.
void TestHelpFile::correctsTheMapOfAnyProject_data()
{
    QTest::addColumn<int>("pages");
    QTest::newRow("one page") << 1;
    QTest::newRow("a few pages") << 7;
    QTest::newRow("several directory chunks") << 400;
}

void TestHelpFile::correctsTheMapOfAnyProject()
{
    QFETCH(int, pages);
    QTemporaryDir project;
    QVERIFY(project.isValid());
    const QDir dir(project.path());
    // The project sits several folders deep, so the folder text chmcmd adds to the stored names is
    // long.
    QVERIFY(dir.mkpath(QStringLiteral("a/rather/deep/project/folder")));
    const QDir source(dir.filePath(QStringLiteral("a/rather/deep/project/folder")));

    // For page i: a [FILES] line, an alias IDH_i=pi.htm and a map line giving topic 20000+i; e.g.
    // i=3 maps 20003 to p3.htm.
    QByteArray hhp = "[OPTIONS]\nCompiled file=t.chm\nDefault topic=p0.htm\nTitle=t\n\n[FILES]\n";
    QByteArray alias = "[ALIAS]\n";
    QByteArray map = "[MAP]\n";
    for (int i = 0; i < pages; ++i) {
        const QByteArray name = "p" + QByteArray::number(i) + ".htm";
        QFile page(source.filePath(QString::fromLatin1(name)));
        QVERIFY(page.open(QIODevice::WriteOnly));
        // Body lengths vary with i % 50, so pages differ in size.
        page.write("<html><head><title>P" + QByteArray::number(i) + "</title></head><body>" +
                   QByteArray(i % 50, 'x') + "</body></html>");
        page.close();
        hhp += name + '\n';
        alias += "IDH_" + QByteArray::number(i) + '=' + name + '\n';
        map += "#define IDH_" + QByteArray::number(i) + ' ' + QByteArray::number(20000 + i) + '\n';
    }
    QFile hhpFile(source.filePath(QStringLiteral("t.hhp")));
    QVERIFY(hhpFile.open(QIODevice::WriteOnly));
    hhpFile.write(hhp + '\n' + alias + '\n' + map);
    hhpFile.close();

    // Run from the project's root, which is where the test then looks for t.chm.
    QVERIFY(run(QStringLiteral(CHMCMD), {source.filePath(QStringLiteral("t.hhp"))}, nullptr,
                dir.path()));
    const QString chm = dir.filePath(QStringLiteral("t.chm"));
    QVERIFY(run(QStringLiteral(FIXCONTEXTMAP), {chm, source.path()}));

    const QDir extracted(dir.filePath(QStringLiteral("x")));
    QVERIFY(run(QStringLiteral("extract_chmLib"), {chm, extracted.path()}));
    const auto map1 = contextMap(readAll(extracted.filePath(QStringLiteral("#IVB"))),
                                 readAll(extracted.filePath(QStringLiteral("#STRINGS"))));
    // Exactly one entry per page, each resolving to its page, with the page bytes unchanged.
    QCOMPARE(map1.size(), pages);
    for (int i = 0; i < pages; ++i) {
        const QString name = QStringLiteral("p%1.htm").arg(i);
        QCOMPARE(map1.value(quint32(20000 + i)), name);
        QCOMPARE(readAll(extracted.filePath(name)), readAll(source.filePath(name)));
    }

    const QString chmls = QStandardPaths::findExecutable(QStringLiteral("chmls"));
    // chmls is optional; when it is present, its #STRINGS must match chmlib's.
    if (!chmls.isEmpty()) {
        const QString strings = dir.filePath(QStringLiteral("strings"));
        QVERIFY(run(chmls, {QStringLiteral("extract"), chm, QStringLiteral("/#STRINGS"), strings}));
        QCOMPARE(readAll(strings), readAll(extracted.filePath(QStringLiteral("#STRINGS"))));
    }

    // A second pass finds nothing to correct and leaves the file as it is.
    const QByteArray before = readAll(chm);
    QVERIFY(run(QStringLiteral(FIXCONTEXTMAP), {chm, source.path()}));
    // Unchanged bytes show the second pass found nothing to correct.
    QCOMPARE(readAll(chm), before);
}

QTEST_GUILESS_MAIN(TestHelpFile)
#include "tst_helpfile.moc"
