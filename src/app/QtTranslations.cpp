#include "QtTranslations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

namespace QtTranslations {

namespace {

// Installs the first of `folders` that holds `catalogue`; the translator is
// asked before every one installed earlier.
bool install(QCoreApplication *application, const QString &catalogue, const QStringList &folders)
{
    for (const QString &folder : folders) {
        // An empty folder would mean the working folder: never read from there.
        if (folder.isEmpty())
            continue;
        auto *translator = new QTranslator(application);
        if (translator->load(catalogue, folder) && QCoreApplication::installTranslator(translator))
            return true;
        delete translator;
    }
    return false;
}

} // namespace

QStringList load(QCoreApplication *application, const QString &dataFolder)
{
    // Beside the program first (how it is installed on Windows), then Qt's.
    const QStringList qtFolders = {
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations")),
        QLibraryInfo::path(QLibraryInfo::TranslationsPath),
    };
    // The last installed is asked first, so the fallback goes in first.
    const struct
    {
        QString catalogue;
        QStringList folders;
    } catalogues[] = {
        {QStringLiteral("qtbase_pt_BR.qm"), qtFolders},
        {kOwnCatalogue, {dataFolder, QCoreApplication::applicationDirPath()}},
        {QStringLiteral("qt_pt_PT.qm"), qtFolders},
    };
    QStringList installed;
    for (const auto &entry : catalogues) {
        if (install(application, entry.catalogue, entry.folders))
            installed << entry.catalogue;
    }
    return installed;
}

} // namespace QtTranslations
