/*
 * Keeps entry names in arrival order and finds them without regard to letter case through an
 * open-addressed table of entry numbers. Each name's bytes go into the shared buffer, and the hash
 * of its folded form is kept. rehash therefore never folds a name again, and slotOf folds a stored
 * name only when the hashes agree. insert and reserve grow the slot table so it stays at most
 * three quarters full, so every probe reaches an empty slot.
 */
#include "EntryNames.h"

#include "SourceFiles.h"

#include <QHashFunctions>

namespace {
constexpr size_t kFirstSlots = 64;

// At most three quarters full, so that a search ends soon.
bool tooFull(size_t names, size_t slotCount)
{
    // With 64 slots, the 49th name makes the table too full: 196 > 192.
    return names * 4 > slotCount * 3;
}
} // namespace

QByteArray EntryNames::folded(QByteArrayView name)
{
    return SourceFiles::foldedName(name).toUtf8();
}

QByteArrayView EntryNames::at(quint32 number) const
{
    return QByteArrayView(m_bytes).sliced(m_starts.at(number), m_lengths.at(number));
}

size_t EntryNames::slotOf(const QByteArray &key, quint32 hash) const
{
    const size_t mask = m_slots.size() - 1;
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const quint32 held = m_slots[slot];
        // Names are folded only when their hashes agree.
        if (held == 0 || (m_hashes[held - 1] == hash && folded(at(held - 1)) == key))
            return slot;
    }
}

quint32 EntryNames::find(QByteArrayView name) const
{
    // An empty table gives no mask to probe with.
    if (m_slots.empty())
        return kNone;
    const QByteArray key = folded(name);
    const quint32 held = m_slots[slotOf(key, quint32(qHash(key)))];
    return held == 0 ? kNone : held - 1;
}

quint32 EntryNames::insert(QByteArrayView name)
{
    // Growing before probing keeps the slot found valid for the new name.
    if (m_slots.empty() || tooFull(m_starts.size() + 1, m_slots.size()))
        rehash(std::max(kFirstSlots, m_slots.size() * 2));
    const QByteArray key = folded(name);
    const auto hash = quint32(qHash(key));
    const size_t slot = slotOf(key, hash);
    Q_ASSERT(m_slots[slot] == 0);
    const auto number = quint32(m_starts.size());
    m_starts.push_back(quint32(m_bytes.size()));
    m_lengths.push_back(quint16(name.size()));
    m_hashes.push_back(hash);
    m_bytes.append(name);
    m_slots[slot] = number + 1;
    return number;
}

void EntryNames::rename(quint32 number, QByteArrayView name)
{
    // Only the stored bytes change: the new name folds the same way, so its hash and slot stay
    // valid. An identical name appends nothing.
    if (at(number) == name)
        return;
    m_starts[number] = quint32(m_bytes.size());
    m_lengths[number] = quint16(name.size());
    m_bytes.append(name);
}

void EntryNames::reserve(quint32 count, qsizetype bytes)
{
    const size_t names = m_starts.size() + count;
    m_starts.reserve(names);
    m_lengths.reserve(names);
    m_hashes.reserve(names);
    m_bytes.reserve(m_bytes.size() + bytes);
    size_t slotCount = std::max(kFirstSlots, m_slots.size());
    while (tooFull(names, slotCount))
        slotCount *= 2;
    if (slotCount != m_slots.size())
        rehash(slotCount);
}

void EntryNames::rehash(size_t slotCount)
{
    // The old slots are freed before the new ones are taken, so both are never held at once.
    std::vector<quint32>().swap(m_slots);
    m_slots.assign(slotCount, 0);
    const size_t mask = slotCount - 1;
    for (quint32 number = 0; number < m_starts.size(); ++number) {
        size_t slot = m_hashes[number] & mask;
        while (m_slots[slot] != 0)
            slot = (slot + 1) & mask;
        m_slots[slot] = number + 1;
    }
}

void EntryNames::clear()
{
    // Swapping with empty containers gives their memory back, which a plain clear would keep.
    QByteArray().swap(m_bytes);
    std::vector<quint32>().swap(m_starts);
    std::vector<quint16>().swap(m_lengths);
    std::vector<quint32>().swap(m_hashes);
    std::vector<quint32>().swap(m_slots);
}
