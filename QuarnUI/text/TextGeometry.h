#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <string_view>
#include <vector>

#include <QFont>
#include <QRawFont>
#include <QPainterPath>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Geometry/PathCurve.h"
#include "QuarnCore/Project/TextBlock.h"
#include "QuarnCore/Project/VectorPath.h"

namespace quarn {

struct ImportedText;

enum class TextAlignment { left, center, right };
enum class CurvePosition { above, on, below };

namespace textAlignment {
std::string_view rawValue(TextAlignment alignment);
std::optional<TextAlignment> fromRawValue(std::string_view text);
// Missing or unknown strings read as left.
TextAlignment read(std::string_view text);
} // namespace textAlignment

namespace curvePosition {
std::string_view rawValue(CurvePosition position);
std::optional<CurvePosition> fromRawValue(std::string_view text);
// Missing or unknown strings read as above.
CurvePosition read(const std::optional<std::string>& text);
// Offset of the baseline along the left-hand normal of the reading direction, mm.
double baselineOffset(CurvePosition position, double capHeight);
} // namespace curvePosition

// Where words become closed outlines, in millimetres with y up. Fonts come
// from the installed families through Qt's font matching; without a
// QGuiApplication no font can be read and every text lays out empty.
namespace TextGeometry {

// A laid-out glyph: outline in mm (baseline y = 0, pen origin x = 0, y up),
// pen position along the line and advance, both mm.
struct Glyph {
    std::optional<QPainterPath> path;
    double x = 0;
    double advance = 0;
};

struct Line {
    std::vector<Glyph> glyphs; // sorted by x
    double width = 0;          // mm
};

// A font whose capitals are `capHeight` mm tall: the font is laid out at
// `layoutPixelSize` and every length is multiplied by `scale`.
struct Font {
    static constexpr int layoutPixelSize = 100;
    QFont font;
    double scale = 1;
    double ascent = 0;  // mm
    double descent = 0; // mm
    double leading = 0; // mm
    double lineHeight() const { return 1.05 * (ascent + descent + leading); }
};

Font font(const std::string& family, bool bold, bool italic, double capHeight);
Line glyphs(const std::string& text, const Font& font);
// Closed contours of an outline, shifted; lines and cubics only.
std::vector<PathCurve> curves(const QPainterPath& path, Vec2 offset);
// Straight text, one line per line break, capitals `capHeight` mm tall.
std::vector<PathCurve> outlines(const std::string& text, const std::string& family, bool bold, bool italic,
                                double capHeight, TextAlignment alignment, Vec2 origin);
// One closed path per contour with a fresh id, cleaned; degenerate ones dropped.
std::vector<VectorPath> letterPaths(const std::vector<PathCurve>& curves, const std::optional<Uuid>& group);

// Letters laid out before, for many texts that share them (an array's
// copies): fonts by their settings, glyph outlines by font and glyph, and a
// glyph's cleaned letter paths by its outline and its exact place, so a
// letter standing at the same spot in two texts is flattened once. Texts that
// differ still shape on their own, and a letter anywhere else is laid out
// anew. At `limit` letters kept it starts again.
class LetterCache {
public:
    static constexpr std::size_t defaultLimit = 8192;
    std::size_t limit = defaultLimit;
    std::size_t hits = 0;
    std::size_t misses = 0;

    LetterCache();
    ~LetterCache();
    LetterCache(const LetterCache&) = delete;
    LetterCache& operator=(const LetterCache&) = delete;

    std::size_t size() const;
    void clear();

    struct Store;
    Store& store() { return *store_; }

private:
    std::unique_ptr<Store> store_;
};

// letterPaths(outlines(...), group), the same to the bit, with what `cache` holds.
std::vector<VectorPath> letterPaths(const std::string& text, const std::string& family, bool bold, bool italic,
                                    double capHeight, TextAlignment alignment, Vec2 origin,
                                    const std::optional<Uuid>& group, LetterCache& cache);

struct Oriented {
    PathSampler curve;
    double anchorArc = 0;
};
// The direction that reads left to right at the anchor, or the other one when reversed.
Oriented orient(const PathSampler& curve, double anchorArc, bool reverse);

struct Imported {
    std::vector<VectorPath> paths;
    std::vector<TextBlock> blocks;
};
// Texts of an imported drawing as letter paths and the text blocks that keep them.
Imported importedText(const std::vector<ImportedText>& texts);

// Lines split at every newline character (empty lines kept).
std::vector<std::string> splitLines(const std::string& text);

} // namespace TextGeometry

} // namespace quarn
