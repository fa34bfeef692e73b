#pragma once

#include <QString>

// What a file at an archive's path is, so that only an archive of this program's
// kind is ever replaced. Office documents (.docx, .xlsx, .odt), Java archives
// (.jar) and e-books are ZIP files too: their entries say what they are.
namespace ZipKind {

enum class Kind {
    Absent,    // nothing there
    Empty,     // an empty file
    Archive,   // a ZIP archive of plain files
    Container, // a ZIP file that is a document or a program's package
    Other,     // anything else: not a ZIP file, a folder, a device
};

// Looks at `path` itself: a link is Other (whoever asks decides about links).
Kind of(const QString &path);

// Whether an entry's name marks a ZIP file as a document or package:
// "[Content_Types].xml" (Office Open XML), "mimetype" (OpenDocument, EPUB),
// anything under "META-INF/" (Java archives, OpenDocument's manifest).
bool marksContainer(const QString &entryName);

} // namespace ZipKind
