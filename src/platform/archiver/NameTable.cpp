/*
 * Stores each distinct byte string once, numbered in arrival order, with an open-addressed table
 * that maps a name back to its number. Names lie back to back in m_bytes without stored lengths:
 * each ends where the next begins, and the last ends at the end of m_bytes. Hashes are not kept,
 * so slotOf compares bytes directly and rehash hashes every name again.
 */
#include "NameTable.h"

#include <QHashFunctions>

namespace {
constexpr size_t kFirstSlots = 64;

// At most three quarters full, so that a search ends soon.
bool tooFull(size_t names, size_t slotCount)
{
    return names * 4 > slotCount * 3;
}
} // namespace

QByteArrayView NameTable::at(quint32 number) const
{
    const quint32 start = m_starts.at(number);
    // With "ab" and "cde" stored, the starts are 0 and 2, and name 1 ends at 5.
    const quint32 end = number + 1 < m_starts.size() ? m_starts.at(number + 1)
                                                      : quint32(m_bytes.size());
    return QByteArrayView(m_bytes).sliced(start, end - start);
}

size_t NameTable::slotOf(QByteArrayView name, size_t hash) const
{
    const size_t mask = m_slots.size() - 1;
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const quint32 held = m_slots[slot];
        if (held == 0 || at(held - 1) == name)
            return slot;
    }
}

quint32 NameTable::find(QByteArrayView name) const
{
    if (m_slots.empty())
        return kNone;
    const quint32 held = m_slots[slotOf(name, qHash(name))];
    return held == 0 ? kNone : held - 1;
}

quint32 NameTable::insert(QByteArrayView name)
{
    // The table grows before the lookup, even when the name turns out to be present already.
    if (m_slots.empty() || tooFull(m_starts.size() + 1, m_slots.size()))
        rehash(std::max(kFirstSlots, m_slots.size() * 2));
    const size_t slot = slotOf(name, qHash(name));
    // An existing name keeps its number and adds no bytes.
    if (m_slots[slot] != 0)
        return m_slots[slot] - 1;
    const auto number = quint32(m_starts.size());
    m_starts.push_back(quint32(m_bytes.size()));
    m_bytes.append(name);
    m_slots[slot] = number + 1;
    return number;
}

void NameTable::reserve(quint32 count, qsizetype bytes)
{
    const size_t names = m_starts.size() + count;
    m_starts.reserve(names);
    m_bytes.reserve(m_bytes.size() + bytes);
    size_t slotCount = std::max(kFirstSlots, m_slots.size());
    while (tooFull(names, slotCount))
        slotCount *= 2;
    if (slotCount != m_slots.size())
        rehash(slotCount);
}

void NameTable::rehash(size_t slotCount)
{
    // The old slots are freed first, so both tables are never held at once.
    std::vector<quint32>().swap(m_slots);
    m_slots.assign(slotCount, 0);
    const size_t mask = m_slots.size() - 1;
    for (quint32 number = 0; number < m_starts.size(); ++number) {
        // Linear probing from each name's hash always reaches an empty slot, since the table stays
        // below three quarters full.
        size_t slot = qHash(at(number)) & mask;
        while (m_slots[slot] != 0)
            slot = (slot + 1) & mask;
        m_slots[slot] = number + 1;
    }
}

void NameTable::clear()
{
    QByteArray().swap(m_bytes);
    std::vector<quint32>().swap(m_starts);
    std::vector<quint32>().swap(m_slots);
}
