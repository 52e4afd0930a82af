/*
 * Streams an SVG document through expat into a Reader, whose start and end calls keep the
 * transform, paint and open-layer stacks in step with element nesting. Shape elements become paths
 * mapped through the top transform; rounded rectangles, circles and ellipses are first written out
 * as path text, so they share the path parser and its point budget with path elements. Each path
 * is tied to the innermost open layer and may give that layer its colour. After parsing, importSVG
 * collects the layers in use, then drops, cleans or refits the paths.
 */
#include "QuarnCore/Import/SVG/SVGImporter.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <set>

#include <expat.h>

#include "QuarnCore/Geometry/CurveFitter.h"
#include "QuarnCore/Import/ImportError.h"
#include "QuarnCore/Import/SVG/SVGPathParser.h"
#include "QuarnCore/Import/SVG/XmlLegacyEncodings.h"
#include "QuarnCore/Vectors/CurveFitterPaths.h"

namespace quarn {

namespace {

// Shapes inside these elements are not drawn where they stand; start and end count them in
// defsDepth.
constexpr std::array<std::string_view, 6> definitionContainers{"defs", "clipPath", "mask", "symbol", "pattern",
                                                               "marker"};

// The parser is created without namespace handling, so names arrive with their prefix: "svg:rect"
// gives "rect". A name that ends in a colon is kept whole rather than becoming empty.
std::string_view localName(std::string_view name) {
    const std::size_t colon = name.rfind(':');
    if (colon == std::string_view::npos) return name;
    const std::string_view tail = name.substr(colon + 1);
    return tail.empty() ? name : tail;
}

// Shortest text that reads back as the same double.
std::string num(double v) {
    // The shortest form of a double needs at most 24 characters, so the buffer cannot run out.
    std::array<char, 32> buf{};
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v);
    return std::string(buf.data(), r.ptr);
}

bool finitePoints(const VectorPath& p) {
    return std::ranges::all_of(p.points(), [](Vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); });
}

// Holds the state of one document. For each element start pushes one entry on `stack` and one on
// `paint`, and end pops one of each, so an early return in start must come after both pushes.
class Reader {
public:
    struct OpenLayer {
        int depth = 0;
        // An index rather than a pointer, because `layers` may move its elements as it grows.
        std::size_t index = 0;
    };
    struct Paint {
        std::optional<std::string> stroke, fill;
    };

    std::vector<Transform2D> stack;
    Transform2D rootTransform = Transform2D::identity;
    std::vector<VectorPath> paths;
    std::set<std::string> warnings;
    // Shared by all paths of the document, so many modest curves can use it up just as one huge
    // curve can.
    SVGPathParser::PointBudget budget;
    // A count rather than a flag: with a clipPath inside defs, closing the clipPath leaves 1 and
    // the rest of defs stays hidden.
    int defsDepth = 0;
    bool sawRoot = false;
    int depth = 0;
    std::vector<OpenLayer> openLayers;
    std::vector<Layer> layers;
    // Indices into `layers` whose colour was taken from a path; the others get a palette colour in
    // finishedLayers.
    std::set<std::size_t> colored;
    std::vector<Paint> paint;
    bool fromIllustrator = false;

    void start(std::string_view qualified, const SVGImporter::Attributes& attrs) {
        const std::string_view name = localName(qualified);
        // Only the first svg element sets the root transform; a nested one is handled like any
        // other element. Returning before depth is raised leaves the root at depth 0 and its
        // children at 1, which the Illustrator test in openLayerIfAny relies on.
        if (name == "svg" && !sawRoot) {
            sawRoot = true;
            rootTransform = SVGImporter::rootTransform(attrs);
            stack.push_back(rootTransform);
            paint.push_back({SVGImporter::paint("stroke", attrs), SVGImporter::paint("fill", attrs)});
            return;
        }
        ++depth;
        Paint p{SVGImporter::paint("stroke", attrs), SVGImporter::paint("fill", attrs)};
        // Stroke and fill inherit separately: a path with only a fill still takes its stroke from
        // the enclosing group.
        if (!p.stroke && !paint.empty()) p.stroke = paint.back().stroke;
        if (!p.fill && !paint.empty()) p.fill = paint.back().fill;
        paint.push_back(std::move(p));

        if (name == "g" && defsDepth == 0) openLayerIfAny(attrs);

        const Transform2D parent = stack.empty() ? rootTransform : stack.back();
        // Transforms accumulate down the tree, so the top of the stack maps an element's own
        // coordinates straight to the output.
        const Transform2D t = attrs.contains("transform")
                                  ? parent.concatenating(SVGImporter::parseTransform(attrs.find("transform")->second))
                                  : parent;
        stack.push_back(t);

        if (std::ranges::find(definitionContainers, name) != definitionContainers.end()) {
            ++defsDepth;
            return;
        }
        if (defsDepth > 0) return;
        // Spaces are squeezed out so that "display: none" is found as well as "display:none".
        if (const auto it = attrs.find("style"); it != attrs.end()) {
            std::string squeezed;
            for (char c : it->second)
                if (c != ' ') squeezed.push_back(c);
            if (squeezed.find("display:none") != std::string::npos) return;
        }
        if (const auto it = attrs.find("display"); it != attrs.end() && it->second == "none") return;
        shape(name, attrs, t);
    }

    void end(std::string_view qualified) {
        const std::string_view name = localName(qualified);
        // Compared before depth is lowered: a layer group opened at depth 2 is closed by the end
        // tag that also sees depth 2, while its children end at 3.
        if (!openLayers.empty() && openLayers.back().depth == depth) openLayers.pop_back();
        if (!paint.empty()) paint.pop_back();
        depth = std::max(depth - 1, 0);
        if (std::ranges::find(definitionContainers, name) != definitionContainers.end())
            defsDepth = std::max(defsDepth - 1, 0);
        if (!stack.empty()) stack.pop_back();
    }

    // Affects only groups that start after the comment, since openLayerIfAny reads the flag as
    // each group opens.
    void comment(std::string_view text) {
        if (text.find("Adobe Illustrator") != std::string_view::npos) fromIllustrator = true;
    }

    // Leaves out layers that no path refers to, keeping the rest in opening order.
    std::vector<Layer> finishedLayers() const {
        std::set<Uuid> used;
        for (const VectorPath& p : paths)
            if (p.layerID) used.insert(*p.layerID);
        std::vector<Layer> out;
        for (std::size_t i = 0; i < layers.size(); ++i) {
            if (!used.contains(layers[i].id)) continue;
            Layer layer = layers[i];
            // The palette is indexed by position in the result, so skipped layers use up no
            // colour. If the first of three layers is empty, the second takes entry 0. The index
            // wraps round when layers outnumber the palette.
            if (!colored.contains(i)) layer.color = std::string(Layer::palette[out.size() % Layer::palette.size()]);
            out.push_back(std::move(layer));
        }
        return out;
    }

private:
    // The view points into `attrs` and must not outlive it.
    static std::optional<std::string_view> attribute(const SVGImporter::Attributes& attrs, std::string_view key) {
        const auto it = attrs.find(key);
        if (it == attrs.end()) return std::nullopt;
        return std::string_view(it->second);
    }
    // None stands both for a missing attribute and for a length that cannot be read; len0 turns
    // either into 0.
    static std::optional<double> len(const SVGImporter::Attributes& attrs, std::string_view key) {
        const auto v = attribute(attrs, key);
        return v ? SVGImporter::length(*v, 0) : std::nullopt;
    }
    static double len0(const SVGImporter::Attributes& attrs, std::string_view key) {
        return len(attrs, key).value_or(0);
    }

    // Inkscape marks its layers explicitly, at any depth. Illustrator layers are recognised as
    // named groups directly below the root, once its comment has been seen. Must run after depth
    // is raised for the group.
    void openLayerIfAny(const SVGImporter::Attributes& attrs) {
        const bool inkscape = attribute(attrs, "inkscape:groupmode") == "layer";
        const bool illustrator =
            !inkscape && fromIllustrator && depth == 1 && (attrs.contains("data-name") || attrs.contains("id"));
        if (!inkscape && !illustrator) return;
        std::optional<std::string> name;
        if (inkscape) {
            if (const auto v = attribute(attrs, "inkscape:label")) name = std::string(*v);
            else if (const auto id = attribute(attrs, "id")) name = std::string(*id);
        } else if (const auto v = attribute(attrs, "data-name")) {
            name = std::string(*v);
        } else {
            // The id is present here: an Illustrator group has data-name or id, and the branch
            // above has ruled out data-name.
            name = SVGImporter::illustratorName(*attribute(attrs, "id"));
        }
        // An empty name counts as blank too, as all_of holds for no characters.
        const bool blank = !name || std::ranges::all_of(*name, [](char c) { return c == ' ' || c == '\t'; });
        Layer layer;
        layer.id = Uuid::random();
        // Numbered by opening order, counting named layers: a blank third layer becomes "Layer 3".
        layer.name = blank ? "Layer " + std::to_string(layers.size() + 1) : *name;
        // A placeholder, replaced by the first coloured path in append or by the palette in
        // finishedLayers.
        layer.color = *Layer::normalizedColor("#000000");
        layer.visible = true;
        layer.locked = false;
        layer.priority = 0;
        layer.output = true;
        layers.push_back(std::move(layer));
        openLayers.push_back({depth, layers.size() - 1});
    }

    void shape(std::string_view name, const SVGImporter::Attributes& attrs, const Transform2D& t) {
        if (name == "path") {
            if (const auto d = attribute(attrs, "d")) addPath(*d, t);
        } else if (name == "rect") {
            const double x = len0(attrs, "x"), y = len0(attrs, "y");
            const auto w = len(attrs, "width"), h = len(attrs, "height");
            // Written as !(w > 0) so that a NaN is refused along with zero and negative sizes.
            if (!w || !h || !(*w > 0) || !(*h > 0)) return;
            // -1 marks a missing radius, so a missing and a negative one are treated alike: each
            // takes the other's value, or 0 if neither is usable.
            const double rxIn = attrs.contains("rx") ? len0(attrs, "rx") : -1;
            const double ryIn = attrs.contains("ry") ? len0(attrs, "ry") : -1;
            double rx = rxIn >= 0 ? rxIn : ryIn >= 0 ? ryIn : 0;
            double ry = ryIn >= 0 ? ryIn : rx;
            // Clamped only after one radius has been copied to the other. For width 20, height 6
            // and rx 5 without ry, both start at 5 and end as 5 and 3.
            rx = std::min(rx, *w / 2);
            ry = std::min(ry, *h / 2);
            if (rx > 0 && ry > 0) {
                const std::string a = "A" + num(rx) + "," + num(ry) + " 0 0 1 ";
                // Starts just right of the top left corner and alternates edges with quarter arcs.
                // The numbers read back exactly, so edges and arcs meet without rounding gaps.
                addPath("M" + num(x + rx) + "," + num(y) + " H" + num(x + *w - rx) + " " + a + num(x + *w) + "," +
                            num(y + ry) + " V" + num(y + *h - ry) + " " + a + num(x + *w - rx) + "," + num(y + *h) +
                            " H" + num(x + rx) + " " + a + num(x) + "," + num(y + *h - ry) + " V" + num(y + ry) +
                            " " + a + num(x + rx) + "," + num(y) + " Z",
                        t);
            } else {
                // Square corners need no path text and are not charged to the point budget.
                add({{x, y}, {x + *w, y}, {x + *w, y + *h}, {x, y + *h}}, true, t);
            }
        } else if (name == "circle" || name == "ellipse") {
            const double cx = len0(attrs, "cx"), cy = len0(attrs, "cy");
            double rx = 0, ry = 0;
            if (name == "circle") {
                const auto r = len(attrs, "r");
                if (!r || !(*r > 0)) return;
                rx = ry = *r;
            } else {
                const auto ryAttr = len(attrs, "ry");
                rx = len0(attrs, "rx");
                if (!ryAttr || !(rx > 0) || !(*ryAttr > 0)) return;
                ry = *ryAttr;
            }
            // A diameter past the largest double has no centre to draw around.
            if (!std::isfinite(2 * rx) || !std::isfinite(2 * ry) || !std::isfinite(cx + rx) ||
                !std::isfinite(cx - rx) || !std::isfinite(cy))
                return;
            const std::string a = "A" + num(rx) + "," + num(ry) + " 0 0 1 ";
            // Two half turns, because an arc that ends where it starts has no extent and would not
            // draw a full circle. With cx 10 and r 5 it runs from x 15 to 5 and back.
            addPath("M" + num(cx + rx) + "," + num(cy) + " " + a + num(cx - rx) + "," + num(cy) + " " + a +
                        num(cx + rx) + "," + num(cy) + " Z",
                    t);
        } else if (name == "line") {
            add({{len0(attrs, "x1"), len0(attrs, "y1")}, {len0(attrs, "x2"), len0(attrs, "y2")}}, false, t);
        } else if (name == "polyline" || name == "polygon") {
            const std::vector<double> n = SVGImporter::numbers(attribute(attrs, "points").value_or(""));
            std::vector<Vec2> pts;
            // A trailing odd number is ignored: five numbers give two points.
            for (std::size_t i = 0; i + 1 < n.size(); i += 2) pts.emplace_back(n[i], n[i + 1]);
            if (pts.size() < 2) return;
            add(pts, name == "polygon", t);
        } else if (name == "text") {
            warnings.emplace(SVGImporter::textWarning);
        } else if (name == "use") {
            warnings.emplace(SVGImporter::useWarning);
        } else if (name == "image") {
            warnings.emplace(SVGImporter::imageWarning);
        }
    }

    void addPath(std::string_view data, const Transform2D& t) {
        // The parser applies the transform itself, so the tolerance 0.01 is in output units, not
        // in the document's.
        for (SVGPathParser::Subpath& s : SVGPathParser::parse(data, t, 0.01, &budget)) {
            // Subpaths of lines alone are stored as plain points; any other keeps its exact curve.
            const bool straight = std::ranges::all_of(s.curve.segments, [](const PathSegment& g) { return g.isLine(); });
            if (straight) {
                append(VectorPath(Uuid::random(), std::move(s.points), s.closed));
                continue;
            }
            if (s.closed && s.curve.end().distance(s.curve.start) > 1e-9)
                s.curve.segments.push_back(PathSegment::line(s.curve.start));
            append(VectorPath(Uuid::random(), std::move(s.curve), s.closed));
        }
    }

    void add(const std::vector<Vec2>& points, bool closed, const Transform2D& t) {
        std::vector<Vec2> mapped;
        mapped.reserve(points.size());
        for (Vec2 p : points) mapped.push_back(t.apply(p));
        append(VectorPath(Uuid::random(), std::move(mapped), closed));
    }

    // Every path is added through here, so this is where a path gets its layer. The first path
    // with a known colour decides the layer's colour, stroke before fill; a path without one
    // leaves the choice to a later path.
    void append(VectorPath path) {
        if (!openLayers.empty()) {
            const std::size_t index = openLayers.back().index;
            path.layerID = layers[index].id;
            if (!colored.contains(index) && !paint.empty()) {
                const auto& c = paint.back().stroke ? paint.back().stroke : paint.back().fill;
                if (c) {
                    layers[index].color = *c;
                    colored.insert(index);
                }
            }
        }
        paths.push_back(std::move(path));
    }
};

struct ParseState {
    // Kept beside the reader because the user data handed to the handlers is this state, and
    // refuseExternalEntity needs the parser to stop it.
    XML_Parser parser = nullptr;
    Reader reader;
    std::optional<std::string> refusal;
};

void XMLCALL refuseExternalEntity(void* user, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                  const XML_Char* systemId, const XML_Char* publicId, const XML_Char*) {
    if (!systemId && !publicId) return; // internal entities are expanded under expat's limits
    auto* state = static_cast<ParseState*>(user);
    // A stopped parser would report only that parsing was aborted, so the real reason is kept here
    // for the error message.
    state->refusal = XML_ErrorString(XML_ERROR_EXTERNAL_ENTITY_HANDLING);
    XML_StopParser(state->parser, XML_FALSE);
}

} // namespace

SVGImporter::Result SVGImporter::importSVG(std::string_view data, std::size_t pointLimit) {
    ParseState state;
    // A 100-byte document may use 4,000,000 points and one of 2,000,000 bytes 8,000,000; from
    // 5,000,000 bytes on the cap of 20,000,000 holds.
    state.reader.budget.left =
        std::min({pointLimit, pointBudget, std::max(pointsFloor, pointsPerByte * data.size())});
    state.parser = XML_ParserCreate(nullptr);
    if (!state.parser) throw std::bad_alloc();
    acceptLegacyEncodings(state.parser);
    XML_SetUserData(state.parser, &state);
    XML_SetParamEntityParsing(state.parser, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetEntityDeclHandler(state.parser, refuseExternalEntity);
    XML_SetElementHandler(
        state.parser,
        [](void* user, const XML_Char* name, const XML_Char** atts) {
            Attributes attrs;
            // expat passes names and values in turn, ended by a null name.
            for (const XML_Char** a = atts; *a; a += 2) attrs.insert_or_assign(a[0], a[1]);
            static_cast<ParseState*>(user)->reader.start(name, attrs);
        },
        [](void* user, const XML_Char* name) { static_cast<ParseState*>(user)->reader.end(name); });
    XML_SetCommentHandler(state.parser,
                          [](void* user, const XML_Char* text) { static_cast<ParseState*>(user)->reader.comment(text); });

    bool ok = true;
    std::size_t pos = 0;
    // XML_Parse takes its length as an int, so the data goes in by pieces of 16 MiB: 40 MiB is
    // sent as 16, 16 and 8, the final piece flagged as last.
    constexpr std::size_t chunkSize = std::size_t(1) << 24;
    // The body runs at least once, so an empty document still reaches expat and is reported as an
    // error.
    do {
        const std::size_t chunk = std::min(chunkSize, data.size() - pos);
        const bool last = pos + chunk == data.size();
        if (XML_Parse(state.parser, data.data() + pos, static_cast<int>(chunk), last ? XML_TRUE : XML_FALSE) !=
            XML_STATUS_OK) {
            ok = false;
            break;
        }
        pos += chunk;
    } while (pos < data.size());
    // The error text has to be fetched before the parser is freed, and the exception thrown after
    // it.
    std::string reason;
    if (!ok) {
        if (state.refusal) reason = *state.refusal;
        else if (const char* text = XML_ErrorString(XML_GetErrorCode(state.parser)); text && *text)
            reason = text;
        else reason = "invalid XML";
    }
    XML_ParserFree(state.parser);
    if (!ok) throw ImportError(std::string(errorDomain), 1, "Could not read SVG: " + reason);

    Reader& r = state.reader;
    Result out;
    out.layers = r.finishedLayers();
    for (const VectorPath& raw : r.paths) {
        // Overflowing coordinates are filtered out before cleaning and fitting, and the result is
        // checked again below because both steps produce new points.
        if (!finitePoints(raw)) continue;
        VectorPath p = raw.cleaned(1e-6);
        // Paths that look like densely sampled curves are replaced by fitted ones.
        if (CurveFitter::looksSampled(p)) p = CurveFitter::fitted(p, 0.01, 40);
        if (p.points().size() < 2 || !finitePoints(p)) continue;
        out.paths.push_back(std::move(p));
    }
    if (r.budget.exhausted) r.warnings.emplace(pointBudgetWarning);
    out.warnings.assign(r.warnings.begin(), r.warnings.end());
    return out;
}

} // namespace quarn
