#pragma once

#include <QDialog>
#include <QList>
#include <memory>

class Connection;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QTimer;

// Picks databases from the server's own list. The caller hands in its text in
// ListaTexto and shows the window modally; when bOk is true, ListaTexto holds
// a "B=" line for every checked database in front of that text.
class frmSelBDs : public QDialog
{
    Q_OBJECT
public:
    explicit frmSelBDs(QWidget *owner = nullptr);
    ~frmSelBDs() override; // releases the connection

    QString ListaTexto;
    bool bOk = false;

    QListWidget *ListaBDS = nullptr;
    QList<QPushButton *> btSel; // 0 "Tudo", 1 "Anular"
    QPushButton *OKButton = nullptr;
    QPushButton *CancelButton = nullptr;
    QTimer *Timer1 = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void Form_Load();
    void Timer1_Timer();
    void LoadDatabaseList();
    void FillDatabaseList();
    void ListaBDS_ItemCheck();
    void btSel_Click(int index);
    void OKButton_Click();
    void CancelButton_Click();

    QString m_connectionString;
    std::unique_ptr<Connection> m_connection;
    bool m_loaded = false;
};
