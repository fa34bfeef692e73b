#pragma once

#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextLayout>

// How many lines a text box shows for one of its text lines (block), once laid
// out at the box's width and font.
inline int laidOutLines(const QPlainTextEdit &box, int block)
{
    QTextDocument *document = box.document();
    auto *layout = qobject_cast<QPlainTextDocumentLayout *>(document->documentLayout());
    if (!layout)
        return -1;
    const QTextBlock found = document->findBlockByNumber(block);
    layout->ensureBlockLayout(found);
    return found.layout()->lineCount();
}
