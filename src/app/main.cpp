#include "CommandLine.h"
#include "HarmlessQtWarnings.h"
#include "StopRequest.h"
#include "X11Probe.h"
#include "frmCopia.h"
#include "principal.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // Before anything can write to standard output or be stopped.
    StopRequest::install();
    HarmlessQtWarnings::drop();
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // Help, version, a refused option and the check need no display.
    const CommandLine commandLine(arguments);
    if (commandLine.action() != CommandLine::Action::Window) {
        QCoreApplication app(argc, argv);
        return commandLine.runWithoutWindow();
    }
    commandLine.applyFolder();
    if (!principal::chooseHeadlessPlatform(principal::isAutoCommandLine(commandLine.words())))
        return 1;

    QApplication app(argc, argv);
    X11Probe::release();
    principal::Main(commandLine.words());
    principal::watchStopRequests();
    app.exec();
    const int status = principal::exitStatus();
    delete principal::oMainWindow;
    return status;
}
