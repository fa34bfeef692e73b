/*
 * Escapes control characters in a string; a first scan finds the first one, and text without any
 * is returned unchanged.
 */
#include "ControlEscape.h"

QString escapeControls(const QString &text)
{
    qsizetype i = 0;
    const qsizetype size = text.size();
    while (i < size && text[i].unicode() >= 0x20 && text[i].unicode() != 0x7f)
        ++i;
    if (i == size)
        return text;
    QString out = text.left(i);
    for (; i < size; ++i) {
        const char16_t c = text[i].unicode();
        // Other controls become two hex digits: ESC (27) gives \x1b and DEL gives \x7f.
        if (c >= 0x20 && c != 0x7f)
            out += QChar(c);
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\t')
            out += QStringLiteral("\\t");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else
            out += QStringLiteral("\\x%1").arg(int(c), 2, 16, QLatin1Char('0'));
    }
    return out;
}
