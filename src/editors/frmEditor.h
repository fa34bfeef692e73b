#pragma once

#include "TextFile.h"

#include <QDialog>

class QFrame;
class QPlainTextEdit;
class QPushButton;

// Editor of the job file copy.txt, as plain text. Open it modally; after it
// closes, bOk tells whether the file was saved (the job must then be read again).
class frmEditor : public QDialog
{
    Q_OBJECT
public:
    explicit frmEditor(QWidget *owner = nullptr);

    // True only once the file has been saved.
    bool bOk = false;

    // What the window offers when there is no job file yet.
    static QString templateText();

    QPlainTextEdit *texto = nullptr;
    QFrame *Frame1 = nullptr;
    QPushButton *btBds = nullptr;
    QPushButton *OKButton = nullptr;
    QPushButton *CancelButton = nullptr;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Form_Load();
    void texto_Change();
    void OKButton_Click();
    void btBds_Click();
    void CancelButton_Click();

    // The encoding copy.txt was read in, kept when it is written back.
    TextFile::Encoding m_encoding = TextFile::Encoding::System;
};
