#pragma once

#include <QObject>
#include <QString>

struct Job;
class Messenger;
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
        // A success banner ended the run.
        bool succeeded = false;
    };

    RunSequence(Job &job, RunLog &log, Messenger &messenger, ZipArchiver &zipador, Mode mode,
                QObject *parent = nullptr);

    Result RunJob();
    // True when the caller must close the program.
    bool ArchiveFiles();

    bool databaseStepFailed = false;
    bool archiveFailed = false;

    static QString zipErrorMessage(int code, const QString &text);
    static QString progressText(const QString &name, double filePercent, double totalPercent);

    static const QString kRule;
    static const QString kArchiveSuccess;
    static const QString kDatabaseSuccess;
    static const QString kFailure;

public Q_SLOTS:
    void Zipador_ZipError(int code, const QString &text);
    void Zipador_ZipStart();
    void Zipador_ZipEnd();
    void Zipador_ZipProgress(const QString &name, double filePercent, double totalPercent,
                             bool newFile);

private:
    void writeResultBlock(const QString &banner);
    bool endArchiveWithFailure();
    bool askToClose();

    Job &m_job;
    RunLog &m_log;
    Messenger &m_messenger;
    ZipArchiver &m_zipador;
    bool m_bAuto;
    bool m_succeeded = false;
};
