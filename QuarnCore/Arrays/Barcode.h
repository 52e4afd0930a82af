#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QuarnCore/Project/BarcodeBlock.h"
#include "QuarnCore/Geometry/Rect2.h"

namespace quarn {

class VectorPath;

// An encoded symbol: row by row from the top, true = dark. Linear codes have one row.
struct BarcodeSymbol {
    int columns = 0;
    int rows = 0;
    std::vector<bool> modules;

    // Passes on the encoders' errors unchanged.
    static BarcodeSymbol encode(BarcodeKind kind, std::string_view content, QRErrorCorrection ecc);
    bool module(int x, int y) const { return modules[static_cast<std::size_t>(y) * columns + x]; }

    bool operator==(const BarcodeSymbol&) const = default;
};

// Lays a symbol out in millimetres as one rectangle per run of drawn cells.
namespace Barcode {

// Width and height, quiet zone included.
std::pair<double, double> size(const BarcodeSymbol& symbol, const BarcodeSettings& settings);
double moduleSize(double forWidth, const BarcodeSymbol& symbol, const BarcodeSettings& settings);
std::vector<Rect2> rectangles(const BarcodeSymbol& symbol, const BarcodeSettings& settings, Vec2 center);
// One closed path per rectangle, fresh ids, all in the group.
std::vector<VectorPath> paths(const BarcodeSymbol& symbol, const BarcodeSettings& settings, Vec2 center,
                              const Uuid& group);
std::string humanReadableText(BarcodeKind kind, std::string_view content);

} // namespace Barcode

} // namespace quarn

template <> struct std::hash<quarn::BarcodeSymbol> {
    std::size_t operator()(const quarn::BarcodeSymbol& s) const noexcept;
};
