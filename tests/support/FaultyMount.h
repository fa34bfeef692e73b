#pragma once

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>

// The target that uses it defines FAULTYFS_SCRIPT, the path of
// tests/platform/archiver/faultyfs.py.
#ifndef FAULTYFS_SCRIPT
#error "FAULTYFS_SCRIPT must name faultyfs.py"
#endif

// faultyfs.py, mounted for one test: real I/O errors, which root meets as anyone
// does. Unmounted when the object goes away; the script unmounts by itself if the
// test program dies first.
class FaultyMount
{
public:
    static constexpr int kCannotServe = 77;

    FaultyMount(const QString &folder, qint64 size, qint64 faultAt) : m_folder(folder)
    {
        if (!QFile::exists(QStringLiteral("/dev/fuse"))) {
            m_skip = QStringLiteral("/dev/fuse is missing: no FUSE file system can be mounted");
            return;
        }
        if (!QFile::exists(QStringLiteral("/usr/bin/python3"))) {
            m_skip = QStringLiteral("/usr/bin/python3 is missing: faultyfs.py cannot run");
            return;
        }
        QDir().mkpath(folder);
        // Debian's python3-fusepy is there for Debian's Python, whatever is first
        // on the path.
        m_server.start(QStringLiteral("/usr/bin/python3"),
                       {QStringLiteral(FAULTYFS_SCRIPT), folder, QString::number(size),
                        QString::number(faultAt)});
        if (!m_server.waitForStarted(10000)) {
            m_error = QStringLiteral("faultyfs.py did not start: ") + m_server.errorString();
            return;
        }
        const QString ready = folder + QStringLiteral("/.pronto");
        const QDeadlineTimer deadline(20000);
        while (!QFileInfo::exists(ready)) {
            if (m_server.waitForFinished(50) || m_server.state() == QProcess::NotRunning) {
                const QString said = QString::fromLocal8Bit(m_server.readAllStandardError())
                                         .trimmed()
                                         .replace(u'\n', QStringLiteral("; "));
                if (m_server.exitStatus() == QProcess::NormalExit &&
                    m_server.exitCode() == kCannotServe)
                    m_skip = QStringLiteral("FUSE not available: ") + said;
                else
                    m_error = QStringLiteral("faultyfs.py ended: ") + said;
                return;
            }
            if (deadline.hasExpired()) {
                m_error = QStringLiteral("faultyfs.py did not answer within 20 s");
                unmount();
                return;
            }
        }
        m_mounted = true;
    }
    ~FaultyMount() { unmount(); }
    FaultyMount(const FaultyMount &) = delete;
    FaultyMount &operator=(const FaultyMount &) = delete;

    bool ok() const { return m_mounted; }
    // Why the test cannot run here, or else why the mount failed.
    QString skipReason() const { return m_skip; }
    QString error() const { return m_error; }
    QString path(const QString &relative) const { return m_folder + u'/' + relative; }

private:
    void unmount()
    {
        if (m_server.state() == QProcess::NotRunning)
            return;
        if (QProcess::execute(QStringLiteral("umount"), {m_folder}) != 0)
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), m_folder});
        if (!m_server.waitForFinished(10000)) {
            m_server.kill();
            m_server.waitForFinished();
        }
    }

    QString m_folder;
    QProcess m_server;
    bool m_mounted = false;
    QString m_skip;
    QString m_error;
};
