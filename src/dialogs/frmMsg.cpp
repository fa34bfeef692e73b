/*
 * An invisible modal window that closes itself: the constructor starts a 50 ms single-shot timer,
 * and pause() runs it with exec(), whose event loop lets pending paints through until the timer's
 * done() ends it.
 */
#include "frmMsg.h"

#include "Twips.h"

#include <QTimer>

frmMsg::frmMsg(QWidget *owner) : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("frmMsg"));
    setWindowTitle(QStringLiteral("Dialog Caption"));
    setFixedSize(Twips::size(120, 120));
    // It is never drawn, yet as a modal dialog it still keeps input from its owner.
    setAttribute(Qt::WA_DontShowOnScreen);
    setModal(true);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(50);
    Timer1->setSingleShot(true);
    connect(Timer1, &QTimer::timeout, this, &frmMsg::Timer1_Timer);
    Form_Load();
}

void frmMsg::Form_Load()
{
    Timer1->start();
}

void frmMsg::Timer1_Timer()
{
    done(QDialog::Accepted);
}

void frmMsg::pause(QWidget *owner)
{
    frmMsg window(owner);
    window.exec();
}
