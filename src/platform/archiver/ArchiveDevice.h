#pragma once

#include <QByteArray>
#include <QFile>
#include <QIODevice>

// The archive file as QuaZip sees it. It gathers small writes into larger ones,
// keeps the system's reason of the first failed write, and can capture what is
// written in memory instead of the file: that is how the archive's directory is
// taken from QuaZip before it is put on disk.
class ArchiveDevice : public QIODevice
{
public:
    enum class Opening { Existing, New };

    ArchiveDevice();
    ~ArchiveDevice() override;

    bool openFile(const QString &path, Opening opening);
    void close() override;

    bool isSequential() const override { return false; }
    qint64 size() const override;
    bool seek(qint64 pos) override;

    // Writes still held in memory go to the file.
    bool flushToFile();
    // Writes still held in memory go to the file, and the file to the disk; with
    // `withFolder` its folder too, so that a new file's name is there as well.
    bool sync(bool withFolder);
    // Cuts the file at `length` and moves there.
    bool truncate(qint64 length);

    // From now on writes at or after `from` are kept in memory, earlier ones are
    // dropped, and the file is left alone.
    void startCapture(qint64 from);
    QByteArray endCapture();

    // The first failure since the file was opened.
    bool failed() const { return m_failed; }
    bool failedForSpace() const { return m_failedForSpace; }
    QString failureText() const { return m_failureText; }
    void clearFailure();

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    void noteFailure();
    void noteFailure(const QString &text, bool forSpace = false);
    bool withinPending(qint64 at) const;
#ifndef Q_OS_WIN
    int openPrivately(const QString &path, Opening opening);
#endif

    QString m_path;
    QFile m_file;
    QByteArray m_pending;
    qint64 m_pendingAt = 0;
    bool m_capturing = false;
    qint64 m_captureFrom = 0;
    QByteArray m_captured;
    bool m_failed = false;
    bool m_failedForSpace = false;
    QString m_failureText;
};
