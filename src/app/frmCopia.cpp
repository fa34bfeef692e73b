#include "frmCopia.h"

#include "BackupStep.h"
#include "ElidedLabel.h"
#include "ExitStatus.h"
#include "FocusedButton.h"
#include "HelpContext.h"
#include "HelpGlyph.h"
#include "JobFile.h"
#include "MostraAjuda.h"
#include "MostraMensagem.h"
#include "ProgramFolder.h"
#include "RunLock.h"
#include "RunScreenFont.h"
#include "SidePicture.h"
#include "Twips.h"
#include "WrappingLabel.h"
#include "frmAbout.h"
#include "frmEditor.h"
#include "frmLog.h"
#include "frmMsg.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <utility>

namespace {
constexpr int kHelpTopic = 10004;
constexpr int kGeneralHelpTopic = 10003;
const QColor kDarkBlue(0x00, 0x00, 0x80);
const QRect kDestinationPlace = Twips::rect(1590, 420, 5595, 285);
const QRect kRunScreenPlace = Twips::rect(1560, 780, 6375, 2235);

QString versionCaption()
{
    return QStringLiteral("Veltrona - Copias v%1.%2.%3")
        .arg(COPIAS_VERSION_MAJOR, 4, 10, QLatin1Char('0'))
        .arg(COPIAS_VERSION_MINOR)
        .arg(COPIAS_VERSION_PATCH);
}

QString forScreen(QString text)
{
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// A tooltip shows text that looks like HTML as HTML; a title is plain text.
QString plainToolTip(const QString &text)
{
    return Qt::mightBeRichText(text)
               ? QStringLiteral("<p>") + text.toHtmlEscaped() + QStringLiteral("</p>")
               : text;
}
} // namespace

frmCopia::frmCopia(Mode mode, const QString &helpFile, QWidget *parent)
    : QMainWindow(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_mode(mode), m_helpFile(helpFile),
      m_log(*this, mode == Mode::Unattended ? RunLog::Echo::StandardOutput : RunLog::Echo::Off),
      m_exitStatus(mode == Mode::Unattended ? 1 : 0)
{
    setObjectName(QStringLiteral("frmCopia"));
    setWindowTitle(QStringLiteral("Copiar e comprimir ficheiro(s)"));
    buildControls();
    buildMenus();
    setHelpContextId(this, kHelpTopic);

    m_run = std::make_unique<RunSequence>(
        m_job, m_log, *this, Zipador,
        mode == Mode::Unattended ? RunSequence::Mode::Unattended : RunSequence::Mode::Interactive);
    setFixedSize(sizeHint());
    Form_Load();
}

frmCopia::~frmCopia() = default;

void frmCopia::buildControls()
{
    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    client->setAutoFillBackground(true);
    QPalette white = client->palette();
    white.setColor(QPalette::Window, Qt::white);
    client->setPalette(white);
    client->setFixedSize(Twips::size(8025, 4230 - 315));
    setCentralWidget(client);

    auto *picture = new SidePicture(client);
    picture->setGeometry(0, 0, Twips::x(1500), Twips::y(3700));

    // A long title wraps to the label's two lines.
    Label1 = new WrappingLabel(QStringLiteral("Copiar ficheiros de backups"), client);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(Twips::rect(1560, 90, 6375, 675));
    Label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QFont heading = Label1->font();
    heading.setPointSizeF(9.75);
    heading.setBold(true);
    Label1->setFont(heading);
    QPalette blue = Label1->palette();
    blue.setColor(QPalette::WindowText, kDarkBlue);
    Label1->setPalette(blue);

    // The heading's text keeps clear of the help button drawn over its right end.
    const QRect help = Twips::rect(7320, 150, 555, 555);
    Label1->setContentsMargins(0, 0, Label1->geometry().right() - help.left() + 5, 0);

    // A long path keeps its start and the archive's name; the tooltip has it whole.
    lblDestino = new ElidedLabel(client);
    lblDestino->setObjectName(QStringLiteral("lblDestino"));
    lblDestino->setElision(ElidedLabel::Elision::PathMiddle);
    lblDestino->setGeometry(kDestinationPlace);

    EcrTxt = new QPlainTextEdit(client);
    EcrTxt->setObjectName(QStringLiteral("EcrTxt"));
    EcrTxt->setGeometry(kRunScreenPlace);
    EcrTxt->setReadOnly(true);
    EcrTxt->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Long lines wrap at the box's width: it has no horizontal scroll bar.
    EcrTxt->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    EcrTxt->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    EcrTxt->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Read-only: nothing to undo, so the edits of a long run are not kept.
    EcrTxt->setUndoRedoEnabled(false);
    // With no display nobody can scroll back: the run log keeps the whole run for
    // the history and standard output, the screen only its end, so a run of many
    // thousand files stays small.
    if (headless())
        EcrTxt->setMaximumBlockCount(1000);
    // The run header stays whole on its lines, its rule too, at any dpi.
    EcrTxt->setFont(RunScreenFont::fitting(EcrTxt, RunLog::header(QDateTime::currentDateTime())));

    btHelp = new QToolButton(client);
    btHelp->setObjectName(QStringLiteral("btHelp"));
    btHelp->setGeometry(Twips::rect(7320, 150, 555, 555));
    btHelp->setIcon(QIcon(helpGlyph(24)));
    btHelp->setIconSize(QSize(24, 24));
    btHelp->setToolTip(QStringLiteral("Ajuda"));
    connect(btHelp, &QToolButton::clicked, this, &frmCopia::btHelp_Click);

    OKButton = new QPushButton(QStringLiteral("Executar"), client);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setGeometry(Twips::rect(4860, 3060, 1455, 645));
    OKButton->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    OKButton->setEnabled(false);
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &frmCopia::OKButton_Click);

    CancelButton = new QPushButton(QStringLiteral("Abandonar"), client);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->setGeometry(Twips::rect(6480, 3060, 1455, 645));
    CancelButton->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    connect(CancelButton, &QPushButton::clicked, this, &frmCopia::CancelButton_Click);
    showDefaultLookWhereEnterGoes(this, OKButton);

    Barra = new QProgressBar(client);
    Barra->setObjectName(QStringLiteral("Barra"));
    Barra->setGeometry(Twips::rect(0, 3720, 7935, 165));
    Barra->setRange(0, 100);
    Barra->setTextVisible(false);
    Barra->hide();

    Ecrpainel = new QStatusBar(this);
    Ecrpainel->setObjectName(QStringLiteral("Ecrpainel"));
    Ecrpainel->setSizeGripEnabled(false);
    Ecrpainel->setFixedHeight(Twips::y(315));
    panelText = new ElidedLabel(Ecrpainel);
    panelText->setObjectName(QStringLiteral("panelText"));
    panelTime = new QLabel(Ecrpainel);
    panelTime->setObjectName(QStringLiteral("panelTime"));
    panelDate = new QLabel(Ecrpainel);
    panelDate->setObjectName(QStringLiteral("panelDate"));
    Ecrpainel->addWidget(panelText, 1);
    Ecrpainel->addPermanentWidget(panelTime);
    Ecrpainel->addPermanentWidget(panelDate);
    setStatusBar(Ecrpainel);
    auto *clock = new QTimer(this);
    connect(clock, &QTimer::timeout, this, &frmCopia::updateClock);
    clock->start(1000);
    updateClock();

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(50);
    connect(Timer1, &QTimer::timeout, this, &frmCopia::Timer1_Timer);
}

void frmCopia::buildMenus()
{
    auto action = [this](QMenu *menu, const char *name, const QString &caption) {
        QAction *item = menu->addAction(caption);
        item->setObjectName(QString::fromLatin1(name));
        return item;
    };
    mnuGeral = menuBar()->addMenu(QStringLiteral("&Geral"));
    mnuGeral->setObjectName(QStringLiteral("mnuGeral"));
    mnuEditor = action(mnuGeral, "mnuEditor", QStringLiteral("Editar Configuração"));
    mnuLog = action(mnuGeral, "mnuLog", QStringLiteral("Consultar Historial"));
    mnuGeral->addSeparator()->setObjectName(QStringLiteral("mnuEditorrSp"));
    mnuExecutar = action(mnuGeral, "mnuExecutar", QStringLiteral("&Executar"));
    mnuExecutar->setEnabled(false);
    mnuGeral->addSeparator()->setObjectName(QStringLiteral("mnuExecutarSp"));
    mnuExit = action(mnuGeral, "mnuExit", QStringLiteral("&Sair"));

    mnuAjuda = menuBar()->addMenu(QStringLiteral("&Ajuda"));
    mnuAjuda->setObjectName(QStringLiteral("mnuAjuda"));
    mnuSobre = action(mnuAjuda, "mnuSobre", QStringLiteral("Acerca de ..."));
    mnuAjuda->addSeparator()->setObjectName(QStringLiteral("mnuSphelp"));
    mnuHelp = action(mnuAjuda, "mnuHelp", QStringLiteral("Ajuda"));

    connect(mnuEditor, &QAction::triggered, this, &frmCopia::mnuEditor_Click);
    connect(mnuLog, &QAction::triggered, this, &frmCopia::mnuLog_Click);
    connect(mnuExecutar, &QAction::triggered, this, &frmCopia::OKButton_Click);
    connect(mnuExit, &QAction::triggered, this, &frmCopia::CancelButton_Click);
    connect(mnuSobre, &QAction::triggered, this, &frmCopia::mnuSobre_Click);
    connect(mnuHelp, &QAction::triggered, this, &frmCopia::mnuHelp_Click);
}

void frmCopia::Form_Load()
{
    setWindowTitle(versionCaption());
    m_log.clear();
    Timer1->start();
}

bool frmCopia::event(QEvent *e)
{
    if (e->type() == QEvent::WindowActivate) {
        m_keyboardDue = false;
        Form_Activate();
    }
    return QMainWindow::event(e);
}

// Enter and Esc as in a dialog: Executar is the default button, Abandonar
// the cancel button; a focused button takes Enter itself.
void frmCopia::keyPressEvent(QKeyEvent *event)
{
    if (pressFocusedButton(this, event))
        return;
    if (isEnterKey(event)) {
        if (OKButton->isEnabled())
            OKButton->animateClick();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        CancelButton->click();
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void frmCopia::Form_Activate()
{
    setApplicationHelpFile(m_helpFile);
    update();
}

void frmCopia::Timer1_Timer()
{
    Timer1->stop();
    LoadJob();
}

void frmCopia::LoadJob()
{
    OKButton->setEnabled(false);
    mnuExecutar->setEnabled(false);
    lblDestino->setText(QStringLiteral(" Destino :"));
    lblDestino->setToolTip(QString());
    m_log.WriteRunHeader();

    const QString path = ProgramFolder::file(QStringLiteral("copy.txt"));
    if (!QFileInfo::exists(path)) {
        setStatusText(QStringLiteral("Sem configurações definidas"));
        nothingToAttempt();
        return;
    }
    const bool valid = ReadJobFile(path, m_job, m_log, [this](const QString &destination) {
        lblDestino->setText(destination);
        lblDestino->setToolTip(destination);
    });
    if (!valid) {
        setStatusText(QStringLiteral("Configurações inválidas"));
        nothingToAttempt();
        return;
    }
    if (!m_job.title.trimmed().isEmpty()) {
        Label1->setText(m_job.title);
        // A title cut with "…" is whole in its tooltip.
        Label1->setToolTip(Label1->isCut() ? plainToolTip(m_job.title) : QString());
        placeDestination();
    }

    if (m_mode == Mode::Unattended) {
        OKButton_Click();
        return;
    }
    OKButton->setEnabled(true);
    mnuExecutar->setEnabled(OKButton->isEnabled());
}

// A heading on two lines (a longer one is cut to two) pushes the destination
// line down, and the run screen's top with it: the destination stays whole and
// the bottom of the window as drawn.
void frmCopia::placeDestination()
{
    const int headingBottom = Label1->y() + Label1->shownHeight();
    const int top = std::max(kDestinationPlace.top(), headingBottom);
    const int height = std::max(kDestinationPlace.height(), lblDestino->fontMetrics().height());
    lblDestino->setGeometry(kDestinationPlace.left(), top, kDestinationPlace.width(), height);

    const int pushed =
        std::max(0, top + height - kDestinationPlace.top() - kDestinationPlace.height());
    EcrTxt->setGeometry(kRunScreenPlace.adjusted(0, pushed, 0, 0));
}

void frmCopia::OKButton_Click()
{
    RunJob();
}

void frmCopia::RunJob()
{
    RunLock lock;
    if (!takeRunLock(lock))
        return;
    const RunSequence::Result result = m_run->RunJob();
    lock.release();
    if (result.closeProgram) {
        closeProgram(result.succeeded);
        return;
    }
    // Only entries that name no file leave an unattended run open.
    endIfNobodyCanWait(QStringLiteral("Cópia incompleta: há entradas sem ficheiro."));
}

// One run at a time per program folder: the timer's run and a run by hand
// would write the same archive and history. The second one takes nothing.
bool frmCopia::takeRunLock(RunLock &lock)
{
    const QString path = ProgramFolder::file(QStringLiteral("copias.lock"));
    switch (lock.take(path)) {
    case RunLock::State::Taken:
        return true;
    case RunLock::State::Unavailable:
        // A folder where the lock cannot be kept does not cost the backup.
        std::fputs(QStringLiteral("Aviso: não foi possível usar %1 (%2); a cópia continua.\n")
                       .arg(path, lock.errorString())
                       .toUtf8()
                       .constData(),
                   stderr);
        return true;
    case RunLock::State::HeldByOther:
        break;
    }
    const QString message = RunLock::heldMessage(lock.holder());
    if (m_mode == Mode::Unattended) {
        std::fputs((message + u'\n').toUtf8().constData(), stderr);
        m_exitStatus = ExitStatus::NothingAttempted;
        close();
        return false;
    }
    MostraMensagem(message, kProgramTitle, Messenger::Warning, 0);
    return false;
}

bool frmCopia::ArchiveFiles()
{
    return m_run->ArchiveFiles();
}

void frmCopia::BackupDatabases()
{
    ::BackupDatabases(m_job, m_log, m_run->databaseStepFailed);
}

void frmCopia::closeProgram(bool succeeded)
{
    m_exitStatus = (m_mode == Mode::Unattended && !succeeded) ? 1 : 0;
    close();
}

void frmCopia::endIfNobodyCanWait(const QString &reason, int status)
{
    if (m_mode != Mode::Unattended || !headless())
        return;
    if (!reason.isEmpty()) {
        std::fputs(reason.toUtf8().constData(), stderr);
        std::fputs("\n", stderr);
    }
    m_exitStatus = status;
    close();
}

// No job to run: an unattended run ends, whenever it ends, with the status that
// says nothing was attempted (unless a job edited in the window runs after all).
void frmCopia::nothingToAttempt()
{
    if (m_mode == Mode::Unattended)
        m_exitStatus = ExitStatus::NothingAttempted;
    endIfNobodyCanWait(panelText->text(), ExitStatus::NothingAttempted);
}

bool frmCopia::headless() const
{
    const QString platform = QGuiApplication::platformName();
    return platform == u"offscreen" || platform == u"minimal";
}

void frmCopia::CancelButton_Click()
{
    close();
}

void frmCopia::mnuEditor_Click()
{
    frmEditor editor(this);
    showModal(editor);
    if (editor.bOk)
        LoadJob();
}

void frmCopia::mnuLog_Click()
{
    frmLog viewer(this);
    showModal(viewer);
}

void frmCopia::mnuSobre_Click()
{
    frmAbout about(this, m_helpFile);
    about.Titulo = windowTitle();
    showModal(about);
}

void frmCopia::showModal(QDialog &window)
{
    window.exec();
    keyboardIsDue();
}

// Once a modal window has gone, the keys must come to this window again. The
// window system hands the activation back a moment later; if a pause window
// is up then, the activation is lost and no key arrives until the window is
// clicked. So it is asked for again after every pause until it has arrived.
void frmCopia::keyboardIsDue()
{
    m_keyboardDue = true;
    takeKeyboard();
}

void frmCopia::takeKeyboard()
{
    if (!isVisible() || isMinimized() || QApplication::activeModalWidget())
        return;
    raise();
    activateWindow();
    if (!focusWidget())
        setFocus(Qt::OtherFocusReason);
}

void frmCopia::btHelp_Click()
{
    QString path;
    MostraAjuda(this, kHelpTopic, path);
}

void frmCopia::mnuHelp_Click()
{
    QString path;
    MostraAjuda(this, kGeneralHelpTopic, path);
}

void frmCopia::updateClock()
{
    const QDateTime now = QDateTime::currentDateTime();
    panelTime->setText(now.toString(QStringLiteral("HH:mm")));
    panelDate->setText(now.toString(QStringLiteral("dd-MM-yyyy")));
}

void frmCopia::setRunScreen(const QString &text)
{
    m_pendingScreen.clear();
    m_pendingLines = 0;
    EcrTxt->setPlainText(forScreen(text));
    EcrTxt->moveCursor(QTextCursor::End);
}

// With no one to pause for (a run with no display), lines come as fast as the
// archiver lists files, one insertion each; the text edit then costs more time
// and memory than the archive itself. They are put on the screen in batches,
// at the next pause or change of the window, or every 1,024 lines, or when the
// event loop next gets a turn.
void frmCopia::appendRunScreen(const QString &text)
{
    m_pendingScreen += text;
    if (++m_pendingLines == 1)
        QTimer::singleShot(0, this, [this] { flushRunScreen(); });
    else if (m_pendingLines >= 1024)
        flushRunScreen();
}

void frmCopia::flushRunScreen()
{
    if (m_pendingScreen.isEmpty())
        return;
    EcrTxt->moveCursor(QTextCursor::End);
    EcrTxt->insertPlainText(forScreen(std::exchange(m_pendingScreen, QString())));
    m_pendingLines = 0;
    EcrTxt->moveCursor(QTextCursor::End);
    EcrTxt->ensureCursorVisible();
}

void frmCopia::setStatusText(const QString &text)
{
    panelText->setText(text);
    repaintWhileBusy();
}

// Long steps give the event loop no turn, so the status panel and the progress
// bar are painted at once; often enough to move, not on every event.
void frmCopia::repaintWhileBusy()
{
    if (!isVisible() || (m_lastRepaint.isValid() && m_lastRepaint.elapsed() < 40))
        return;
    panelText->repaint();
    if (Barra->isVisible())
        Barra->repaint();
    m_lastRepaint.restart();
}

void frmCopia::pause()
{
    if (!headless())
        flushRunScreen();
    if (isMinimized() || m_pausePolicy == PausePolicy::Never)
        return;
    if (m_pausePolicy == PausePolicy::Automatic && headless())
        return;
    ++m_pauseCount;
    frmMsg::pause(this);
    if (m_keyboardDue)
        takeKeyboard();
}

void frmCopia::setProgressMaximum(int maximum)
{
    Barra->setMaximum(std::max(maximum, 1));
}

void frmCopia::setProgressValue(int value)
{
    Barra->setValue(value);
    repaintWhileBusy();
}

void frmCopia::setProgressVisible(bool visible)
{
    flushRunScreen();
    Barra->setVisible(visible);
}

void frmCopia::setBusy(bool busy)
{
    flushRunScreen();
    if (busy)
        setCursor(Qt::WaitCursor);
    else
        unsetCursor();
}

void frmCopia::setExecuteEnabled(bool enabled)
{
    flushRunScreen();
    OKButton->setEnabled(enabled);
    mnuExecutar->setEnabled(OKButton->isEnabled());
}

void frmCopia::showWindow()
{
    show();
}

bool frmCopia::MostraMensagem(const QString &message, const QString &title, Kind kind,
                              int helpTopic)
{
    flushRunScreen();
    const bool answer = ::MostraMensagem(message, title, kind, helpTopic);
    keyboardIsDue();
    return answer;
}
