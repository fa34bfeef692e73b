#pragma once

#include "ElidedLabel.h"
#include "Job.h"
#include "Messenger.h"
#include "RunLog.h"
#include "RunSequence.h"
#include "RunView.h"
#include "WrappingLabel.h"
#include "ZipArchiver.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <memory>

class QAction;
class QDialog;
class QKeyEvent;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTimer;
class RunLock;
class QToolButton;

// The main window: the loaded job, the run screen, the status and progress
// bars, and the commands. It owns the job, the run flags and the archiver.
class frmCopia : public QMainWindow, public RunView, public Messenger
{
    Q_OBJECT
public:
    enum class Mode { Interactive, Unattended };
    // Whether each run-screen line pauses for a repaint. Automatic: unless the
    // window is minimised or cannot be seen (offscreen platform).
    enum class PausePolicy { Automatic, Always, Never };

    explicit frmCopia(Mode mode, const QString &helpFile = QString(), QWidget *parent = nullptr);
    ~frmCopia() override;

    void LoadJob();
    void RunJob();
    // The two steps of a run, as RunJob uses them.
    bool ArchiveFiles();
    void BackupDatabases();

    int exitStatus() const { return m_exitStatus; }
    void setPausePolicy(PausePolicy policy) { m_pausePolicy = policy; }
    int pauseCount() const { return m_pauseCount; }

    Job &job() { return m_job; }
    RunLog &runLog() { return m_log; }
    RunSequence &runSequence() { return *m_run; }
    bool databaseStepFailed() const { return m_run->databaseStepFailed; }
    bool archiveFailed() const { return m_run->archiveFailed; }

    WrappingLabel *Label1 = nullptr;
    ElidedLabel *lblDestino = nullptr;
    QPlainTextEdit *EcrTxt = nullptr;
    QToolButton *btHelp = nullptr;
    QPushButton *OKButton = nullptr;
    QPushButton *CancelButton = nullptr;
    QProgressBar *Barra = nullptr;
    QStatusBar *Ecrpainel = nullptr;
    ElidedLabel *panelText = nullptr;
    QLabel *panelTime = nullptr;
    QLabel *panelDate = nullptr;
    QTimer *Timer1 = nullptr;
    ZipArchiver Zipador;

    QMenu *mnuGeral = nullptr;
    QAction *mnuEditor = nullptr;
    QAction *mnuLog = nullptr;
    QAction *mnuExecutar = nullptr;
    QAction *mnuExit = nullptr;
    QMenu *mnuAjuda = nullptr;
    QAction *mnuSobre = nullptr;
    QAction *mnuHelp = nullptr;

    // RunView
    void setRunScreen(const QString &text) override;
    void appendRunScreen(const QString &text) override;
    void setStatusText(const QString &text) override;
    void pause() override;
    void setProgressMaximum(int maximum) override;
    void setProgressValue(int value) override;
    void setProgressVisible(bool visible) override;
    void setBusy(bool busy) override;
    void setExecuteEnabled(bool enabled) override;
    void showWindow() override;

    // Messenger
    bool MostraMensagem(const QString &message, const QString &title, Kind kind,
                        int helpTopic) override;

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildControls();
    void buildMenus();
    void Form_Load();
    void Form_Activate();
    void Timer1_Timer();
    void OKButton_Click();
    void CancelButton_Click();
    void mnuEditor_Click();
    void mnuLog_Click();
    void mnuSobre_Click();
    void btHelp_Click();
    void mnuHelp_Click();
    // Shows a modal window and, once it is gone, takes the keyboard back.
    void showModal(QDialog &window);
    void keyboardIsDue();
    void takeKeyboard();
    void placeDestination();
    void updateClock();
    void closeProgram(bool succeeded);
    bool takeRunLock(RunLock &lock);
    // Unattended with nobody to see the window: end instead of waiting.
    void endIfNobodyCanWait(const QString &reason, int status = 1);
    void nothingToAttempt();
    bool headless() const;
    void repaintWhileBusy();
    void flushRunScreen();

    Mode m_mode;
    QString m_helpFile;
    Job m_job;
    RunLog m_log;
    std::unique_ptr<RunSequence> m_run;
    PausePolicy m_pausePolicy = PausePolicy::Automatic;
    int m_pauseCount = 0;
    int m_exitStatus = 0;
    QElapsedTimer m_lastRepaint;
    // Run-screen text not yet on the screen (see appendRunScreen).
    QString m_pendingScreen;
    int m_pendingLines = 0;
    // A modal window has closed and the activation has not come back yet.
    bool m_keyboardDue = false;
};
