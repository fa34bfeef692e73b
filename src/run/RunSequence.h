#pragma once

#include "Messenger.h"

#include <QObject>
#include <QString>

#include <memory>

struct Job;
class PendingArchive;
class RunLog;
class ZipArchiver;

// One run of the loaded job: the database backups, the archive, the result
// block, the history and the ending. It also handles the archiver's events.
class RunSequence : public QObject
{
    Q_OBJECT
public:
    enum class Mode { Interactive, Unattended };

    struct Result
    {
        bool closeProgram = false;
        // Everything the job asked for was done: every listed database ended
        // " OK!" and the run ended with a success banner.
        bool succeeded = false;
    };

    RunSequence(Job &job, RunLog &log, Messenger &messenger, ZipArchiver &zipador, Mode mode,
                QObject *parent = nullptr);
    ~RunSequence() override;

    Result RunJob();
    // True when the caller must close the program.
    bool ArchiveFiles();

    bool databaseStepFailed = false;
    bool archiveFailed = false;
    // A stop request cut the last run short (it then ends like a failed run and
    // closes the program in both modes).
    bool interrupted = false;
    // True while RunJob works.
    bool running() const { return m_running; }
    // True while the run waits for an answer in a message dialog.
    bool askingUser() const { return m_askingUser; }

    static QString zipErrorMessage(int code, const QString &text);
    static QString progressText(const QString &name, double filePercent, double totalPercent);

    static const QString kRule;
    static const QString kArchiveSuccess;
    static const QString kDatabaseSuccess;
    static const QString kFailure;
    static const QString kInterrupted;
    static const QString kNotAnArchive;
    static const QString kOldArchiveKept;

public Q_SLOTS:
    void Zipador_ZipError(int code, const QString &text);
    void Zipador_ZipStart();
    void Zipador_ZipEnd();
    void Zipador_ZipProgress(const QString &name, double filePercent, double totalPercent,
                             bool newFile);

private:
    Result runSteps();
    void writeResultBlock(const QString &banner);
    bool endArchiveWithFailure();
    Result endInterrupted();
    bool mayReplace(const QString &path);
    bool settleArchive();
    bool askToClose();
    bool ask(const QString &message, const QString &title, Messenger::Kind kind);

    Job &m_job;
    RunLog &m_log;
    Messenger &m_messenger;
    ZipArchiver &m_zipador;
    bool m_bAuto;
    bool m_succeeded = false;
    bool m_databasesBackedUp = true;
    bool m_running = false;
    bool m_askingUser = false;
    // The archive being written, until it is put in place or removed.
    std::unique_ptr<PendingArchive> m_pending;
    // What ended the step left no archive worth keeping (a write failure, a
    // full disk, a failed read-back).
    bool m_archiveBroken = false;
};
