#pragma once

class QWidget;

// F1 in `window` opens help topic `topic` of the application's help file
// (0 or less: no help).
void setHelpContextId(QWidget *window, int topic);
