/*
 * Shows pages of a compiled HTML help (.chm) file in one shared window. showTopic finds the file,
 * opens it through chmlib as an Archive, maps the topic number to a page and hands the archive to
 * the window, which opens that page in its Browser. The Browser loads every page, style sheet and
 * picture from the archive through chm: addresses, and clicked links go to followLink. pageChanged
 * keeps the current page, its topic and the title in step. The window is created on first use and
 * deleted when the application quits.
 */
#include "HelpWindow.h"

#include <chm_lib.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <optional>

namespace {
// Pages are addressed as chm:/page.htm, so that relative links and pictures
// resolve against the page that names them.
const QString kScheme = QStringLiteral("chm");

// A QPointer, so it reads null once the window has been deleted (at quit) and showTopic then makes
// a new one.
QPointer<HelpWindow> s_instance;

// Names inside the file use forward slashes and start at its root.
QString rootedName(QString name)
{
    // Example: "html\intro.htm" becomes "/html/intro.htm".
    name.replace(u'\\', u'/');
    if (!name.startsWith(u'/'))
        name.prepend(u'/');
    return name;
}

// The help file as asked for, or the file of that name in other letter case
// in the same folder (file names in the program's folder ignore case).
QString locateHelpFile(const QString &path)
{
    if (path.isEmpty())
        return {};
    // First the path as given, then with backslashes turned into slashes; failing both, a file
    // name matching in any letter case among the folder's files, hidden ones included.
    for (const QString &candidate : {path, QString(path).replace(u'\\', u'/')}) {
        const QFileInfo info(candidate);
        if (info.isFile())
            return info.absoluteFilePath();
    }
    const QFileInfo wanted(QString(path).replace(u'\\', u'/'));
    const QDir folder = wanted.absoluteDir();
    const QStringList files = folder.entryList(QDir::Files | QDir::Hidden);
    for (const QString &name : files)
        if (name.compare(wanted.fileName(), Qt::CaseInsensitive) == 0)
            return folder.absoluteFilePath(name);
    return {};
}

// Little-endian 32-bit value at `at`; each caller checks first that the four bytes are there.
quint32 dword(const QByteArray &data, qsizetype at)
{
    const auto *p = reinterpret_cast<const uchar *>(data.constData() + at);
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

quint16 word(const QByteArray &data, qsizetype at)
{
    const auto *p = reinterpret_cast<const uchar *>(data.constData() + at);
    return quint16(p[0] | p[1] << 8);
}
} // namespace

// An open .chm file with its context map (#IVB: topic number and offset
// into #STRINGS, which holds the page's name) and its default page.
class HelpWindow::Archive
{
public:
    // Null when chmlib cannot open the file; a file without a context map or a default page still
    // opens, with those left empty.
    static std::unique_ptr<Archive> open(const QString &path)
    {
        chmFile *file = chm_open(QFile::encodeName(path).constData());
        if (!file)
            return nullptr;
        std::unique_ptr<Archive> archive(new Archive(file));
        archive->readContextMap();
        archive->readDefaultPage();
        return archive;
    }

    ~Archive() { chm_close(m_file); }
    Archive(const Archive &) = delete;
    Archive &operator=(const Archive &) = delete;

    // Nothing when the name is not in the file or fewer bytes come back than its length; an empty
    // object gives an empty array without a read.
    std::optional<QByteArray> read(const QString &name) const
    {
        chmUnitInfo unit{};
        if (chm_resolve_object(m_file, name.toUtf8().constData(), &unit) != CHM_RESOLVE_SUCCESS)
            return std::nullopt;
        QByteArray data(qsizetype(unit.length), '\0');
        if (unit.length > 0 &&
            chm_retrieve_object(m_file, &unit, reinterpret_cast<unsigned char *>(data.data()), 0,
                                LONGINT64(unit.length)) != LONGINT64(unit.length))
            return std::nullopt;
        return data;
    }

    bool contains(const QString &name) const
    {
        chmUnitInfo unit{};
        return chm_resolve_object(m_file, name.toUtf8().constData(), &unit) == CHM_RESOLVE_SUCCESS;
    }

    // "/page.htm" or "/page.htm#part"; empty when the map lacks the number.
    QString pageOfTopic(int topic) const { return m_pages.value(quint32(topic)); }

    // Linear search for a topic whose page, without its #part, matches in any letter case; with
    // several topics on one page, the first met in the hash's order is returned, 0 when none.
    int topicOfPage(const QString &page) const
    {
        for (auto it = m_pages.cbegin(); it != m_pages.cend(); ++it)
            if (it.value().section(u'#', 0, 0).compare(page, Qt::CaseInsensitive) == 0)
                return int(it.key());
        return 0;
    }

    QString defaultPage() const { return m_defaultPage; }

private:
    explicit Archive(chmFile *file) : m_file(file) {}

    void readContextMap()
    {
        const auto ivb = read(QStringLiteral("/#IVB"));
        const auto strings = read(QStringLiteral("/#STRINGS"));
        if (!ivb || !strings || ivb->size() < 4)
            return;
        // #IVB starts with the byte length of its 8-byte entries (topic, then offset). Example: a
        // length of 16 gives entries at 4 and 12 and the loop stops at 20; a length beyond the
        // stream is cut to the stream's size.
        const qsizetype end = qMin<qsizetype>(ivb->size(), 4 + qsizetype(dword(*ivb, 0)));
        for (qsizetype at = 4; at + 8 <= end; at += 8) {
            const quint32 topic = dword(*ivb, at);
            const quint32 offset = dword(*ivb, at + 4);
            if (offset >= quint32(strings->size()))
                continue;
            // The name runs to the first zero byte after the offset; the first entry for a topic
            // wins over later duplicates.
            const QByteArray name(strings->constData() + offset);
            if (!name.isEmpty() && !m_pages.contains(topic))
                m_pages.insert(topic, rootedName(QString::fromUtf8(name)));
        }
    }

    // #SYSTEM: a version, then records of code, length and data; code 2 is
    // the default topic.
    void readDefaultPage()
    {
        const auto system = read(QStringLiteral("/#SYSTEM"));
        if (!system)
            return;
        // Records start after the 4-byte version, each a little-endian 2-byte code and 2-byte
        // length; a record whose length runs past the end stops the search.
        for (qsizetype at = 4; at + 4 <= system->size();) {
            const quint16 code = word(*system, at);
            const quint16 length = word(*system, at + 2);
            at += 4;
            if (at + length > system->size())
                break;
            if (code == 2) {
                const QByteArray name(system->constData() + at, length);
                // The name is taken up to its first zero byte, so a terminating zero in the record
                // is not kept.
                m_defaultPage = rootedName(QString::fromUtf8(name.constData()));
                return;
            }
            at += length;
        }
    }

    chmFile *m_file;
    QHash<quint32, QString> m_pages;
    QString m_defaultPage;
};

// A text browser that takes pages, style sheets and pictures from the
// window's help file.
class HelpWindow::Browser : public QTextBrowser
{
public:
    explicit Browser(HelpWindow *window) : QTextBrowser(window), m_window(window) {}

    QVariant loadResource(int type, const QUrl &name) override
    {
        // Relative names (a picture or style sheet a page refers to) resolve against the last HTML
        // page loaded; anything not under chm:, or with no archive, gives nothing.
        const QUrl url = name.isRelative() ? m_base.resolved(name) : name;
        if (url.scheme() != kScheme || !m_window->m_archive)
            return {};
        const auto bytes = m_window->m_archive->read(url.path());
        if (!bytes)
            return {};
        // Only an HTML page moves the base, so the resources it names resolve against it.
        if (type == QTextDocument::HtmlResource)
            m_base = url;
        // Style sheets are returned as text; pages and pictures as raw bytes, left to QTextBrowser
        // to decode.
        if (type == QTextDocument::StyleSheetResource)
            return QString::fromUtf8(*bytes);
        return *bytes;
    }

private:
    HelpWindow *m_window;
    QUrl m_base; // the page being read, for the names it holds
};

HelpWindow::HelpWindow() : QWidget(nullptr, Qt::Window)
{
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(QStringLiteral("Ajuda"));
    // The help window never keeps the program running on its own.
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(640, 520);

    auto makeButton = [this](const char *name, const QString &text, const QString &tip) {
        auto *button = new QToolButton(this);
        button->setObjectName(QLatin1String(name));
        button->setText(text);
        button->setToolTip(tip);
        button->setAutoRaise(true);
        return button;
    };
    m_back = makeButton("backButton", QStringLiteral("< Anterior"),
                        QStringLiteral("Voltar à página anterior"));
    m_forward = makeButton("forwardButton", QStringLiteral("Seguinte >"),
                           QStringLiteral("Avançar para a página seguinte"));
    m_home = makeButton("homeButton", QStringLiteral("Início"),
                        QStringLiteral("Ir para a primeira página da ajuda"));
    m_back->setEnabled(false);
    m_forward->setEnabled(false);

    m_browser = new Browser(this);
    m_browser->setObjectName(QStringLiteral("browser"));
    // Links are followed here: pages of the help file in this window,
    // anything else (web, e-mail) by the system.
    m_browser->setOpenLinks(false);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addWidget(m_back);
    buttons->addWidget(m_forward);
    buttons->addWidget(m_home);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    layout->addLayout(buttons);
    layout->addWidget(m_browser);

    connect(m_back, &QToolButton::clicked, m_browser, &QTextBrowser::backward);
    connect(m_forward, &QToolButton::clicked, m_browser, &QTextBrowser::forward);
    connect(m_home, &QToolButton::clicked, this, &HelpWindow::goHome);
    // The back and forward buttons are enabled only while the browser's history allows a step that
    // way.
    connect(m_browser, &QTextBrowser::backwardAvailable, m_back, &QWidget::setEnabled);
    connect(m_browser, &QTextBrowser::forwardAvailable, m_forward, &QWidget::setEnabled);
    connect(m_browser, &QTextBrowser::anchorClicked, this, &HelpWindow::followLink);
    connect(m_browser, &QTextBrowser::sourceChanged, this, &HelpWindow::pageChanged);
    // Having no parent, the window is deleted on quit through deleteLater, and s_instance then
    // reads null.
    if (auto *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &QObject::deleteLater);
}

HelpWindow::~HelpWindow() = default;

void HelpWindow::keyPressEvent(QKeyEvent *event)
{
    // Esc closes it, as it closes the program's dialogs.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

HelpWindow *HelpWindow::instance()
{
    return s_instance;
}

QTextBrowser *HelpWindow::browser() const
{
    return m_browser;
}

bool HelpWindow::showTopic(QWidget *owner, const QString &helpFile, int topic)
{
    // Every failure returns false before any window is made: no file, a file chmlib cannot open, a
    // topic the map lacks, or a page missing from the file.
    const QString file = locateHelpFile(helpFile);
    if (file.isEmpty())
        return false;
    auto archive = Archive::open(file);
    if (!archive)
        return false;
    const QString page = archive->pageOfTopic(topic);
    if (page.isEmpty() || !archive->contains(page.section(u'#', 0, 0)))
        return false;

    // One window for all callers: later calls reuse it and only swap its archive.
    if (!s_instance)
        s_instance = new HelpWindow;
    HelpWindow *window = s_instance;
    window->adopt(std::move(archive), file);
    window->openTopic(page, topic);
    window->placeAbove(owner);
    window->show();
    window->raise();
    window->activateWindow();
    return true;
}

void HelpWindow::adopt(std::unique_ptr<Archive> archive, const QString &helpFile)
{
    // A fresh copy of the file each time: it may have been replaced since.
    m_archive = std::move(archive);
    // History is cleared only when the help file's path changes; reopening the same file keeps
    // back and forward.
    if (helpFile != m_helpFile) {
        m_browser->clearHistory();
        m_helpFile = helpFile;
    }
}

void HelpWindow::openTopic(const QString &page, int topic)
{
    QUrl url;
    url.setScheme(kScheme);
    url.setPath(page.section(u'#', 0, 0));
    const QString fragment = page.section(u'#', 1);
    if (!fragment.isEmpty())
        url.setFragment(fragment);

    // setSource to the page already shown would only move to its #part; the reload first reads it
    // again from the newly adopted archive.
    if (m_browser->source().adjusted(QUrl::RemoveFragment) == url.adjusted(QUrl::RemoveFragment))
        m_browser->reload();
    m_browser->setSource(url);
    // Set after setSource so that, whatever pageChanged recorded meanwhile, the topic asked for is
    // the one kept.
    m_page = url.path();
    m_topic = topic;
}

void HelpWindow::followLink(const QUrl &url)
{
    // A chm: link opens here only when its page exists in the file, and is otherwise ignored; any
    // other scheme goes to the desktop's handler.
    if (url.scheme() == kScheme) {
        if (m_archive && m_archive->contains(url.path()))
            m_browser->setSource(url);
        return;
    }
    QDesktopServices::openUrl(url);
}

void HelpWindow::pageChanged(const QUrl &url)
{
    m_page = url.path();
    // Looked up from the page, so after back, forward or a link the topic follows the page; 0 when
    // no topic maps to it.
    m_topic = m_archive ? m_archive->topicOfPage(m_page) : 0;
    const QString title = m_browser->documentTitle();
    setWindowTitle(title.isEmpty() ? QStringLiteral("Ajuda") : QStringLiteral("Ajuda - ") + title);
    emit pageShown(m_page);
}

void HelpWindow::goHome()
{
    if (!m_archive)
        return;
    // The default page from #SYSTEM, with its topic looked up; nothing happens when the file names
    // none or lacks that page.
    const QString page = m_archive->defaultPage();
    if (!page.isEmpty() && m_archive->contains(page))
        openTopic(page, m_archive->topicOfPage(page));
}

void HelpWindow::placeAbove(QWidget *owner)
{
    QWidget *ownerWindow = owner ? owner->window() : nullptr;
    // Owned by the caller's window, as HTML Help's window is: it stays above
    // it and, when the caller is a modal dialog, is not blocked by it.
    winId();
    if (ownerWindow && ownerWindow->windowHandle() && windowHandle())
        windowHandle()->setTransientParent(ownerWindow->windowHandle());
    // Centring happens once per window; later topics leave it where it is.
    if (m_placed)
        return;
    m_placed = true;
    // Centred on the owner's frame while the owner is visible, else on the screen's available
    // area; with neither, the position is left as it is.
    const QRect area = ownerWindow && ownerWindow->isVisible()
                           ? ownerWindow->frameGeometry()
                           : (screen() ? screen()->availableGeometry() : QRect());
    if (area.isValid()) {
        QRect frame = frameGeometry();
        frame.moveCenter(area.center());
        move(frame.topLeft());
    }
}
