#pragma once

#include <QPixmap>

// The small help sign (a question mark in a blue disc), drawn here so that it
// looks the same under every style and platform.
QPixmap helpGlyph(int size);
