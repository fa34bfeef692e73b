#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// The About box: the program's title line with its version, and who makes it.
class frmAbout : public QDialog
{
    Q_OBJECT
public:
    // `helpFile` becomes the application's help file whenever the box is
    // the active window; empty means the setting in force when it is made.
    explicit frmAbout(QWidget *owner = nullptr, const QString &helpFile = QString());

    // Shown in lblTitulo each time the box is shown; set it before.
    QString Titulo;

    QString helpFile() const { return m_helpFile; }

    QLabel *lblTitulo = nullptr;
    QLabel *Label6 = nullptr;
    QPushButton *cmdOK = nullptr;

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void Form_Load();
    void Form_Activate();
    void cmdOK_Click();

    QString m_helpFile;
};
