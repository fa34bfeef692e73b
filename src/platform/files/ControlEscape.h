#pragma once

#include <QString>

// Control characters as readable escapes ("\n", "\t", "\r", "\x1b"), so that a
// name or a server's text shown on a line can neither end it nor forge the
// lines after it. Text without them comes back as it is; escaping twice
// changes nothing more.
QString escapeControls(const QString &text);
