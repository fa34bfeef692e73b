#pragma once

class QKeyEvent;
class QWidget;

// Enter (Return or the keypad's Enter) on a focused button presses that
// button, as it does in a dialog; a window's default button takes Enter only
// when no button has the focus. Returns whether the event was used.
bool pressFocusedButton(QWidget *window, QKeyEvent *event);

// Whether the event is Enter without Ctrl, Alt or Shift.
bool isEnterKey(const QKeyEvent *event);
