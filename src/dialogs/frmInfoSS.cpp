/*
 * Builds the message dialog that MostraMensagem runs. Fields set by the caller (EcraTipo, Mensagem
 * and the help topic) are applied in Form_Load, which setCaption runs the first time it is called,
 * so they must be set before it. fitMessage makes the box taller for a long message and moves the
 * buttons and help glyph down. The buttons set bContinua before closing, and help goes to
 * MostraAjuda with the application's help file.
 */
#include "frmInfoSS.h"

#include "HelpContext.h"
#include "HelpGlyph.h"
#include "MostraAjuda.h"
#include "TaskbarHint.h"
#include "Twips.h"
#include "WrappingLabel.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

namespace {
// 6375 by 1635 twips is 425 by 109 pixels. The message area is 347 by 39 pixels, at 66, 14.
const QSize kDesignSize = Twips::size(6375, 1635);
const QRect kMessageArea = Twips::rect(990, 210, 5205, 585);
// These tops are in twips and are converted where they are used, so fitMessage can add the extra
// height to them.
constexpr int kButtonTop = 960;
constexpr int kHelpGlyphTop = 900;

QPixmap kindIcon(int kind)
{
    // Unknown kinds show as information.
    QStyle::StandardPixmap which = QStyle::SP_MessageBoxInformation;
    switch (kind) {
    case frmInfoSS::Warning:
        which = QStyle::SP_MessageBoxWarning;
        break;
    case frmInfoSS::Question:
        which = QStyle::SP_MessageBoxQuestion;
        break;
    case frmInfoSS::Stop:
        which = QStyle::SP_MessageBoxCritical;
        break;
    default:
        break;
    }
    // The icon is scaled only when the style gives back a pixmap of another size, so the icon
    // always occupies 48 by 48.
    QPixmap icon = QApplication::style()->standardIcon(which).pixmap(48, 48);
    if (icon.size() != QSize(48, 48))
        icon = icon.scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return icon;
}
} // namespace

frmInfoSS::frmInfoSS(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmInfoSS"));
    setWindowTitle(QStringLiteral("Ocorrência/Anomalia"));
    setFixedSize(kDesignSize);
    keepOutOfTaskbar(this);

    // Label1 is a sunken panel covering the whole dialog. fitMessage resizes it when the box
    // grows.
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Label1->setGeometry(0, 0, width(), height());

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(Twips::rect(180, 150, 720, 720));

    LblMsg = new WrappingLabel(this);
    LblMsg->setObjectName(QStringLiteral("LblMsg"));
    LblMsg->setGeometry(kMessageArea);
    LblMsg->setWordWrap(true);
    LblMsg->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFont bold = LblMsg->font();
    bold.setPointSizeF(8.25);
    bold.setBold(true);
    LblMsg->setFont(bold);

    Imghelp = new QLabel(this);
    Imghelp->setObjectName(QStringLiteral("Imghelp"));
    // x and y are given in twips, while the size is 16 pixels, matching the size of the glyph.
    Imghelp->setGeometry(Twips::x(300), Twips::y(kHelpGlyphTop), 16, 16);
    Imghelp->setPixmap(helpGlyph(16));

    auto makeButton = [this](const char *name, const QString &caption, int left) {
        auto *button = new QPushButton(caption, this);
        button->setObjectName(QString::fromLatin1(name));
        button->setGeometry(Twips::rect(left, kButtonTop, 1215, 435));
        return button;
    };
    // The buttons sit from left to right, with btNao at the right end. Form_Load later moves
    // btHelp.
    btHelp = makeButton("btHelp", QStringLiteral("&Ajuda"), 2370);
    BtSim = makeButton("BtSim", QStringLiteral("&Sim"), 3660);
    btNao = makeButton("btNao", QStringLiteral("OK"), 4950);
    // BtSim stays hidden until Form_Load finds a question.
    BtSim->hide();
    setTabOrder(BtSim, btNao);
    setTabOrder(btNao, btHelp);

    connect(BtSim, &QPushButton::clicked, this, &frmInfoSS::BtSim_Click);
    connect(btNao, &QPushButton::clicked, this, &frmInfoSS::btNao_Click);
    connect(btHelp, &QPushButton::clicked, this, &frmInfoSS::btHelp_Click);
}

// Form_Load runs only the first time, so EcraTipo, Mensagem and the help topic must already be set
// when this is called.
void frmInfoSS::setCaption(const QString &title)
{
    if (!m_loaded)
        Form_Load();
    setWindowTitle(title);
}

void frmInfoSS::Form_Load()
{
    m_loaded = true;
    LblMsg->setText(Mensagem);
    fitMessage();
    Image1->setPixmap(kindIcon(EcraTipo));
    setHelpContextId(this, m_helpID);

    // Help is offered only for a positive topic number.
    const bool hasHelp = m_helpID > 0;
    Imghelp->setVisible(hasHelp);
    btHelp->setVisible(hasHelp);

    if (EcraTipo == Question) {
        btNao->setText(QStringLiteral("&Não"));
        BtSim->setText(QStringLiteral("&Sim"));
        BtSim->setVisible(true);
    } else {
        btNao->setText(QStringLiteral("OK"));
        BtSim->setVisible(false);
    }

    // For a question, help sits to the left of BtSim with a 5-pixel gap: 244 - 81 - 5 = 158.
    // Otherwise it takes BtSim's hidden place.
    if (hasHelp) {
        if (EcraTipo == Question)
            btHelp->move(BtSim->x() - btHelp->width() - Twips::x(75), BtSim->y());
        else
            btHelp->move(BtSim->pos());
    }
    (BtSim->isVisibleTo(this) ? BtSim : btNao)->setFocus();
}

void frmInfoSS::fitMessage()
{
    // For example, a message needing 80 pixels gives 80 - 39 = 41 extra. The box becomes 425 by
    // 150, and the buttons move down by 41.
    int extra = std::max(0, LblMsg->neededHeight() - kMessageArea.height());
    // Stay on the screen; beyond that the text is cut at the bottom.
    if (const QScreen *screen = this->screen()) {
        // The room left is the screen's available height, less the design height, less 80 pixels.
        // If that is negative, the box does not grow at all.
        const int room = screen->availableGeometry().height() - kDesignSize.height() - 80;
        extra = std::min(extra, std::max(0, room));
    }
    setFixedSize(kDesignSize + QSize(0, extra));
    Label1->resize(size());
    LblMsg->resize(kMessageArea.width(), kMessageArea.height() + extra);
    // Positions are computed from the design tops plus extra, not from where the widgets are now,
    // so calling this again does not move them further.
    Imghelp->move(Imghelp->x(), Twips::y(kHelpGlyphTop) + extra);
    for (QPushButton *button : {btHelp, BtSim, btNao})
        button->move(button->x(), Twips::y(kButtonTop) + extra);
}

void frmInfoSS::BtSim_Click()
{
    // bContinua is set before the dialog closes, because MostraMensagem reads it once exec()
    // returns.
    bContinua = true;
    QDialog::accept();
}

void frmInfoSS::btNao_Click()
{
    bContinua = false;
    QDialog::reject();
}

void frmInfoSS::btHelp_Click()
{
    // An empty path makes MostraAjuda use the application's help file.
    QString path;
    MostraAjuda(this, m_helpID, path);
}
