#pragma once

#include "WrappingLabel.h"

#include <QDialog>

class QLabel;
class QPushButton;

// The program's own message dialog: four kinds (information, warning,
// question, stop), an optional help topic, and the answer in bContinua.
class frmInfoSS : public QDialog
{
    Q_OBJECT
public:
    enum Kind { Information = 1, Warning = 2, Question = 3, Stop = 4 };

    explicit frmInfoSS(QWidget *owner = nullptr);

    // Read by the load step; set them before the caption.
    QString Mensagem;
    int EcraTipo = Information;
    bool bContinua = false;

    int helpID() const { return m_helpID; }
    void setHelpID(int topic) { m_helpID = topic; }

    // Setting the caption loads the window, as the first touch of a form does.
    void setCaption(const QString &title);

    QLabel *Label1 = nullptr;
    QLabel *Image1 = nullptr;
    WrappingLabel *LblMsg = nullptr;
    QLabel *Imghelp = nullptr;
    QPushButton *btHelp = nullptr;
    QPushButton *BtSim = nullptr;
    QPushButton *btNao = nullptr;

private:
    void Form_Load();
    // A long message makes the label and the window taller, never cut.
    void fitMessage();
    void BtSim_Click();
    void btNao_Click();
    void btHelp_Click();

    int m_helpID = 0;
    bool m_loaded = false;
};
