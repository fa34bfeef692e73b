#pragma once

#include <QString>
#include <QStringList>

class frmCopia;

// Process-wide values fixed once at start-up.
namespace principal {

// Unattended run: the whole argument text, upper-cased, is "AUTO".
extern bool bAuto;
// The help file beside the program.
extern QString sHelpFile;
// The one main window; owner of every message dialog.
extern frmCopia *oMainWindow;

bool isAutoCommandLine(const QStringList &arguments);

// Unattended with no display: Qt's offscreen platform, so the run needs no
// screen. Call before the application object exists.
void chooseHeadlessPlatform(bool unattended);

// Creates and shows the main window. The process then lives on the event loop.
void Main(const QStringList &arguments);

} // namespace principal
