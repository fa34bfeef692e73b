/*
 * Installs an event filter that, on X11, adds _NET_WM_STATE_SKIP_TASKBAR to a window's state each
 * time it is shown. Xcb resolves the few xcb functions it needs once at run time.
 * addSkipTaskbarState interns the two atoms and appends the skip atom to the window's state
 * property. On other platforms the filter does nothing. In every case it lets the event through.
 */
#include "TaskbarHint.h"

#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QWidget>

#if QT_CONFIG(xcb) && __has_include(<xcb/xcb.h>)
#include <QLibrary>
#include <xcb/xcb.h>
// Set only when Qt was built with xcb and its header is present. Without it, the code that speaks
// X11 is left out of the build.
#define COPIAS_X11_HINT 1
#endif

namespace {

#ifdef COPIAS_X11_HINT
// The xcb library is already loaded by Qt's X11 platform plugin; it is asked
// for its functions at run time so that the program does not link it.
struct Xcb
{
    decltype(&::xcb_intern_atom) internAtom = nullptr;
    decltype(&::xcb_intern_atom_reply) internAtomReply = nullptr;
    decltype(&::xcb_change_property) changeProperty = nullptr;
    decltype(&::xcb_flush) flush = nullptr;

    // Version 1 asks for the library's soname with major version 1. A symbol that cannot be
    // resolved stays null, and ok() then reports it.
    Xcb()
    {
        QLibrary library(QStringLiteral("xcb"), 1);
        internAtom = reinterpret_cast<decltype(internAtom)>(library.resolve("xcb_intern_atom"));
        internAtomReply =
            reinterpret_cast<decltype(internAtomReply)>(library.resolve("xcb_intern_atom_reply"));
        changeProperty =
            reinterpret_cast<decltype(changeProperty)>(library.resolve("xcb_change_property"));
        flush = reinterpret_cast<decltype(flush)>(library.resolve("xcb_flush"));
    }
    bool ok() const { return internAtom && internAtomReply && changeProperty && flush; }

    // Passing 0 as only_if_exists makes the server create the atom if it does not exist. A failed
    // request gives a null reply and XCB_ATOM_NONE. free on a null reply does nothing.
    xcb_atom_t atom(xcb_connection_t *connection, const char *name) const
    {
        const xcb_intern_atom_cookie_t cookie =
            internAtom(connection, 0, static_cast<uint16_t>(qstrlen(name)), name);
        xcb_intern_atom_reply_t *reply = internAtomReply(connection, cookie, nullptr);
        xcb_atom_t atom = XCB_ATOM_NONE;
        if (reply)
            atom = reply->atom;
        free(reply);
        return atom;
    }
};

// Before the window is mapped its _NET_WM_STATE is the client's to write; Qt
// merges its own states into what it finds there.
void addSkipTaskbarState(QWidget *window)
{
    // Nothing is done outside X11, for example under Wayland, where there is no X11 connection.
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    // Static, so the functions are looked up only once for the whole process.
    static const Xcb xcb;
    if (!xcb.ok())
        return;
    xcb_connection_t *connection = x11->connection();
    const xcb_atom_t state = xcb.atom(connection, "_NET_WM_STATE");
    const xcb_atom_t skip = xcb.atom(connection, "_NET_WM_STATE_SKIP_TASKBAR");
    if (state == XCB_ATOM_NONE || skip == XCB_ATOM_NONE)
        return;
    // Append mode adds the single 32-bit skip atom after the states already in the list, instead
    // of replacing them.
    xcb.changeProperty(connection, XCB_PROP_MODE_APPEND, static_cast<xcb_window_t>(window->winId()),
                       state, XCB_ATOM_ATOM, 32, 1, &skip);
    xcb.flush(connection);
}
#endif

class TaskbarHint : public QObject
{
public:
    using QObject::QObject;

protected:
    // Returning false lets the Show event reach the window as usual.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
#ifdef COPIAS_X11_HINT
        if (event->type() == QEvent::Show && watched->isWidgetType())
            addSkipTaskbarState(static_cast<QWidget *>(watched));
#else
        Q_UNUSED(watched);
        Q_UNUSED(event);
#endif
        return false;
    }
};

} // namespace

// The filter is a child of the window, so it is deleted with it. Each call installs one more
// filter.
void keepOutOfTaskbar(QWidget *window)
{
    window->installEventFilter(new TaskbarHint(window));
}
