#include "HarmlessQtWarnings.h"

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

namespace {

QtMessageHandler g_next = nullptr;

bool harmless(QtMsgType type, const QString &message)
{
    // A scheduler's session has no runtime folder, or one of another user (sudo,
    // su) or with the wrong mode; Qt makes its own in /tmp, and the program keeps
    // nothing there.
    // (A folder it cannot create is told as a critical message.)
    return (type == QtWarningMsg || type == QtCriticalMsg) &&
           (message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")) ||
            (message.startsWith(QLatin1String("QStandardPaths: ")) &&
             message.contains(QLatin1String("runtime directory"))));
}

void filter(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (harmless(type, message))
        return;
    if (g_next) {
        g_next(type, context, message);
        return;
    }
    const QString line = qFormatLogMessage(type, context, message) + u'\n';
    std::fputs(line.toLocal8Bit().constData(), stderr);
    if (type == QtFatalMsg)
        std::abort();
}

} // namespace

namespace HarmlessQtWarnings {

void drop()
{
    g_next = qInstallMessageHandler(filter);
}

} // namespace HarmlessQtWarnings
