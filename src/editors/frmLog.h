#pragma once

#include <QDialog>

class QFrame;
class QPlainTextEdit;
class QPushButton;

// Shows the run history (Log_copy.txt) read-only, scrolled to the latest run,
// and empties it on request. Open it modally; it reports nothing back.
class frmLog : public QDialog
{
    Q_OBJECT
public:
    explicit frmLog(QWidget *owner = nullptr);

    QPlainTextEdit *texto = nullptr;
    QFrame *Frame1 = nullptr;
    QPushButton *btn_Clear = nullptr;
    QPushButton *CancelButton = nullptr;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void Form_Load();
    void btn_Clear_Click();
    void CancelButton_Click();
};
