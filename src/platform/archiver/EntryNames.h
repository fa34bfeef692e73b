#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <vector>

// The names of an archive's entries as they are stored, numbered in the order
// they came, and found without regard to letter case (as SourceFiles::foldedName
// compares them). An archive may hold hundreds of thousands of entries: the names
// share one allocation and the index is open-addressed.
class EntryNames
{
public:
    static constexpr quint32 kNone = ~quint32(0);

    // The entry whose name compares equal to `name`, or kNone.
    quint32 find(QByteArrayView name) const;
    // A new entry; no entry may compare equal to `name`.
    quint32 insert(QByteArrayView name);
    // Another name for an entry, one that compares equal to its own.
    void rename(quint32 number, QByteArrayView name);
    QByteArrayView at(quint32 number) const;
    quint32 size() const { return quint32(m_starts.size()); }
    // Room for `count` more names of `bytes` in all, taken at once.
    void reserve(quint32 count, qsizetype bytes);
    void clear();

private:
    static QByteArray folded(QByteArrayView name);
    size_t slotOf(const QByteArray &folded, quint32 hash) const;
    void rehash(size_t slotCount);

    QByteArray m_bytes;             // the names
    std::vector<quint32> m_starts;  // where each starts in m_bytes
    std::vector<quint16> m_lengths; // and its length
    std::vector<quint32> m_hashes;  // of each folded name
    std::vector<quint32> m_slots;   // number + 1, 0 when empty; a power of two long
};
