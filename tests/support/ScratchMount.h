#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

// Tests run as root, whom permission bits do not stop: a small tmpfs, mounted
// read-only or filled up, is how a test gets a place that cannot be written.
// Every mount is undone when the object goes away.
class ScratchMount
{
public:
    // Mounts a tmpfs of `size` (e.g. "64k") at `folder`, creating the folder.
    explicit ScratchMount(const QString &folder, const QString &size = QStringLiteral("1m"))
        : m_folder(folder)
    {
        QDir().mkpath(folder);
        m_ok = run({"-t", "tmpfs", "-o", "size=" + size, "tmpfs", folder});
        if (m_ok)
            m_mounts << folder;
    }
    ~ScratchMount()
    {
        for (auto it = m_mounts.crbegin(); it != m_mounts.crend(); ++it)
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), *it});
    }
    ScratchMount(const ScratchMount &) = delete;
    ScratchMount &operator=(const ScratchMount &) = delete;

    bool ok() const { return m_ok; }
    QString error() const { return m_error; }
    QString folder() const { return m_folder; }

    bool makeReadOnly() { return run({"-o", "remount,ro", m_folder}); }

    // Puts `source` (a file on this mount) over `target`, which is created
    // when missing: the target then shares the mount's read-only state.
    bool bindFileOver(const QString &source, const QString &target)
    {
        if (!QFile::exists(target)) {
            QFile f(target);
            f.open(QIODevice::WriteOnly);
        }
        if (!run({"--bind", source, target}))
            return false;
        m_mounts << target;
        return true;
    }

    // Fills the mount so that the next write fails for want of space.
    void fill()
    {
        QFile filler(m_folder + QStringLiteral("/.filler"));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return;
        const QByteArray block(64 * 1024, 'x');
        while (filler.write(block) > 0) {
        }
        // Use up what a partial block could still take.
        while (filler.write("x", 1) > 0) {
        }
        filler.close();
    }

private:
    bool run(const QStringList &arguments)
    {
        QProcess mount;
        mount.start(QStringLiteral("mount"), arguments);
        if (!mount.waitForFinished(10000) || mount.exitStatus() != QProcess::NormalExit ||
            mount.exitCode() != 0) {
            m_error = QStringLiteral("mount %1 refused: %2")
                          .arg(arguments.join(u' '),
                               QString::fromLocal8Bit(mount.readAllStandardError()).trimmed());
            return false;
        }
        return true;
    }

    QString m_folder;
    QStringList m_mounts;
    QString m_error;
    bool m_ok = false;
};
