#include "frmCopia.h"
#include "principal.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    principal::chooseHeadlessPlatform(principal::isAutoCommandLine(arguments));

    QApplication app(argc, argv);
    principal::Main(arguments);
    app.exec();
    const int status = principal::oMainWindow->exitStatus();
    delete principal::oMainWindow;
    return status;
}
