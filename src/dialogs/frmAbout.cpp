/*
 * Builds a fixed-size About dialog whose layout is given in twips and converted to pixels by
 * Twips. Each show puts Titulo into lblTitulo. Each activation makes the box's help file the
 * application's help file, so that help asked for with an empty path opens this file. The left
 * band's picture is painted once, at construction, at the size of its label.
 */
#include "frmAbout.h"

#include "HelpContext.h"
#include "MostraAjuda.h"
#include "TaskbarHint.h"
#include "Twips.h"

#include <QEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace {
// The help topic number given to the dialog through setHelpContextId.
constexpr int kHelpTopic = 10001;
const QColor kDarkBlue(0x00, 0x00, 0x80);

// The band along the left side: a pile of documents going into an archive.
QPixmap sidePicture(QSize size)
{
    // Every drawing coordinate below is in pixels, relative to a band about 242 pixels high, which
    // is the dialog's height.
    QPixmap picture(size);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    // The gradient runs from top to bottom, dark blue to a lighter blue.
    QLinearGradient band(0, 0, 0, size.height());
    band.setColorAt(0.0, kDarkBlue);
    band.setColorAt(1.0, QColor(0x4a, 0x6e, 0xb4));
    painter.fillRect(picture.rect(), band);

    const qreal cx = size.width() / 2.0;
    // Three sheets, fanned, each with a few lines of "text".
    for (int i = 0; i < 3; ++i) {
        painter.save();
        // Each sheet is moved 8 pixels right and 6 down from the one before, and turned from -12
        // through 0 to 12 degrees. Opacity rises from 150 to 250, so the last sheet drawn, which
        // is on top, is the most solid.
        painter.translate(cx - 8 + i * 8, 60 + i * 6);
        painter.rotate(-12 + i * 12);
        const QRectF sheet(-18, -24, 36, 46);
        painter.setPen(QPen(QColor(0, 0, 0x50), 1));
        painter.setBrush(QColor(255, 255, 255, 150 + i * 50));
        painter.drawRect(sheet);
        painter.setPen(QPen(QColor(0x4a, 0x6e, 0xb4), 1.5));
        // Five lines, 8 pixels apart, with the last line ending at x 2 instead of 12, like a
        // paragraph's last line.
        for (int line = 0; line < 5; ++line)
            painter.drawLine(QPointF(-12, -16 + line * 8),
                             QPointF(line == 4 ? 2 : 12, -16 + line * 8));
        painter.restore();
    }
    // The arrow down into the archive box.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 220));
    QPainterPath arrow;
    // The shaft is 12 pixels wide from y 110 to 128. The head is 28 pixels wide, with its tip at
    // 142, just above the box at 150.
    arrow.moveTo(cx - 6, 110);
    arrow.lineTo(cx + 6, 110);
    arrow.lineTo(cx + 6, 128);
    arrow.lineTo(cx + 14, 128);
    arrow.lineTo(cx, 142);
    arrow.lineTo(cx - 14, 128);
    arrow.lineTo(cx - 6, 128);
    arrow.closeSubpath();
    painter.drawPath(arrow);
    // The archive: a box with a zip running down its front.
    const QRectF box(cx - 30, 150, 60, 48);
    painter.setPen(QPen(QColor(0, 0, 0x50), 1));
    painter.setBrush(QColor(0xe8, 0xb8, 0x40));
    painter.drawRoundedRect(box, 4, 4);
    painter.setBrush(QColor(0xf4, 0xd0, 0x70));
    // The lid is 3 pixels wider than the box on each side, starting 6 pixels above it and 10
    // pixels high.
    painter.drawRect(QRectF(box.left() - 3, box.top() - 6, box.width() + 6, 10));
    painter.setPen(QPen(QColor(0x50, 0x40, 0x10), 2, Qt::DotLine));
    painter.drawLine(QPointF(cx, box.top() + 6), QPointF(cx, box.bottom() - 4));
    return picture;
}

// The colour is set as the palette's WindowText, which is the role QLabel draws its text with.
QLabel *makeLabel(QWidget *parent, const char *name, const QString &text, const QRect &geometry,
                  const QFont &font, const QColor &colour, Qt::Alignment alignment)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    label->setFont(font);
    label->setAlignment(alignment);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}
} // namespace

// An empty helpFile is replaced by applicationHelpFile() as it stands now. Later changes to that
// setting do not affect this box.
frmAbout::frmAbout(QWidget *owner, const QString &helpFile)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_helpFile(helpFile.isEmpty() ? applicationHelpFile() : helpFile)
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("Sobre este programa "));
    // The box is 5700 by 3630 twips, which is 380 by 242 pixels. Twips rounds to the nearest
    // pixel, for example (3630 + 7) / 15 = 242.
    setFixedSize(Twips::size(5700, 3630));
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setHelpContextId(this, kHelpTopic);
    keepOutOfTaskbar(this);

    auto *picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("sidePicture"));
    // The band is 1560 twips (104 pixels) wide and as tall as the box. This is why the fixed size
    // must be set before this point.
    picture->setGeometry(0, 0, Twips::x(1560), height());
    picture->setPixmap(sidePicture(picture->size()));

    QFont titleFont = font();
    titleFont.setStyleHint(QFont::SansSerif);
    titleFont.setPointSizeF(9.75);
    titleFont.setBold(true);
    // The placeholder text is replaced by Titulo each time the box is shown.
    lblTitulo = makeLabel(this, "lblTitulo", QStringLiteral("COPIAR E COMPRIMIR FICHEIROS"),
                          Twips::rect(1740, 150, 6345, 345), titleFont, Qt::black,
                          Qt::AlignLeft | Qt::AlignVCenter);

    // The publisher's name, drawn in dark blue and again in white 30 twips up
    // and to the left, over it: the blue shows as its shadow.
    QFont headingFont = titleFont;
    headingFont.setPointSizeF(18);
    // A 30-twip offset is (30 + 7) / 15 = 2 pixels, so the white copy sits 2 pixels up and to the
    // left. Because it is created later, it is stacked above the blue one.
    const QRect heading = Twips::rect(1740, 840, 3960, 540);
    makeLabel(this, "lblPublisherShadow", QStringLiteral("Veltrona"), heading, headingFont,
              kDarkBlue, Qt::AlignCenter);
    makeLabel(this, "lblPublisher", QStringLiteral("Veltrona"),
              heading.translated(-Twips::x(30), -Twips::y(30)), headingFont, Qt::white,
              Qt::AlignCenter);

    // Label6 has no text. Its filled background forms a dark blue rule 75 twips (5 pixels) high.
    Label6 = new QLabel(this);
    Label6->setObjectName(QStringLiteral("Label6"));
    Label6->setGeometry(Twips::rect(2220, 1470, 3045, 75));
    Label6->setAutoFillBackground(true);
    QPalette rule = Label6->palette();
    rule.setColor(QPalette::Window, kDarkBlue);
    Label6->setPalette(rule);

    makeLabel(this, "lblPublisherLine", QStringLiteral("Sistemas de Informação, Lda"),
              Twips::rect(1740, 1590, 3960, 285), titleFont, kDarkBlue, Qt::AlignCenter);

    QFont smallFont(QStringLiteral("Arial"));
    smallFont.setStyleHint(QFont::SansSerif);
    smallFont.setPointSizeF(6.75);
    smallFont.setBold(true);
    const QString details[] = {
        QStringLiteral("Cópias de ficheiros e de bases de dados"),
        QStringLiteral("Microsoft SQL Server e arquivos ZIP"),
        QStringLiteral("Execução interactiva ou automática"),
        QStringLiteral("© Veltrona - Sistemas de Informação, Lda"),
    };
    const char *detailNames[] = {"lblDetails1", "lblDetails2", "lblDetails3", "lblDetails4"};
    // The four lines are placed 210 twips (14 pixels) apart, starting at 1950 twips.
    for (int i = 0; i < 4; ++i)
        makeLabel(this, detailNames[i], details[i], Twips::rect(1620, 1950 + i * 210, 4020, 210),
                  smallFont, Qt::black, Qt::AlignCenter);

    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setToolTip(QStringLiteral("OK"));
    cmdOK->setGeometry(Twips::rect(1800, 3120, 3690, 435));
    // Default button for Enter; Esc closes the box through reject().
    cmdOK->setDefault(true);
    cmdOK->setAutoDefault(true);
    connect(cmdOK, &QPushButton::clicked, this, &frmAbout::cmdOK_Click);
}

// The activation is handled first, and then the event is passed on to QDialog.
bool frmAbout::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate)
        Form_Activate();
    return QDialog::event(event);
}

// Form_Load runs before QDialog's own handling, so the title is already in place when the box
// appears.
void frmAbout::showEvent(QShowEvent *event)
{
    // Each showing loads the box again, with the Titulo of the moment.
    Form_Load();
    QDialog::showEvent(event);
}

void frmAbout::Form_Load()
{
    lblTitulo->setText(Titulo);
}

void frmAbout::Form_Activate()
{
    // This makes later MostraAjuda calls with an empty path use this box's help file.
    setApplicationHelpFile(m_helpFile);
}

void frmAbout::cmdOK_Click()
{
    accept();
}
