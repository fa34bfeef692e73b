/*
 * Reads a finished archive back through ArchiveVerifier, writing the outcome to the run log and
 * the progress to the run view. A test hook, kept in a function-local static, can change the file
 * just before it is read.
 */
#include "ArchiveVerification.h"

#include "ArchiveVerifier.h"
#include "RunLog.h"
#include "RunView.h"

namespace {

// The hook is empty until a test sets one, so VerifyArchive skips the call.
std::function<void(const QString &)> &beforeVerification()
{
    static std::function<void(const QString &)> hook;
    return hook;
}

// For example, percent(1, 3) gives 33.3, which rounds to "33%". A total of 0 gives "100%", so an
// empty entry shows as complete.
QString percent(qint64 done, qint64 total)
{
    const double value = total > 0 ? 100.0 * double(done) / double(total) : 100.0;
    return QString::number(qRound64(value)) + u'%';
}

} // namespace

void setBeforeArchiveVerification(std::function<void(const QString &)> hook)
{
    beforeVerification() = std::move(hook);
}

bool VerifyArchive(const QString &destination, RunLog &log)
{
    return VerifyArchive(destination, destination, log);
}

bool VerifyArchive(const QString &destination, const QString &archiveFile, RunLog &log)
{
    RunView &view = log.view();
    if (beforeVerification())
        beforeVerification()(archiveFile);

    log.AppendText(QStringLiteral("Verificar Ficheiro ZIP> ") + destination);
    view.setProgressValue(0);
    view.setProgressVisible(true);
    const auto showProgress = [&view](const ArchiveVerifier::Progress &p) {
        // Maximum and value change only when an entry starts. The byte progress inside an entry
        // updates only the status text.
        if (p.newEntry) {
            view.setProgressMaximum(p.count);
            view.setProgressValue(p.index);
        }
        view.setStatusText(QStringLiteral("Verificar: ") + p.entry + QStringLiteral("-> ") +
                           percent(p.entryDone, p.entrySize) + u'(' +
                           percent(p.totalDone, p.totalSize) + u')');
    };
    const std::optional<ArchiveVerifier::Failure> failure =
        ArchiveVerifier::verify(archiveFile, showProgress);
    if (!failure) {
        log.AddLine(QStringLiteral(" OK!"));
        return true;
    }
    log.AddLine(QStringLiteral(" Erro!"));
    // An empty entry name means that the failure concerns the archive as a whole, not one of its
    // entries.
    if (failure->entry.isEmpty())
        log.AddLine(QStringLiteral("Ficheiro ZIP: ") + failure->reason);
    else
        log.AddLine(QStringLiteral("Entrada ") + failure->entry + QStringLiteral(": ") +
                    failure->reason);
    return false;
}
