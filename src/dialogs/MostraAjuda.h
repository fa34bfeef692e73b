#pragma once

#include <QString>

class QWidget;

// Opens a numbered topic of the help file. An empty path means the
// application's help file, and is replaced by it.
void MostraAjuda(QWidget *owner, int topic, QString &path);

void setApplicationHelpFile(const QString &path);
QString applicationHelpFile();
