/*
 * Keeps the process's single generator as a function-local static, and routes the runtime entry
 * points to it. Its whole state is 24 bits.
 */
#include "RuntimeRandom.h"

#include <bit>
#include <cstdint>

RuntimeRandom &RuntimeRandom::instance()
{
    static RuntimeRandom generator;
    return generator;
}

// For example, a state of 0x800000 gives 8388608 / 16777216 = 0.5.
float RuntimeRandom::current() const
{
    // 24 bits fit a float's mantissa: the division is exact.
    return static_cast<float>(m_state) / 16777216.0f;
}

float RuntimeRandom::next()
{
    m_state = (m_state * 0x43FD43FDu + 0xC39EC3u) & kMask;
    return current();
}

float RuntimeRandom::next(float x)
{
    if (x == 0.0f) // also -0.0
        return current();
    if (x < 0.0f) {
        // For example, -1.0f has the bits 0xBF800000. Adding 0xBF gives 0xBF8000BF, and the mask
        // leaves the state 0x8000BF before next() steps it.
        const quint32 bits = std::bit_cast<std::uint32_t>(x);
        m_state = (bits + (bits >> 24)) & kMask;
    }
    return next();
}

void RuntimeRandom::randomize(double x)
{
    const quint32 high = static_cast<quint32>(std::bit_cast<std::uint64_t>(x) >> 32);
    const quint32 mixed = ((high & 0xFFFFu) ^ (high >> 16)) << 8;
    // Only the middle 16 bits change. The low and high bytes of the current state are kept.
    m_state = (m_state & 0xFF0000FFu) | (mixed & 0x00FFFF00u);
}

float rtcRandomNext()
{
    return RuntimeRandom::instance().next();
}

float rtcRandomNext(float x)
{
    return RuntimeRandom::instance().next(x);
}

void rtcRandomize(double x)
{
    RuntimeRandom::instance().randomize(x);
}
