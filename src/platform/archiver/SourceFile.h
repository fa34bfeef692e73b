#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFileDevice>
#include <QString>

// One file to archive, opened for reading by the bytes of its path. Only a regular
// file is read: it is opened without blocking, so a FIFO or a device never stalls
// the command, and checked once open, as it may have been replaced since it was
// listed.
class SourceFile
{
public:
    enum class Opening { Opened, NotRegular, Failed };

    // What tells a change of the file's content.
    struct Status
    {
        qint64 size = 0;
        qint64 modifiedNs = 0;
        bool operator==(const Status &) const = default;
    };

    SourceFile() = default;
    ~SourceFile();
    SourceFile(const SourceFile &) = delete;
    SourceFile &operator=(const SourceFile &) = delete;

    Opening open(const QByteArray &path);
    bool isOpen() const { return m_fd >= 0; }
    void close();

    // Fills `data` as far as the file goes: fewer bytes than asked means the end.
    // -1 on failure.
    qint64 read(char *data, qint64 size);

    // As when the file was opened, and as it is now (false when that fails).
    Status openedStatus() const { return m_opened; }
    bool currentStatus(Status &status);

    QDateTime modified() const;
    QFileDevice::Permissions permissions() const { return m_permissions; }
    // The system's reason for the last failure.
    QString errorString() const { return m_error; }

private:
    int m_fd = -1;
    Status m_opened;
    QFileDevice::Permissions m_permissions;
    QString m_error;
};
