#pragma once

#include <QString>

// Whether the X server named by a DISPLAY value lets this program in. Qt
// aborts on a server that refuses the client (no or a wrong authorisation
// cookie: "sudo", cron with DISPLAY=:0) and waits for ever, deaf to a stop, on
// one that accepts the connection and never answers (a dead "ssh -X" forward).
// The probe connects with libxcb, as Qt will (XAUTHORITY included), in a child
// process that is given up on after a few seconds.
namespace X11Probe {

enum class Answer {
    LetsIn,  // or the probe could not be made: Qt is left to try
    Refuses, // refused, silent, or no X library to connect with
    Stopped, // a stop was asked for (StopRequest) while waiting
};

// Forks: call while the process has no other thread (before the application
// object exists). When the server lets us in, the probe stays connected until
// release(): a server with no other client resets when its last one leaves,
// and Qt's connection must not arrive in the middle of that.
Answer letsUsIn(const QString &display);

// Ends the probe's connection; call once the application object exists.
void release();

} // namespace X11Probe
