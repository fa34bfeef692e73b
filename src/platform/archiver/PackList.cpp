/*
 * Packs file and entry names into one buffer with a small record for each file. An entry name is
 * stored right after the file name, and only when it is given and differs from it. An entryLength
 * of 0 makes entryName return the file name.
 */
#include "PackList.h"

void PackList::append(QByteArrayView fileName, QByteArrayView entryName, qint64 size)
{
    Record record;
    record.size = size;
    record.start = quint32(m_names.size());
    record.fileLength = quint16(fileName.size());
    m_names.append(fileName);
    // An entry named the same as its file takes no bytes, and entryName then gives back the file's
    // name.
    if (!entryName.isEmpty() && entryName != fileName) {
        record.entryLength = quint16(entryName.size());
        m_names.append(entryName);
    }
    m_records.push_back(record);
}

QByteArrayView PackList::fileName(size_t i) const
{
    const Record &record = m_records[i];
    return QByteArrayView(m_names).sliced(record.start, record.fileLength);
}

QByteArrayView PackList::entryName(size_t i) const
{
    const Record &record = m_records[i];
    if (record.entryLength == 0)
        return fileName(i);
    return QByteArrayView(m_names).sliced(record.start + record.fileLength, record.entryLength);
}
