#pragma once

class QWidget;

// F1 in `window` opens help topic `topic` of the application's help file
// (0 or less: no help).
void setHelpContextId(QWidget *window, int topic);

// The topic that F1 opens in `window`; 0 when it has none.
int helpContextId(const QWidget *window);
