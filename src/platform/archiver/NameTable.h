#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <vector>

// A set of byte strings, each numbered in the order it came. An archive may hold
// hundreds of thousands of names: the bytes share one allocation and the index
// is open-addressed, a few dozen bytes a name in all.
class NameTable
{
public:
    static constexpr quint32 kNone = ~quint32(0);

    // The name's number, or kNone.
    quint32 find(QByteArrayView name) const;
    // The name's number, a new one when it was not there.
    quint32 insert(QByteArrayView name);
    QByteArrayView at(quint32 number) const;
    // Room for `count` more names of `bytes` in all, taken at once.
    void reserve(quint32 count, qsizetype bytes);
    quint32 size() const { return quint32(m_starts.size()); }
    void clear();

private:
    // The slot that holds `name`, or the empty slot where it would go.
    size_t slotOf(QByteArrayView name, size_t hash) const;
    void rehash(size_t slots);

    QByteArray m_bytes;            // the names, one after another
    std::vector<quint32> m_starts; // where each starts in m_bytes
    std::vector<quint32> m_slots;  // number + 1, 0 when empty; a power of two long
};
