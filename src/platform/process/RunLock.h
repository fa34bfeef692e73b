#pragma once

#include <QString>

// One run at a time per program folder: a lock file there, held with flock(2)
// while a run lasts, with the holder's process number written in it so that a
// second run can say who holds it. The system drops the lock when its holder
// dies, so a lock left by a killed run never blocks the next one.
class RunLock
{
public:
    enum class State {
        Taken,       // this process holds it now
        HeldByOther, // another run holds it: holder() says which process
        Unavailable, // the lock file cannot be used: errorString() says why
    };

    RunLock() = default;
    ~RunLock();
    RunLock(const RunLock &) = delete;
    RunLock &operator=(const RunLock &) = delete;

    // Never waits. The file is created 0600 and never reached through a link.
    State take(const QString &path);
    void release();

    // The holder's process number as it wrote it; 0 when it could not be read.
    qint64 holder() const { return m_holder; }
    QString errorString() const { return m_error; }

    // What a second run says, in Portuguese.
    static QString heldMessage(qint64 holder);

private:
    int m_fd = -1;
    bool m_written = false;
    qint64 m_holder = 0;
    QString m_error;
};
