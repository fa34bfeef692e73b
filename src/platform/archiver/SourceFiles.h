#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// Turns the component's folder and name into the files to add, and names entries.
// File names are taken as the system gives them, as bytes: a name that is not
// valid UTF-8 (copied from another system) is listed, opened and stored by them.
namespace SourceFiles {

// The folder with "/" separators; an empty folder is the root.
QString normalizedFolder(const QString &folder);

bool hasWildcards(const QString &name);

// Whether `name` matches `pattern` as a whole, without regard to letter case: "*"
// stands for any run of characters and "?" for any one character, a line end
// included.
bool wildcardMatch(QStringView pattern, QStringView name);

// A name's bytes as text: UTF-8 when they are valid UTF-8, else Windows-1252.
QString nameText(QByteArrayView bytes);
bool isUtf8(QByteArrayView bytes);

// Where a file lives on its disk, to know it under another path.
struct FileId
{
    quint64 device = 0;
    quint64 inode = 0;
    bool valid = false;
    bool operator==(const FileId &) const = default;
};
FileId idOf(const QString &path);

struct ListedFile
{
    qint64 size = 0; // as listed, for the progress of the whole
    // The file's name within the folder, as the system gives it: in the
    // listing's names.
    quint32 start = 0;
    quint32 length = 0;
};

// A folder may hold hundreds of thousands of files: the names share one allocation.
struct Listing
{
    QByteArray folder; // absolute, in the system's bytes, ending with "/"
    std::vector<ListedFile> files;
    QByteArray names;
    // The system's reason when the folder could not be read (to the end): the
    // files may then be fewer than those that match.
    QString error;

    QByteArrayView name(const ListedFile &file) const
    {
        return QByteArrayView(names).sliced(file.start, file.length);
    }
    QByteArray path(const ListedFile &file) const { return folder + name(file).toByteArray(); }
    void add(QByteArrayView name, qint64 size)
    {
        files.push_back({size, quint32(names.size()), quint32(name.size())});
        names.append(name);
    }
};

// The files of `folder` whose names match `name`, in name order, without looking
// into sub-folders, and never the file `leaveOut`. Names compare without regard to
// letter case, as on the system the job files come from. A name without wildcards
// that exists exactly as written selects that file only, whatever it is (the reader
// tells what is not a regular file); otherwise only regular files are listed, and a
// link only when it leads to one. "*.*" selects every file.
Listing match(const QString &folder, const QString &name, const FileId &leaveOut = {});

// The path without drive and root, with "/" separators ("C:\a\b.txt" -> "a/b.txt").
QString wholePathName(const QString &absolutePath);
// The same for a listed path, whose separators are "/" already: a "\" there is
// part of a file's name.
QByteArray wholePathName(const QByteArray &absolutePath);

// A file name as an entry name that no reader takes for a path of its own: "\"
// is not a separator in an archive but many readers take it for one, and a
// leading drive letter would send the file to another disk; both become "_"
// ("..\..\a.txt" -> ".._.._a.txt", "C:a.txt" -> "C_a.txt").
QByteArray safeEntryName(QByteArrayView name);
bool isSafeEntryName(QByteArrayView name);

// Entry names compare without regard to letter case, so no two entries collide
// when the archive is unpacked on a system that ignores case.
QString foldedName(QByteArrayView entryName);

} // namespace SourceFiles
