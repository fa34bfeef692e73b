#pragma once

#include <QString>

// What a run needs of the window that shows it. The main window implements it;
// tests use plain recorders.
class RunView
{
public:
    virtual ~RunView() = default;

    // The run screen: replaced whole, or added to at its end (caret at the end).
    virtual void setRunScreen(const QString &text) = 0;
    virtual void appendRunScreen(const QString &text) = 0;

    // First panel of the status bar.
    virtual void setStatusText(const QString &text) = 0;

    // Lets the window repaint for a moment while it takes no input.
    virtual void pause() = 0;

    virtual void setProgressMaximum(int maximum) = 0;
    virtual void setProgressValue(int value) = 0;
    virtual void setProgressVisible(bool visible) = 0;

    // The hourglass pointer while a step works.
    virtual void setBusy(bool busy) = 0;

    // The Execute button and menu item.
    virtual void setExecuteEnabled(bool enabled) = 0;

    // Brings the window up (the archiver does it when a new file starts).
    virtual void showWindow() = 0;
};
