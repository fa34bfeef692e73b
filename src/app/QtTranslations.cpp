#include "QtTranslations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

namespace QtTranslations {

QStringList load(QCoreApplication *application)
{
    // Beside the program first (how it is installed on Windows), then Qt's.
    const QStringList folders = {
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations")),
        QLibraryInfo::path(QLibraryInfo::TranslationsPath),
    };
    // The last installed is asked first, so the fallback goes in first.
    const QStringList catalogues = {QStringLiteral("qtbase_pt_BR.qm"),
                                    QStringLiteral("qt_pt_PT.qm")};
    QStringList installed;
    for (const QString &catalogue : catalogues) {
        for (const QString &folder : folders) {
            auto *translator = new QTranslator(application);
            if (translator->load(catalogue, folder) &&
                QCoreApplication::installTranslator(translator)) {
                installed << catalogue;
                break;
            }
            delete translator;
        }
    }
    return installed;
}

} // namespace QtTranslations
