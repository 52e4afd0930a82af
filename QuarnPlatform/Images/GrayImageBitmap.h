#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QImage>

#include "QuarnCore/Tracing/GrayImage.h"

namespace quarn {

// Grey pictures as Qt bitmaps for drawing: plain 8-bit grey, or with a mask
// whose clear pixels are fully transparent. A null image when Qt cannot make one.
namespace GrayImageBitmap {

// The nearest byte of min(v, 1) × 255; 0 for negative values and NaN.
std::uint8_t pixelByte(float v);
QImage plain(const GrayImage& image);
// The masked form when the mask has one flag per pixel, else the plain form.
QImage masked(const GrayImage& image, const std::optional<std::vector<bool>>& mask);

} // namespace GrayImageBitmap

} // namespace quarn
