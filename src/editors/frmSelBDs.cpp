/*
 * Lists the server's databases with check boxes and turns the checked ones into "B=" lines. The
 * first show runs Form_Load, which starts a timer so the window paints before LoadDatabaseList
 * opens the connection and FillDatabaseList reads the names. Each check change goes through
 * ListaBDS_ItemCheck, which enables Carregar and Anular only while something is checked; Tudo and
 * Anular check or clear every item. Carregar puts the lines in front of ListaTexto and sets bOk;
 * Abandonar clears bOk.
 */
#include "frmSelBDs.h"

#include "Connection.h"
#include "ConnectionSettings.h"
#include "DatabaseError.h"
#include "FocusedButton.h"
#include "GraphicalButton.h"
#include "HelpContext.h"
#include "Recordset.h"
#include "TaskbarHint.h"
#include "Twips.h"

#include <QKeyEvent>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>

#include <exception>

namespace {
constexpr int kHelpTopic = 10005;
constexpr int kTimeoutSeconds = 240;
const QString kDatabaseListQuery =
    QStringLiteral("SELECT NAME FROM MASTER..SYSDATABASES ORDER BY NAME");

// A check box, ticked or not, as the picture of "Tudo" and "Anular".
QIcon checkBoxIcon(const QWidget *window, bool checked)
{
    // The style's own check-box indicator is centred in a 20-pixel square: with a 13-pixel
    // indicator it starts at (3, 3).
    QPixmap pixmap(20, 20);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    QStyleOptionButton option;
    option.initFrom(window);
    const int side = window->style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, window);
    option.rect = QRect((20 - side) / 2, (20 - side) / 2, side, side);
    option.state = QStyle::State_Enabled | (checked ? QStyle::State_On : QStyle::State_Off);
    window->style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter, window);
    painter.end();
    return QIcon(pixmap);
}

// Blanks only, as the names are compared and written: a tab stays.
QString trimBlanks(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    // Only U+0020 is stripped at each end: " \tdb " becomes "\tdb".
    while (start < end && text.at(start) == u' ')
        ++start;
    while (end > start && text.at(end - 1) == u' ')
        --end;
    return text.mid(start, end - start);
}
} // namespace

frmSelBDs::frmSelBDs(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmSelBDs"));
    setWindowTitle(QStringLiteral("Seleccionar bases de dados"));
    setWindowIcon(style()->standardIcon(QStyle::SP_DriveNetIcon));
    setModal(true);
    setFixedSize(Twips::size(5610, 3135));
    setHelpContextId(this, kHelpTopic);
    keepOutOfTaskbar(this);

    ListaBDS = new QListWidget(this);
    ListaBDS->setObjectName(QStringLiteral("ListaBDS"));
    ListaBDS->setGeometry(Twips::rect(60, 60, 4155, 2985));
    // Rows stay in the order the query returns them, which is by NAME.
    ListaBDS->setSortingEnabled(false);

    auto makeButton = [this](const QString &name, const QString &caption, int top,
                             const QIcon &icon) {
        auto *button = new GraphicalButton(icon, caption, this);
        button->setObjectName(name);
        button->setGeometry(Twips::rect(4290, top, 1215, 675));
        return button;
    };
    // Index 0 is Tudo and index 1 Anular; btSel_Click and the enabling code rely on that order.
    btSel << makeButton(QStringLiteral("btSel_0"), QStringLiteral("Tudo"), 60,
                        checkBoxIcon(this, true))
          << makeButton(QStringLiteral("btSel_1"), QStringLiteral("Anular"), 840,
                        checkBoxIcon(this, false));
    OKButton = makeButton(QStringLiteral("OKButton"), QStringLiteral("Carregar"), 1600,
                          style()->standardIcon(QStyle::SP_DialogOkButton));
    CancelButton = makeButton(QStringLiteral("CancelButton"), QStringLiteral("Abandonar"), 2370,
                              style()->standardIcon(QStyle::SP_DialogCancelButton));

    setTabOrder(OKButton, CancelButton);
    setTabOrder(CancelButton, ListaBDS);
    setTabOrder(ListaBDS, btSel[0]);
    setTabOrder(btSel[0], btSel[1]);
    // Neither Enter nor Esc has a button of its own here; Enter presses the
    // focused one.
    showDefaultLookWhereEnterGoes(this, nullptr);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // Not single-shot: Timer1_Timer stops it before loading, so each start reads the list only
    // once.
    Timer1->setInterval(50);

    connect(Timer1, &QTimer::timeout, this, &frmSelBDs::Timer1_Timer);
    connect(ListaBDS, &QListWidget::itemChanged, this, &frmSelBDs::ListaBDS_ItemCheck);
    for (int i = 0; i < btSel.size(); ++i)
        connect(btSel[i], &QPushButton::clicked, this, [this, i] { btSel_Click(i); });
    connect(OKButton, &QPushButton::clicked, this, &frmSelBDs::OKButton_Click);
    connect(CancelButton, &QPushButton::clicked, this, &frmSelBDs::CancelButton_Click);
}

frmSelBDs::~frmSelBDs() = default;

void frmSelBDs::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // m_loaded keeps a later show from reloading the list.
    if (!m_loaded)
        Form_Load();
}

void frmSelBDs::keyPressEvent(QKeyEvent *event)
{
    if (pressFocusedButton(this, event))
        return;
    // Esc is swallowed, so QDialog never rejects on it; the caption bar's close button still
    // closes the window.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void frmSelBDs::Form_Load()
{
    m_loaded = true;
    // The window appears before the connection blocks the thread.
    Timer1->start();
}

void frmSelBDs::Timer1_Timer()
{
    Timer1->stop();
    LoadDatabaseList();
}

void frmSelBDs::LoadDatabaseList()
{
    try {
        // Everything but Abandonar is disabled while connecting; if loading throws, it all stays
        // disabled and only Abandonar is left to press.
        btSel[0]->setEnabled(false);
        btSel[1]->setEnabled(false);
        OKButton->setEnabled(false);
        ListaBDS->setEnabled(false);
        m_connectionString = ReadConnectionString();
        ListaBDS->clear();
        // The connection is created once and reused if the list is loaded again.
        if (!m_connection)
            m_connection = std::make_unique<Connection>();
        m_connection->setCursorLocation(Connection::adUseServer);
        m_connection->setCommandTimeout(kTimeoutSeconds);
        m_connection->setConnectionTimeout(kTimeoutSeconds);
        // A scrambled password is read back as the backup step does.
        m_connection->Open(UnscrambleConnectionString(m_connectionString), QString(), QString(),
                           -1);
        FillDatabaseList();
        // After a load nothing is checked, so only Tudo is usable until a check enables Carregar
        // and Anular.
        btSel[1]->setEnabled(false);
        btSel[0]->setEnabled(true);
        ListaBDS->setEnabled(true);
        OKButton->setEnabled(false);
    } catch (const DatabaseError &error) {
        QMessageBox::critical(this, QStringLiteral("Lista de Base de Dados"),
                              QStringLiteral("Erro na ligação:") + error.description());
    } catch (const std::exception &error) {
        QMessageBox::critical(this, QStringLiteral("Lista de Base de Dados"),
                              QStringLiteral("Erro na ligação:") + QString::fromUtf8(error.what()));
    }
}

void frmSelBDs::FillDatabaseList()
{
    Recordset records;
    try {
        records.Open(kDatabaseListQuery, *m_connection, Recordset::adOpenKeyset,
                     Recordset::adLockOptimistic, -1);
        // Bof and Eof together mean an empty result, and nothing is added.
        if (!records.Bof() && !records.Eof()) {
            while (!records.Eof()) {
                const QString name = trimBlanks(records.Fields(QStringLiteral("NAME")).toString());
                // Names that IsSystemDatabase accepts are left out of the list.
                if (!IsSystemDatabase(name)) {
                    auto *item = new QListWidgetItem(name);
                    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
                    item->setCheckState(Qt::Unchecked);
                    ListaBDS->addItem(item);
                    // The newest row becomes current; once reading ends, the first row takes that
                    // back.
                    ListaBDS->setCurrentItem(item);
                    // The list grows visibly while the server sends the rows.
                    ListaBDS->repaint();
                }
                records.MoveNext();
            }
        }
    } catch (const std::exception &) {
        // A failing query leaves the rows read so far; the window is usable anyway.
        return;
    }
    try {
        // Only after every row is read does the first row become current; a failure in Close is
        // ignored.
        if (ListaBDS->count() > 0)
            ListaBDS->setCurrentRow(0);
        records.Close();
    } catch (const std::exception &) {
    }
}

void frmSelBDs::ListaBDS_ItemCheck()
{
    bool anyChecked = false;
    // Stops at the first checked item; with none checked, Carregar and Anular are both disabled.
    for (int i = 0; i < ListaBDS->count() && !anyChecked; ++i)
        anyChecked = ListaBDS->item(i)->checkState() == Qt::Checked;
    OKButton->setEnabled(anyChecked);
    btSel[1]->setEnabled(anyChecked);
}

void frmSelBDs::btSel_Click(int index)
{
    // Each item whose state changes fires itemChanged, so ListaBDS_ItemCheck runs again and leaves
    // Carregar and Anular matching the result.
    for (int i = 0; i < ListaBDS->count(); ++i)
        ListaBDS->item(i)->setCheckState(index == 0 ? Qt::Checked : Qt::Unchecked);
}

void frmSelBDs::OKButton_Click()
{
    for (int i = 0; i < ListaBDS->count(); ++i) {
        const QListWidgetItem *item = ListaBDS->item(i);
        if (item->checkState() == Qt::Checked)
            ListaTexto = QStringLiteral("B=") + item->text() + QStringLiteral("\r\n") + ListaTexto;
    }
    // bOk tells the caller to take ListaTexto; after Abandonar, ListaTexto is left untouched.
    bOk = true;
    accept();
}

void frmSelBDs::CancelButton_Click()
{
    bOk = false;
    reject();
}
