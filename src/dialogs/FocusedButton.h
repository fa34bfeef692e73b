#pragma once

class QKeyEvent;
class QPushButton;
class QWidget;

// Enter (Return or the keypad's Enter) on a focused button presses that
// button, as it does in a dialog; a window's default button takes Enter only
// when no button has the focus. Returns whether the event was used.
bool pressFocusedButton(QWidget *window, QKeyEvent *event);

// Whether the event is Enter without Ctrl, Alt or Shift.
bool isEnterKey(const QKeyEvent *event);

// The default button's look goes where Enter goes in `window`: to the push
// button that has the focus; to no push button while another button (a tool
// button) has it; to `defaultButton` (none when null) while the focus is
// anywhere else. The window's push buttons then leave their look to this.
void showDefaultLookWhereEnterGoes(QWidget *window, QPushButton *defaultButton);
