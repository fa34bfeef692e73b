#pragma once

// A stop asked of the whole process from outside (SIGTERM, SIGINT, SIGHUP: a
// scheduler's stop, Ctrl+C, a closed terminal). Long work polls pending() at
// points where it can stop cleanly; the event loop can watch readFd().
namespace StopRequest {

// Catches the stop signals and ignores SIGPIPE, so that a closed pipe on
// standard output never ends a run. Safe to call more than once.
void install();

// True once a stop signal arrived (or request() was called). Lock-free, so it
// is safe to poll from any thread.
bool pending();

// The signal that asked for the stop, 0 when none did (or request() did).
int signalNumber();

// Asks for a stop as a signal would; for tests and for the program itself.
void request();

// Clears a pending stop; for tests.
void reset();

// A descriptor that becomes readable when a stop is asked for (-1 before
// install()). Reading it is the watcher's business.
int readFd();

} // namespace StopRequest
