#pragma once

#include <QStringList>

class QCoreApplication;

// Qt's own texts (the text boxes' context menus, the standard message box's
// buttons) in Portuguese, like the program's: European Portuguese, and the
// Brazilian catalogue where the European one lacks a text.
namespace QtTranslations {

// Installs the catalogues found into `application`; returns their file names,
// empty when none is installed (Qt's texts then stay English).
QStringList load(QCoreApplication *application);

} // namespace QtTranslations
