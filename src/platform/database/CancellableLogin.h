#pragma once

#include <functional>

// Runs `login`, a blocking driver call, on a thread of its own while the
// caller's thread watches `cancelled`. The driver offers no way to cancel a
// login, and waits out the whole login time-out for a server that takes the
// connection and never answers. On a cancel, the sockets opened since the call
// began are shut down, which ends the driver's wait at once with a failure.
// Returns whether a cancel was made; `login` has ended either way.
bool runCancellableLogin(const std::function<void()> &login,
                         const std::function<bool()> &cancelled);
