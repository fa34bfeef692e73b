#pragma once

#include <QRect>
#include <QSize>

// Window layouts are drawn in twips; at 96 dpi a pixel is 15 twips.
namespace Twips {
constexpr int kPerPixel = 15;
constexpr int x(int twips)
{
    return (twips + kPerPixel / 2) / kPerPixel;
}
constexpr int y(int twips)
{
    return x(twips);
}
inline QSize size(int w, int h)
{
    return {x(w), y(h)};
}
inline QRect rect(int left, int top, int w, int h)
{
    return {x(left), y(top), x(w), y(h)};
}
} // namespace Twips
