#pragma once

#include <QDialog>

class QTimer;

// The short pause after each run-screen line: an invisible modal window that
// closes itself on its first timer tick, giving the event loop one turn so
// the main window repaints while it takes no input.
class frmMsg : public QDialog
{
    Q_OBJECT
public:
    explicit frmMsg(QWidget *owner);

    // Shows a fresh pause window modally over `owner`; returns when it closed.
    static void pause(QWidget *owner);

    QTimer *Timer1 = nullptr;

private:
    void Form_Load();
    void Timer1_Timer();
};
