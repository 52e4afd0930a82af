/*
 * Turns text in a font into closed outlines in millimetres with y up. Text is split into lines,
 * font() works out the scale, shape() places glyphs through Qt, and curves() turns their painter
 * paths into path curves; a second pass over the lines applies alignment and baselines. outlines()
 * does this afresh, while the cached letterPaths() keeps fonts, glyph outlines and placed letters
 * in a store. importedText() builds on the uncached route. Reading fonts needs a QGuiApplication;
 * without one, shaping gives no glyphs.
 */
#include "QuarnUI/text/TextGeometry.h"

#include "QuarnCore/Import/ImportedText.h"
#include "QuarnUI/look/ShapeableText.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include <QFontDatabase>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QRawFont>
#include <QTextLayout>

namespace quarn {

namespace textAlignment {

std::string_view rawValue(TextAlignment alignment) {
    switch (alignment) {
    case TextAlignment::left: return "left";
    case TextAlignment::center: return "center";
    case TextAlignment::right: return "right";
    }
    return "left";
}

std::optional<TextAlignment> fromRawValue(std::string_view text) {
    for (TextAlignment a : {TextAlignment::left, TextAlignment::center, TextAlignment::right})
        if (rawValue(a) == text) return a;
    return std::nullopt;
}

TextAlignment read(std::string_view text) { return fromRawValue(text).value_or(TextAlignment::left); }

} // namespace textAlignment

namespace curvePosition {

std::string_view rawValue(CurvePosition position) {
    switch (position) {
    case CurvePosition::above: return "above";
    case CurvePosition::on: return "on";
    case CurvePosition::below: return "below";
    }
    return "above";
}

std::optional<CurvePosition> fromRawValue(std::string_view text) {
    for (CurvePosition p : {CurvePosition::above, CurvePosition::on, CurvePosition::below})
        if (rawValue(p) == text) return p;
    return std::nullopt;
}

CurvePosition read(const std::optional<std::string>& text) {
    if (!text) return CurvePosition::above;
    return fromRawValue(*text).value_or(CurvePosition::above);
}

// The offset shifts the baseline from the curve. With capitals 10 high: above gives 0, so letters
// stand on the curve; on gives −5, so it runs through their middle; below gives −10, so their tops
// touch it.
double baselineOffset(CurvePosition position, double capHeight) {
    switch (position) {
    case CurvePosition::above: return 0;
    case CurvePosition::on: return -0.5 * capHeight;
    case CurvePosition::below: return -capHeight;
    }
    return 0;
}

} // namespace curvePosition

namespace TextGeometry {

namespace {

// A plain QCoreApplication has no font database, so the cast fails and callers return before
// reading font data.
bool fontsReadable() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

// Glyph outlines come out of Qt in pixels with y down; ours are mm with y up.
QPainterPath toDesignUnits(const QPainterPath& path, double scale) {
    // The negative second factor flips y: at scale 0.1 the point (10, −20) becomes (1, 2).
    QTransform t(scale, 0, 0, -scale, 0, 0);
    return t.map(path);
}

bool isLineBreak(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

} // namespace

// Sizes a font by the height of its capitals. If they measure 700 pixels at the layout size and 7
// mm is wanted, the scale is 0.01, and ascent, descent and leading are brought to mm with it.
// Without a GUI application the scale and metrics keep their defaults.
Font font(const std::string& family, bool bold, bool italic, double capHeight) {
    Font out;
    out.font = QFont(QString::fromStdString(family));
    out.font.setPixelSize(Font::layoutPixelSize);
    out.font.setBold(bold);
    out.font.setItalic(italic);
    // Unhinted outlines scale linearly, so laying out at one size serves every size.
    out.font.setHintingPreference(QFont::PreferNoHinting);
    out.font.setKerning(true);
    if (!fontsReadable()) return out;
    const QRawFont raw = QRawFont::fromFont(out.font);
    const double capH = raw.isValid() ? raw.capHeight() : 0;
    // The lower bound of 1 prevents a division by zero for a font that is invalid or states no
    // capital height.
    out.scale = capHeight / std::max(capH, 1.0);
    out.ascent = raw.ascent() * out.scale;
    out.descent = raw.descent() * out.scale;
    out.leading = raw.leading() * out.scale;
    return out;
}

namespace {

// A glyph as shaped, before its outline is read.
struct Shaped {
    std::size_t run = 0; // into ShapedLine::fonts
    quint32 index = 0;
    double x = 0;
    double advance = 0;
};

struct ShapedLine {
    std::vector<QRawFont> fonts; // a run's font, fallbacks included
    std::vector<Shaped> glyphs;  // sorted by x
    double width = 0;
};

// Advances are read only when `advances` asks: laying letters out needs
// their places alone.
ShapedLine shape(const std::string& text, const Font& font, bool advances = true) {
    ShapedLine out;
    if (text.empty() || !fontsReadable()) return out;
    // Imported texts are outside text: no character past what shapes in a moment.
    QTextLayout layout(shapeable(text), font.font);
    QTextOption option;
    // Design metrics keep advances unrounded, in step with the unhinted outlines; rounded ones
    // would add up to uneven spacing at other scales.
    option.setUseDesignMetrics(true);
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    // Without it endLayout drops the glyphs the line was shaped into, and
    // glyphRuns shapes the whole line a second time.
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid()) {
        layout.endLayout();
        return out;
    }
    // A line holds no text until it is given a width or a column count. The count is taken from
    // the layout's own text, in UTF-16 units, since shapeable() may have shortened the string.
    line.setNumColumns(static_cast<int>(layout.text().size()));
    layout.endLayout();
    out.width = line.horizontalAdvance() * font.scale;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        const QVector<quint32> indexes = run.glyphIndexes();
        if (indexes.isEmpty()) continue;
        const QRawFont raw = run.rawFont();
        const QVector<QPointF> positions = run.positions();
        const QVector<QPointF> widths =
            advances ? raw.advancesForGlyphIndexes(indexes, QRawFont::UseDesignMetrics) : QVector<QPointF>{};
        out.fonts.push_back(raw);
        for (qsizetype i = 0; i < indexes.size(); ++i)
            out.glyphs.push_back({out.fonts.size() - 1, indexes[i], positions[i].x() * font.scale,
                                  (i < widths.size() ? widths[i].x() : 0) * font.scale});
    }
    // Runs needn't arrive from left to right. The sort is stable so that glyphs at the same x,
    // such as a mark on its letter, keep the shaped order; a glyph carries its run number, so the
    // fonts stay matched.
    std::stable_sort(out.glyphs.begin(), out.glyphs.end(), [](const Shaped& a, const Shaped& b) { return a.x < b.x; });
    return out;
}

// Nothing is returned for a glyph without an outline, such as a space; glyphs() still keeps its
// place and advance.
std::optional<QPainterPath> glyphOutline(const QRawFont& raw, quint32 index, double scale) {
    const QPainterPath path = raw.pathForGlyph(index);
    if (path.isEmpty()) return std::nullopt;
    return toDesignUnits(path, scale);
}

} // namespace

Line glyphs(const std::string& text, const Font& font) {
    const ShapedLine shaped = shape(text, font);
    Line out;
    out.width = shaped.width;
    out.glyphs.reserve(shaped.glyphs.size());
    for (const Shaped& s : shaped.glyphs)
        out.glyphs.push_back({glyphOutline(shaped.fonts[s.run], s.index, font.scale), s.x, s.advance});
    return out;
}

std::vector<PathCurve> curves(const QPainterPath& path, Vec2 offset) {
    std::vector<PathCurve> out;
    std::optional<PathCurve> current;
    // Ends the contour under way. One that stops more than 1e-9 from its start gets a closing
    // line, and a move with nothing drawn after it is dropped.
    auto finish = [&] {
        if (current && !current->segments.empty()) {
            if (current->end().distance(current->start) > 1e-9)
                current->segments.push_back(PathSegment::line(current->start));
            out.push_back(std::move(*current));
        }
        current.reset();
    };
    auto at = [&](int i) {
        const QPainterPath::Element& e = path.elementAt(i);
        return Vec2(e.x + offset.x, e.y + offset.y);
    };
    const int n = path.elementCount();
    for (int i = 0; i < n; ++i) {
        const QPainterPath::Element& e = path.elementAt(i);
        switch (e.type) {
        case QPainterPath::MoveToElement:
            finish();
            current = PathCurve(at(i), {});
            break;
        case QPainterPath::LineToElement:
            if (current) current->segments.push_back(PathSegment::line(at(i)));
            break;
        case QPainterPath::CurveToElement:
            // A cubic takes three elements: this one is the first control point, the next two are
            // the second control point and the end. i skips those two, so the data case isn't met
            // in a well-formed path.
            if (i + 2 < n && current) current->segments.push_back(PathSegment::cubic(at(i), at(i + 1), at(i + 2)));
            i += 2;
            break;
        case QPainterPath::CurveToDataElement: break;
        }
    }
    finish();
    return out;
}

// The result has at least one line, and a break at the end adds an empty one: "a" with a break
// after it gives "a" and "". importedText() relies on this when it subtracts 1 from the count.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines(1);
    // ASCII is its own scalars: every copy's text is split without a trip through QString.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (isLineBreak(static_cast<char32_t>(c))) {
                lines.emplace_back();
                if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
                continue;
            }
            lines.back() += c;
        }
        return lines;
    }
    const QString q = QString::fromStdString(text);
    QString currentLine;
    const QList<uint> scalars = q.toUcs4();
    for (qsizetype i = 0; i < scalars.size(); ++i) {
        const char32_t c = scalars[i];
        if (isLineBreak(c)) {
            lines.back() = currentLine.toStdString();
            currentLine.clear();
            lines.emplace_back();
            // A carriage return and line feed are one break.
            if (c == 0x0D && i + 1 < scalars.size() && scalars[i + 1] == 0x0A) ++i;
            continue;
        }
        currentLine.append(QString::fromUcs4(&c, 1));
    }
    lines.back() = currentLine.toStdString();
    return lines;
}

std::vector<PathCurve> outlines(const std::string& text, const std::string& family, bool bold, bool italic,
                                double capHeight, TextAlignment alignment, Vec2 origin) {
    std::vector<PathCurve> out;
    if (text.empty()) return out;
    const Font f = font(family, bold, italic, capHeight);
    std::vector<Line> lines;
    double maxWidth = 0;
    for (const std::string& s : splitLines(text)) {
        lines.push_back(glyphs(s, f));
        maxWidth = std::max(maxWidth, lines.back().width);
    }
    const double lineHeight = f.lineHeight();
    // Alignment needs the widest line, hence a second pass. With widths 30 and 20, the shorter
    // line moves by 5 when centred and by 10 when aligned right.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        if (line.glyphs.empty()) continue;
        const double shift = alignment == TextAlignment::center ? (maxWidth - line.width) / 2
                             : alignment == TextAlignment::right ? maxWidth - line.width
                                                                 : 0;
        const double baseline = origin.y - static_cast<double>(i) * lineHeight;
        for (const Glyph& g : line.glyphs) {
            if (!g.path) continue;
            std::vector<PathCurve> c = curves(*g.path, {origin.x + shift + g.x, baseline});
            out.insert(out.end(), std::make_move_iterator(c.begin()), std::make_move_iterator(c.end()));
        }
    }
    return out;
}

std::vector<VectorPath> letterPaths(const std::vector<PathCurve>& curves, const std::optional<Uuid>& group) {
    std::vector<VectorPath> out;
    for (const PathCurve& c : curves) {
        VectorPath p = VectorPath(Uuid::random(), c, true, group).cleaned(1e-6);
        if (p.points().size() >= 3) out.push_back(std::move(p));
    }
    return out;
}

// Three layers build on each other: fonts by request, outlines by actual face and scale, and
// letters by outline and position. Letters are keyed by an outline's address, so the layers have
// to be emptied together.
struct LetterCache::Store {
    struct FontKey {
        std::string family;
        bool bold = false;
        bool italic = false;
        // Comparing bits gives an exact order even for NaN, which as a double would break the
        // map's ordering.
        std::uint64_t capHeight = 0; // the bits
        auto operator<=>(const FontKey&) const = default;
    };
    // A glyph's outline in mm, kept where it is made: its address names it.
    struct Outline {
        std::optional<QPainterPath> path;
    };
    // A shaped run's font at one scale, with the outlines of its glyphs.
    struct RunFont {
        std::unordered_map<quint32, Outline> outlines;
    };
    struct Place {
        const Outline* outline = nullptr;
        std::uint64_t x = 0; // the bits of the glyph's offset
        std::uint64_t y = 0;
        bool operator==(const Place&) const = default;
    };
    struct PlaceHash {
        std::size_t operator()(const Place& p) const {
            std::size_t h = std::hash<const void*>{}(p.outline);
            h ^= std::hash<std::uint64_t>{}(p.x) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
            h ^= std::hash<std::uint64_t>{}(p.y) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
            return h;
        }
    };

    std::map<FontKey, Font> fonts;
    // Neither this map nor the unordered_map of outlines moves its elements when it grows.
    // Recent::font, the run pointers in letterPaths() and the outline addresses in Place depend on
    // that.
    std::map<std::string, RunFont> runFonts;
    // A glyph's cleaned letter paths at one place, without ids or group.
    std::unordered_map<Place, std::vector<VectorPath>, PlaceHash> letters;

    // The faces last asked for: a raw font of the same engine reads the same
    // key, and holding the font keeps its engine from being another's.
    struct Recent {
        QRawFont raw;
        std::uint64_t scale = 0;
        RunFont* font = nullptr;
    };
    std::vector<Recent> recent;

    // Looks through the last few faces before building the text key. On a miss, the entry added
    // first makes way once there are four; the RunFont it pointed at stays in runFonts.
    RunFont& runFont(const QRawFont& raw, double scale) {
        const std::uint64_t scaleBits = std::bit_cast<std::uint64_t>(scale);
        for (const Recent& r : recent)
            if (r.scale == scaleBits && r.raw == raw) return *r.font;
        RunFont& font = keyedRunFont(raw, scale);
        if (recent.size() == 4) recent.erase(recent.begin());
        recent.push_back({raw, scaleBits, &font});
        return font;
    }

    RunFont& keyedRunFont(const QRawFont& raw, double scale) {
        // Everything the outline depends on: the face, its size and our scale.
        std::string key = raw.familyName().toStdString();
        // The zero byte keeps family and style apart: without it, "A" with "BC" and "AB" with "C"
        // would share a key.
        key += '\0';
        key += raw.styleName().toStdString();
        key += '\0';
        key += std::to_string(raw.weight()) + ' ' + std::to_string(static_cast<int>(raw.style())) + ' ';
        key += std::to_string(std::bit_cast<std::uint64_t>(raw.pixelSize())) + ' ';
        key += std::to_string(std::bit_cast<std::uint64_t>(scale));
        return runFonts[key];
    }
};

LetterCache::LetterCache() : store_(std::make_unique<Store>()) {}
LetterCache::~LetterCache() = default;

std::size_t LetterCache::size() const { return store_->letters.size(); }

void LetterCache::clear() {
    // Place keys and recent entries point into runFonts, so none of these may survive it; a
    // leftover would refer to destroyed outlines.
    store_->letters.clear();
    store_->recent.clear();
    store_->runFonts.clear();
    store_->fonts.clear();
}

std::vector<VectorPath> letterPaths(const std::string& text, const std::string& family, bool bold, bool italic,
                                    double capHeight, TextAlignment alignment, Vec2 origin,
                                    const std::optional<Uuid>& group, LetterCache& cache) {
    std::vector<VectorPath> out;
    if (text.empty() || !fontsReadable()) return out;
    // Checked just here, before references into the store are taken; clearing further down would
    // leave f and runs dangling. One call can therefore take the cache past its limit.
    if (cache.size() >= cache.limit) cache.clear();
    LetterCache::Store& store = cache.store();
    using Store = LetterCache::Store;
    const Store::FontKey fontKey{family, bold, italic, std::bit_cast<std::uint64_t>(capHeight)};
    auto known = store.fonts.find(fontKey);
    if (known == store.fonts.end()) known = store.fonts.emplace(fontKey, font(family, bold, italic, capHeight)).first;
    const Font& f = known->second;
    std::vector<ShapedLine> lines;
    double maxWidth = 0;
    for (const std::string& s : splitLines(text)) {
        lines.push_back(shape(s, f, false));
        maxWidth = std::max(maxWidth, lines.back().width);
    }
    const double lineHeight = f.lineHeight();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const ShapedLine& line = lines[i];
        if (line.glyphs.empty()) continue;
        const double shift = alignment == TextAlignment::center ? (maxWidth - line.width) / 2
                             : alignment == TextAlignment::right ? maxWidth - line.width
                                                                 : 0;
        const double baseline = origin.y - static_cast<double>(i) * lineHeight;
        std::vector<Store::RunFont*> runs;
        runs.reserve(line.fonts.size());
        for (const QRawFont& raw : line.fonts) runs.push_back(&store.runFont(raw, f.scale));
        for (const Shaped& g : line.glyphs) {
            // One lookup finds or adds the glyph. A glyph without an outline is stored too, so it
            // isn't read from the font again.
            auto [entry, fresh] = runs[g.run]->outlines.try_emplace(g.index);
            if (fresh) entry->second.path = glyphOutline(line.fonts[g.run], g.index, f.scale);
            const Store::Outline& outline = entry->second;
            if (!outline.path) continue;
            const Vec2 offset{origin.x + shift + g.x, baseline};
            const Store::Place place{&outline, std::bit_cast<std::uint64_t>(offset.x),
                                     std::bit_cast<std::uint64_t>(offset.y)};
            auto [letter, made] = store.letters.try_emplace(place);
            if (made) {
                ++cache.misses;
                letter->second = letterPaths(curves(*outline.path, offset), std::nullopt);
            } else {
                ++cache.hits;
            }
            // Taken by value: the stored letter stays as it is, and the copy gets its own id and
            // the caller's group. Handing out the stored ids would give repeated letters the same
            // identity.
            for (VectorPath p : letter->second) {
                p.id = Uuid::random();
                p.groupID = group;
                out.push_back(std::move(p));
            }
        }
    }
    return out;
}

Imported importedText(const std::vector<ImportedText>& texts) {
    Imported out;
    if (texts.empty()) return out;
    std::vector<std::string> available;
    if (fontsReadable())
        for (const QString& family : QFontDatabase::families()) available.push_back(family.toStdString());
    for (const ImportedText& t : texts) {
        if (!std::isfinite(t.capHeight) || t.capHeight <= 0) continue;
        const std::string family = ImportedText::resolveFamily(t.family, available).value_or("Helvetica");
        const TextAlignment alignment = textAlignment::read(t.alignment);
        const Font f = font(family, t.bold, t.italic, t.capHeight);
        const std::vector<std::string> lines = splitLines(t.text);
        double maxWidth = 0;
        for (const std::string& line : lines) maxWidth = std::max(maxWidth, glyphs(line, f).width);
        // outlines() starts a block at its left edge, but the anchor may be its middle or right
        // end. For a width of 40, g is −20 or −40.
        const double g = alignment == TextAlignment::center ? -maxWidth / 2
                         : alignment == TextAlignment::right ? -maxWidth
                                                             : 0;
        const double spread = f.lineHeight() * static_cast<double>(lines.size() - 1);
        // v is the first baseline's height over the anchor. Take three lines, line height 12 and
        // cap height 10, so spread is 24: by default the last baseline is on the anchor; top gives
        // −10, with the capitals' tops on it; middle gives 7, so the capitals reach 17 above and
        // the last baseline lies 17 below. Bottom adds the descent to lift descenders above it.
        double v = spread;
        if (t.vertical == "top")
            v = -t.capHeight;
        else if (t.vertical == "middle")
            v = (spread - t.capHeight) / 2;
        else if (t.vertical == "bottom")
            v = spread + f.descent;
        const Transform2D& m = t.placement;
        const Vec2 origin{m.a * g + m.c * v + m.tx, m.b * g + m.d * v + m.ty};
        std::vector<PathCurve> curves = outlines(t.text, family, t.bold, t.italic, t.capHeight, alignment, origin);
        if (std::abs(m.a - 1) > 1e-12 || std::abs(m.b) > 1e-12 || std::abs(m.c) > 1e-12 || std::abs(m.d - 1) > 1e-12) {
            // The placement's translation is already in origin, so just a, b, c and d are used,
            // between moves to and from that point. Adding tx and ty again would shift the block
            // twice.
            const Transform2D about = Transform2D::translation(origin.x, origin.y)
                                          .concatenating(Transform2D(m.a, m.b, m.c, m.d, 0, 0))
                                          .concatenating(Transform2D::translation(-origin.x, -origin.y));
            for (PathCurve& c : curves) c = c.transformed(about);
        }
        const Uuid id = Uuid::random();
        std::vector<VectorPath> paths = letterPaths(curves, id);
        // Text that leaves no outlines, such as spaces, gets no block either, so a block in the
        // result has paths in its group.
        if (paths.empty()) continue;
        for (VectorPath& p : paths) {
            p.layerID = t.layerID;
            out.paths.push_back(std::move(p));
        }
        TextBlock block;
        block.id = id;
        block.text = t.text;
        block.family = family;
        block.bold = t.bold;
        block.italic = t.italic;
        block.capHeight = t.capHeight;
        block.alignment = std::string(textAlignment::rawValue(alignment));
        block.origin = origin;
        out.blocks.push_back(std::move(block));
    }
    return out;
}

Oriented orient(const PathSampler& curve, double anchorArc, bool reverse) {
    const Vec2 t = curve.tangentAt(anchorArc);
    const bool rightToLeft = t.x < -1e-9;
    // The two flags cancel out: a curve running left at the anchor is turned round so that text
    // reads left to right, and reverse asks for the opposite. Turned round, arc 30 on a length of
    // 100 becomes 70.
    if (rightToLeft != reverse) return {curve.reversed(), curve.length() - curve.normalized(anchorArc)};
    return {curve, anchorArc};
}

} // namespace TextGeometry

} // namespace quarn
