#include "principal.h"

#include "MostraMensagem.h"
#include "ProgramFolder.h"
#include "frmCopia.h"

#include <QDir>

namespace principal {

bool bAuto = false;
QString sHelpFile;
frmCopia *oMainWindow = nullptr;

bool isAutoCommandLine(const QStringList &arguments)
{
    return arguments.join(u' ').toUpper() == u"AUTO";
}

void chooseHeadlessPlatform(bool unattended)
{
    if (unattended && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

void Main(const QStringList &arguments)
{
    bAuto = isAutoCommandLine(arguments);
    sHelpFile = QDir(ProgramFolder::path()).filePath(QStringLiteral("helpTrevanto.chm"));
    oMainWindow =
        new frmCopia(bAuto ? frmCopia::Mode::Unattended : frmCopia::Mode::Interactive, sHelpFile);
    oMainWindow->setAttribute(Qt::WA_DeleteOnClose, false);
    MessageGateway::setOwner(oMainWindow);
    oMainWindow->show();
}

} // namespace principal
