#pragma once

#include <cstdint>
#include <vector>

#include <QImage>

#include "QuarnCore/Tracing/GrayImage.h"

namespace quarn {

// The byte a grey value draws as: 0 black, 1 white; above 1 is white, below
// 0 and NaN are black.
std::uint8_t grayByte(float value);

// A grey picture as a bitmap to draw: opaque, or, with a mask holding one flag
// per pixel, transparent where the flag is clear. A mask of any other length
// is ignored. A null image when the bitmap can't be made.
QImage grayBitmap(const GrayImage& image, const std::vector<std::uint8_t>* mask = nullptr);

} // namespace quarn
