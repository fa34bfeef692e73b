#pragma once

#include <QString>
#include <QStringList>

class QCoreApplication;

// Qt's own texts (the text boxes' context menus, the standard message box's
// buttons) in Portuguese, like the program's: Debian's European Portuguese
// catalogue first, then our own catalogue for the texts it lacks, and the
// Brazilian catalogue only for what neither has.
namespace QtTranslations {

// The file name of our own catalogue, compiled from translations/ at build
// time and installed with the program's other data files.
inline const QString kOwnCatalogue = QStringLiteral("qt_copias_pt_PT.qm");

// Installs the catalogues found into `application`; ours is looked for in
// `dataFolder`, where the program's data files (its help file) are, then
// beside the program. Returns their file names, empty when none is installed
// (Qt's texts then stay English).
QStringList load(QCoreApplication *application, const QString &dataFolder);

} // namespace QtTranslations
