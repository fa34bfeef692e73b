#pragma once

#include <QtGlobal>

// The pseudo-random generator of the runtime that scrambled passwords were
// written with: a 24-bit linear congruential generator, reproduced bit for bit
// so that existing scrambled passwords read back. There is one per process;
// tests may look at its state and put it back.
class RuntimeRandom
{
public:
    static constexpr quint32 kFreshState = 0x50000;

    static RuntimeRandom &instance();

    // The next number, in [0, 1).
    float next();
    // A negative argument restarts the sequence from a state fixed by the
    // argument alone; zero (or -0.0) gives the current number again without
    // stepping; a positive one is the same as no argument.
    float next(float x);
    // Mixes the high half of the double's bits into the middle of the state.
    void randomize(double x);

    quint32 state() const { return m_state; }
    void setState(quint32 state) { m_state = state & kMask; }
    void reset() { m_state = kFreshState; }

private:
    static constexpr quint32 kMask = 0xFFFFFF;

    RuntimeRandom() = default;
    float current() const;

    quint32 m_state = kFreshState;
};

// The runtime's own entry points, on the process's generator.
float rtcRandomNext();
float rtcRandomNext(float x);
void rtcRandomize(double x);
