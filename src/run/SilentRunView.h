#pragma once

#include "RunView.h"

// A run view with no window: for work that only writes its lines (through
// RunLog's echo on standard output).
class SilentRunView : public RunView
{
public:
    void setRunScreen(const QString &) override {}
    void appendRunScreen(const QString &) override {}
    void setStatusText(const QString &) override {}
    void pause() override {}
    void setProgressMaximum(int) override {}
    void setProgressValue(int) override {}
    void setProgressVisible(bool) override {}
    void setBusy(bool) override {}
    void setExecuteEnabled(bool) override {}
    void showWindow() override {}
};
