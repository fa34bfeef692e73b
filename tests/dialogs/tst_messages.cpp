/*
 * Tests the message dialog that MostraMensagem opens as frmInfoSS. Most cases register a whenShown
 * callback before the call, because the call blocks in the modal dialog. The callback reads the
 * dialog's widgets, then ends it with a button, a key or the close box, and the test checks what
 * was captured and what MostraMensagem returned. MessageGateway is reset before every test; once
 * primed with answerAhead, calls return queued answers without a dialog and record each call in
 * shown(). Other cases build frmInfoSS directly to check help-button placement, or check that
 * frmMsg::pause lets queued events run.
 */
#include "MostraMensagem.h"
#include "Twips.h"
#include "WhenShown.h"
#include "frmInfoSS.h"
#include "frmMsg.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <functional>

namespace {
// Sorts the help, Sim and Não buttons by x so the expected lists read left to right as on screen,
// then keeps only the visible ones, so a hidden button's position never affects the result.
QStringList visibleButtons(frmInfoSS *d)
{
    QList<QPushButton *> buttons = {d->btHelp, d->BtSim, d->btNao};
    std::sort(buttons.begin(), buttons.end(),
              [](QPushButton *a, QPushButton *b) { return a->x() < b->x(); });
    QStringList texts;
    for (QPushButton *b : buttons)
        if (b->isVisible())
            texts << b->text();
    return texts;
}
} // namespace

class TestMessages : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Clears queued answers and the record of shown messages, so an answerAhead from one test
    // cannot answer a dialog in the next.
    void init() { MessageGateway::reset(); }
    void showsButtonRows_data();
    void showsButtonRows();
    void answers_data();
    void answers();
    void placesHelpButton();
    void dialogsAreIndependent();
    void answersAheadWithoutShowing();
    void pauseWindowGivesTheEventLoopATurn();
    void longMessageIsShownWhole();
};

void TestMessages::showsButtonRows_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("help");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<bool>("glyph");
    // Each row gives the kind and help topic passed to MostraMensagem, the expected captions left
    // to right and whether the help glyph shows; help 0 and -1 expect no help button, while 7 and
    // 5 put "&Ajuda" first.
    QTest::newRow("question") << 3 << 0 << QStringList{"&Sim", "&Não"} << false;
    QTest::newRow("question with help") << 3 << 7 << QStringList{"&Ajuda", "&Sim", "&Não"} << true;
    QTest::newRow("information") << 1 << 0 << QStringList{"OK"} << false;
    QTest::newRow("warning with help") << 2 << 5 << QStringList{"&Ajuda", "OK"} << true;
    QTest::newRow("stop") << 4 << -1 << QStringList{"OK"} << false;
    QTest::newRow("unknown kind as information") << 9 << 0 << QStringList{"OK"} << false;
}

void TestMessages::showsButtonRows()
{
    QFETCH(int, kind);
    QFETCH(int, help);
    QStringList seen;
    bool glyph = false;
    QString caption, text;
    bool iconShown = false;
    // The callback runs inside MostraMensagem's modal loop, so it must be registered first; btNao
    // ends every row, being "Não" for questions and the single OK button otherwise, as the answers
    // rows also use it.
    whenShown<frmInfoSS>([&](frmInfoSS *d) {
        seen = visibleButtons(d);
        glyph = d->Imghelp->isVisible();
        caption = d->windowTitle();
        text = d->LblMsg->text();
        // Only a non-null pixmap 48 pixels wide counts as the icon being shown, so even the
        // unknown kind 9 must get one.
        iconShown = !d->Image1->pixmap().isNull() && d->Image1->pixmap().width() == 48;
        d->btNao->click();
    });
    MostraMensagem("Mensagem de teste", "Título", kind, help);
    QTEST(seen, "buttons");
    QTEST(glyph, "glyph");
    QCOMPARE(caption, QStringLiteral("Título"));
    QCOMPARE(text, QStringLiteral("Mensagem de teste"));
    QVERIFY(iconShown);
}

void TestMessages::answers_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("answer");
    // Only Sim, clicked or reached by Enter on the initially focused Sim, answers true; every
    // other exit, and both single-button kinds, give false.
    QTest::newRow("Sim") << 3 << "sim" << true;
    QTest::newRow("Enter on the focused Sim") << 3 << "enter" << true;
    QTest::newRow("Não") << 3 << "nao" << false;
    QTest::newRow("Esc") << 3 << "esc" << false;
    QTest::newRow("close box") << 3 << "close" << false;
    QTest::newRow("OK of information") << 1 << "nao" << false;
    QTest::newRow("Enter on OK of warning") << 2 << "enter" << false;
}

void TestMessages::answers()
{
    QFETCH(int, kind);
    QFETCH(QString, action);
    // action is captured by value because the lambda runs later, inside the modal call on the last
    // line.
    whenShown<frmInfoSS>([action](frmInfoSS *d) {
        if (action == "sim")
            d->BtSim->click();
        else if (action == "nao")
            d->btNao->click();
        else if (action == "enter")
            QTest::keyClick(d->focusWidget(), Qt::Key_Return);
        else if (action == "esc")
            QTest::keyClick(d, Qt::Key_Escape);
        else
            d->close();
    });
    QTEST(MostraMensagem("?", "t", kind, 0), "answer");
}

void TestMessages::placesHelpButton()
{
    // The kind and help topic are set on an unshown dialog; only after setCaption are positions
    // read, expecting help to sit left of Sim by its own width plus a Twips gap for a question.
    frmInfoSS question;
    question.EcraTipo = 3;
    question.setHelpID(10004);
    question.setCaption("x");
    QCOMPARE(question.btHelp->x(), question.BtSim->x() - question.btHelp->width() - Twips::x(75));
    QCOMPARE(question.btHelp->y(), question.BtSim->y());

    frmInfoSS warning;
    warning.EcraTipo = 2;
    warning.setHelpID(10004);
    warning.setCaption("x");
    // For a warning the help button takes Sim's exact position instead.
    QCOMPARE(warning.btHelp->pos(), warning.BtSim->pos());
}

void TestMessages::dialogsAreIndependent()
{
    // Each call gets its own callback: the second dialog, closed by its close box, must answer
    // false although the first answered true.
    whenShown<frmInfoSS>([](frmInfoSS *d) { d->BtSim->click(); });
    QVERIFY(MostraMensagem("1", "t", 3, 0));
    whenShown<frmInfoSS>([](frmInfoSS *d) { d->close(); });
    QVERIFY(!MostraMensagem("2", "t", 3, 0));
}

void TestMessages::answersAheadWithoutShowing()
{
    // Queued answers are used one per call, in order, and no dialog is shown; shown() still logs
    // each call, so its second entry carries title "u" and help topic 4.
    MessageGateway::answerAhead({true, false});
    QVERIFY(MostraMensagem("a", "t", 3, 0));
    QVERIFY(!MostraMensagem("b", "u", 1, 4));
    QCOMPARE(MessageGateway::shown().size(), 2);
    QCOMPARE(MessageGateway::shown().at(1).title, QStringLiteral("u"));
    QCOMPARE(MessageGateway::shown().at(1).helpTopic, 4);
}

void TestMessages::pauseWindowGivesTheEventLoopATurn()
{
    QWidget owner;
    owner.show();
    bool ran = false;
    // A zero-delay timer fires only when events are processed, so ran being true proves pause gave
    // the loop a turn, and no modal widget may remain afterward.
    QTimer::singleShot(0, [&] { ran = true; });
    frmMsg::pause(&owner);
    QVERIFY(ran);
    QVERIFY(!QApplication::activeModalWidget());
}

// The archiver's generic message: a full path and the system's reason.
void TestMessages::longMessageIsShownWhole()
{
    const QString message =
        "Falha ao criar ficheiro ZIP.\r\n[214]-[Não foi possível escrever em "
        "/srv/copias/contabilidade/exercicio-2008/copias-diarias-do-servidor-principal/"
        "copia-diaria-da-contabilidade.zip: Sistema de ficheiros só de leitura]";
    bool whole = false;
    bool clear = false;
    QString shown;
    whenShown<frmInfoSS>([&](frmInfoSS *d) {
        shown = d->LblMsg->text();
        const QRect label = d->LblMsg->geometry();
        // The text is whole when the label's height for its own width fits its real height; clear
        // requires the label inside the dialog and above btNao, and btNao inside the dialog.
        whole = d->LblMsg->heightForWidth(label.width()) <= label.height();
        clear = d->rect().contains(label) && label.bottom() < d->btNao->y() &&
                d->rect().contains(d->btNao->geometry());
        d->btNao->click();
    });
    MostraMensagem(message, "Criação do Ficheiro ZIP", 2, 0);
    QCOMPARE(shown, message);
    QVERIFY(whole);
    QVERIFY(clear);
}

QTEST_MAIN(TestMessages)
#include "tst_messages.moc"
