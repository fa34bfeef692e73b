#include "MostraAjuda.h"

#include <QDir>
#include <QWidget>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include "HelpWindow.h"
#endif

namespace {
QString &helpFileSetting()
{
    static QString path;
    return path;
}

#ifdef Q_OS_WIN
using HtmlHelpEntry = HWND(WINAPI *)(HWND, LPCSTR, UINT, DWORD_PTR);
constexpr UINT kHelpContext = 15; // HH_HELP_CONTEXT

// hhctrl.ocx is loaded on first use and stays loaded: the help windows it
// opens live on after the call.
HtmlHelpEntry htmlHelp()
{
    static const HtmlHelpEntry entry = []() -> HtmlHelpEntry {
        HMODULE module = LoadLibraryW(L"hhctrl.ocx");
        if (!module)
            return nullptr;
        return reinterpret_cast<HtmlHelpEntry>(
            reinterpret_cast<void (*)()>(GetProcAddress(module, "HtmlHelpA")));
    }();
    return entry;
}
#endif
} // namespace

void setApplicationHelpFile(const QString &path)
{
    helpFileSetting() = path;
}

QString applicationHelpFile()
{
    return helpFileSetting();
}

void MostraAjuda(QWidget *owner, int topic, QString &path)
{
    if (path.isEmpty())
        path = applicationHelpFile();
        // Whatever goes wrong (no file, no such topic) is not reported.
#ifdef Q_OS_WIN
    if (const HtmlHelpEntry entry = htmlHelp()) {
        const HWND window = owner ? reinterpret_cast<HWND>(owner->window()->winId()) : nullptr;
        entry(window, QDir::toNativeSeparators(path).toLocal8Bit().constData(), kHelpContext,
              DWORD_PTR(DWORD(topic)));
    }
#else
    HelpWindow::showTopic(owner, path, topic);
#endif
}
