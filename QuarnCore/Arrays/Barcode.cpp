/*
 * Encodes text as a grid of modules and turns that grid into rectangles or closed paths around a
 * centre point. The encode function picks the encoder; the layout functions then take the symbol
 * together with its settings. The kind in the settings must match the kind the symbol was encoded
 * with, because the bar height rule and the quiet zone are read from the settings. Paths are built
 * from rectangles, and rectangles from size, so they share one set of outer bounds.
 */
#include "QuarnCore/Arrays/Barcode.h"

#include "QuarnCore/Project/BarcodeBlock.h"
#include "QuarnCore/Arrays/LinearBarcodes.h"
#include "QuarnCore/Arrays/QRCode.h"
#include "QuarnCore/Foundation/Hasher.h"
#include "QuarnCore/Project/VectorPath.h"

namespace quarn {

BarcodeSymbol BarcodeSymbol::encode(BarcodeKind kind, std::string_view content, QRErrorCorrection ecc) {
    switch (kind) {
    case BarcodeKind::qr: {
        QRCode q = QRCode::encode(content, ecc);
        return {q.size(), q.size(), q.modules()};
    }
    case BarcodeKind::code128: {
        std::vector<bool> m = Code128::modules(content);
        // Braced initialisers run left to right, so the size is read before the vector is moved
        // out.
        return {static_cast<int>(m.size()), 1, std::move(m)};
    }
    case BarcodeKind::code39: {
        std::vector<bool> m = Code39::modules(content);
        return {static_cast<int>(m.size()), 1, std::move(m)};
    }
    }
    return {};
}

namespace Barcode {

namespace {
int quiet(const BarcodeSettings& s) { return s.quietZone ? barcodeKind::quietModules(s.kind) : 0; }
} // namespace

std::pair<double, double> size(const BarcodeSymbol& symbol, const BarcodeSettings& s) {
    const double m = s.moduleSize;
    const int q = quiet(s);
    const double width = m * (symbol.columns + 2 * q);
    // A linear code takes its bar height as it stands; its quiet zone widens only the sides.
    const double height = barcodeKind::isLinear(s.kind) ? s.barHeight : m * (symbol.rows + 2 * q);
    return {width, height};
}

double moduleSize(double forWidth, const BarcodeSymbol& symbol, const BarcodeSettings& s) {
    // Solves the width formula of size for the module: 21 columns with a quiet zone of 4 count 29,
    // so 58 mm gives 2 mm. A count below 2 divides by 1, which keeps an empty symbol from dividing
    // by zero.
    const int count = symbol.columns + 2 * quiet(s);
    return forWidth / (count < 2 ? 1 : count);
}

std::vector<Rect2> rectangles(const BarcodeSymbol& symbol, const BarcodeSettings& s, Vec2 center) {
    const bool linear = barcodeKind::isLinear(s.kind);
    const double m = s.moduleSize;
    const int q = quiet(s);
    // Only an inverted symbol draws its quiet zone, as a solid border; otherwise those cells stay
    // blank and the origin below moves in by q modules.
    const int p = s.invert ? q : 0;
    const int cells = symbol.columns + 2 * p;
    const int rowCount = linear ? 1 : symbol.rows + 2 * p;
    const auto [w, h] = size(symbol, s);
    const double x0 = center.x - w / 2 + (q - p) * m;
    const double y0 = center.y + h / 2 - (q - p) * m;

    auto drawn = [&](int c, int r) {
        const int x = c - p, y = linear ? 0 : r - p;
        // Cells outside the symbol come up only when p is above 0, so they are the inverted
        // border.
        if (x < 0 || y < 0 || x >= symbol.columns || y >= symbol.rows) return true;
        return symbol.module(x, y) != s.invert;
    };
    std::vector<Rect2> out;
    for (int r = 0; r < rowCount; ++r) {
        const double top = linear ? center.y + h / 2 : y0 - r * m;
        const double bottom = linear ? center.y - h / 2 : y0 - (r + 1) * m;
        for (int c = 0; c < cells;) {
            if (!drawn(c, r)) {
                ++c;
                continue;
            }
            const int c0 = c;
            while (c < cells && drawn(c, r)) ++c;
            // Neighbouring drawn cells merge into one rectangle: drawn, drawn, blank, drawn gives
            // cells 0 to 2 and 3 to 4. Both edges are computed from x0, so rounding does not add
            // up along the row.
            out.emplace_back(x0 + c0 * m, bottom, x0 + c * m, top);
        }
    }
    return out;
}

std::vector<VectorPath> paths(const BarcodeSymbol& symbol, const BarcodeSettings& s, Vec2 center,
                              const Uuid& group) {
    std::vector<VectorPath> out;
    for (const Rect2& r : rectangles(symbol, s, center))
        out.emplace_back(Uuid::random(),
                         std::vector<Vec2>{{r.minX, r.minY}, {r.maxX, r.minY}, {r.maxX, r.maxY}, {r.minX, r.maxY}},
                         true, group);
    return out;
}

std::string humanReadableText(BarcodeKind kind, std::string_view content) {
    return kind == BarcodeKind::code39 ? Code39::upperCased(content) : std::string(content);
}

} // namespace Barcode

} // namespace quarn

std::size_t std::hash<quarn::BarcodeSymbol>::operator()(const quarn::BarcodeSymbol& s) const noexcept {
    quarn::Hasher h;
    h.add(s.columns).add(s.rows).addHashed(s.modules);
    return h.value();
}
