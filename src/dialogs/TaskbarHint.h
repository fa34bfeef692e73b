#pragma once

class QWidget;

// Keeps a modal window out of the task bar. Windows does that for any owned
// window; X11 window managers need the EWMH state _NET_WM_STATE_SKIP_TASKBAR,
// which Qt has no flag for, so it is set each time the window is shown.
void keepOutOfTaskbar(QWidget *window);
