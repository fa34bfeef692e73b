#pragma once

#include <QString>

// The archive a run is writing, beside the destination under a name of its own
// ("copia.zip.copias-incompleto-XXXXXX"). The old archive stays untouched until
// the new one is whole and put in its place by one rename, so a run that fails
// or is killed never costs the last good archive.
class PendingArchive
{
public:
    // `destination`: the archive's path ("/" separators).
    explicit PendingArchive(const QString &destination);
    ~PendingArchive();
    PendingArchive(const PendingArchive &) = delete;
    PendingArchive &operator=(const PendingArchive &) = delete;

    // Removes what killed runs left for this destination, then creates an empty
    // file of a fresh name, exclusively, without following links, mode 0600.
    // False with errorString() when it cannot.
    bool create();
    QString path() const { return m_path; }
    QString errorString() const { return m_error; }

    // Whether the file holds anything: an add command that wrote nothing leaves
    // no archive to put in place.
    bool holdsAnArchive() const;

    // Flushes the file, gives it the mode and group (and the owner, for root) of
    // the archive it replaces, then puts it at the destination; with `keep` > 1
    // the older archives move up one number at that moment. A link at the
    // destination is replaced, never followed. Empty on success, else the line
    // that says why; the old archives are then where they were.
    QString commit(int keep);

    // Removes the file (the old archive is left as it is).
    void discard();

    // The names it writes under for `destination`'s file name: the name, the
    // marker, then six letters or digits.
    static bool isPendingName(const QString &fileName, const QString &destinationName);
    static const QString kMarker;

private:
    QString m_destination;
    QString m_path;
    QString m_error;
};
