#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <vector>

// The files one add command packs, in order: each file's name within its folder,
// its entry's name and its size as listed. A command may pack hundreds of
// thousands of files: the names share one allocation.
class PackList
{
public:
    void reserve(size_t count, qsizetype nameBytes)
    {
        m_records.reserve(count);
        m_names.reserve(nameBytes);
    }
    // `entryName` empty: the file's own name.
    void append(QByteArrayView fileName, QByteArrayView entryName, qint64 size);

    size_t size() const { return m_records.size(); }
    bool empty() const { return m_records.empty(); }
    QByteArrayView fileName(size_t i) const;
    QByteArrayView entryName(size_t i) const;
    qint64 fileSize(size_t i) const { return m_records[i].size; }

private:
    struct Record
    {
        qint64 size = 0;
        quint32 start = 0; // the file's name in m_names
        // Names are short (a file's name, or a path for an entry's): 0 for the
        // entry's name means the file's; else it follows the file's.
        quint16 fileLength = 0;
        quint16 entryLength = 0;
    };
    QByteArray m_names;
    std::vector<Record> m_records;
};
