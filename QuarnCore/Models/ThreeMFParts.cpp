// Model parts of a 3MF package: the event-driven parse of one part, and the
// attribute scan of the package's other XML parts.
#include <climits>
#include <cmath>
#include <limits>

#include <expat.h>
#include <fmt/format.h>

#include "QuarnCore/Models/ThreeMFReader.h"
#include "QuarnCore/Foundation/Text.h"
#include "QuarnCore/Models/detail/TextNumbers.h"

namespace quarn {

namespace {

// "m:object" gives "object", so elements are matched whatever prefix the package binds to their
// namespace.
std::string_view localName(std::string_view name) {
    const auto colon = name.find_last_of(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Exact name first, else the first prefixed one ending in ":" + key.
const char* attribute(const XML_Char** atts, std::string_view key) {
    // Expat passes names and values in turn, ended by a null name, hence the step of 2.
    for (const XML_Char** a = atts; *a; a += 2)
        if (key == *a) return a[1];
    for (const XML_Char** a = atts; *a; a += 2) {
        const std::string_view name = *a;
        // The size test keeps the index of the colon in range: for "p:path" and the key "path" it
        // is 6 - 4 - 1 = 1.
        if (name.size() > key.size() && name.ends_with(key) && name[name.size() - key.size() - 1] == ':') return a[1];
    }
    return nullptr;
}

// Accepts a sign but no blanks: "+7" gives 7 and "-0" gives 0, while "-1", an empty text, a
// missing attribute or a value above 32 bits gives nothing.
std::optional<std::uint32_t> parseIndex(const char* text) {
    if (!text) return std::nullopt;
    std::string_view s = text;
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after each digit, so v is below 2^32 before the next multiplication and the
        // 64-bit value cannot wrap.
        if (v > 0xFFFFFFFFull) return std::nullopt;
    }
    if (negative && v != 0) return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

// A missing or unreadable coordinate becomes NaN instead of dropping the vertex, so the vertices
// after it keep their index. usable() later tells such a vertex apart.
float coordinate(const char* text) {
    if (!text) return std::numeric_limits<float>::quiet_NaN();
    return detail::parseFloat(text).value_or(std::numeric_limits<float>::quiet_NaN());
}

// Reads a placement, from either a component or a build item. objectID must not be null; the
// callers test it first. A missing transform and a malformed one both end up as nothing.
ThreeMFReader::Component component(const XML_Char** atts, const char* objectID) {
    ThreeMFReader::Component c;
    c.objectID = objectID;
    const char* transform = attribute(atts, "transform");
    c.transform = ThreeMFReader::Transform::parse(transform ? std::optional<std::string_view>(transform) : std::nullopt);
    if (const char* path = attribute(atts, "path")) c.path = path;
    return c;
}

// Builds one part from expat's start and end events. The handlers act on the state left by earlier
// elements, so an element in the wrong place is mostly ignored instead of failing the parse. A set
// failure is the reason the part is refused.
struct PartParser {
    XML_Parser parser = nullptr;
    ThreeMFReader::Part part;
    // The object being read, shared with part.objects so that what is added here lands in the
    // stored entry. It is null between objects, and vertices, triangles and components found then
    // are skipped.
    std::shared_ptr<ThreeMFReader::Object> current;
    bool inBuild = false;
    std::optional<std::string> failure;
    // Limits and counters that may be shared between parts; null means that nothing is limited.
    ThreeMFReader::Budget* budget = nullptr;
    ThreeMFReader::Work* work = nullptr;
    // Bytes handed to expat so far, and where the last element event stood.
    std::int64_t fed = 0;
    std::int64_t lastElementAt = 0;
    // Pieces gathered until a feed is worth expat's reread of an unfinished token.
    std::vector<std::uint8_t> pending;

    // The index is where the current event begins, counted from the start of the part, so it can
    // be compared with fed.
    void sawElement() { lastElementAt = XML_GetCurrentByteIndex(parser); }

    // XML_FALSE makes the stop final: XML_Parse then reports an error, and parsePiece keeps the
    // reason set here instead of expat's own. Expat may still deliver a pending end event after
    // this call.
    void stop(std::string reason) {
        failure = std::move(reason);
        XML_StopParser(parser, XML_FALSE);
    }
    // Counted across every part of a read, so several parts cannot add up to
    // more than one read may hold.
    bool usable(std::uint32_t index) const {
        // Needs an open object. Index 2 takes the floats at 6, 7 and 8, so at least 9 must be
        // stored; a vertex that comes later in the part does not count yet. Widening before the
        // multiplication keeps a large index from wrapping.
        const auto& v = current->vertices;
        const std::size_t at = 3 * static_cast<std::size_t>(index);
        return at + 2 < v.size() && std::isfinite(v[at]) && std::isfinite(v[at + 1]) && std::isfinite(v[at + 2]);
    }
    // Placements past the walk's budget could never be emitted: dropped, and
    // the parse goes on.
    bool keepPlacement() { return !budget || ++budget->placements <= ThreeMFReader::maxEmits; }
    // Adds one to the chosen counter and tells whether the caller may go on. With a most of 5 the
    // sixth call fails, marks the shared budget as exceeded and stops the parse, so callers must
    // return without storing anything.
    bool spend(std::int64_t ThreeMFReader::Budget::*counter, std::int64_t most) {
        if (!budget) return true;
        if (++(budget->*counter) <= most) return true;
        budget->exceeded = true;
        stop("too large");
        return false;
    }

    void start(std::string_view name, const XML_Char** atts) {
        if (name == "model") {
            // The text is kept beside the parsed unit: "Inch" is lowered and gives inch, while an
            // unknown name leaves the unit empty and the text still says what was written.
            if (const char* unit = attribute(atts, "unit")) {
                part.unitText = unit;
                part.unit = threemfunit::fromRawValue(text::asciiLower(unit));
            } else {
                part.unit = ThreeMFUnit::millimeter;
                part.unitText.reset();
            }
        } else if (name == "object") {
            // Counted before the id is looked at, so objects without one use up the budget too.
            if (!spend(&ThreeMFReader::Budget::objects, ThreeMFReader::maxEmits)) return;
            if (const char* id = attribute(atts, "id")) {
                current = std::make_shared<ThreeMFReader::Object>();
                // A repeated id replaces the earlier object in the map, while order lists the id
                // again.
                part.objects[id] = current;
                part.order.emplace_back(id);
            }
        } else if (name == "mesh") {
            if (current) current->hasMesh = true;
        } else if (name == "vertex") {
            if (!current) return;
            if (budget && !spend(&ThreeMFReader::Budget::vertices, budget->mostVertices())) return;
            // Three floats are pushed even when some are unreadable, which keeps vertex i at 3 *
            // i.
            for (const char* key : {"x", "y", "z"}) current->vertices.push_back(coordinate(attribute(atts, key)));
        } else if (name == "triangle") {
            if (!current) return;
            const auto a = parseIndex(attribute(atts, "v1"));
            const auto b = parseIndex(attribute(atts, "v2"));
            const auto c = parseIndex(attribute(atts, "v3"));
            // A triangle lacking a readable index is dropped whole and counted nowhere.
            if (!(a && b && c)) return;
            if (budget) {
                // Only triangles sure to be kept count against the limit, as
                // after placing; the rest are held to a looser bound.
                if (!spend(&ThreeMFReader::Budget::stored, budget->mostStored())) return;
                // With 4 vertices read, a triangle naming index 9 is stored and counted as stored,
                // but not against the limit. The && chain calls the second spend just for
                // triangles whose corners are all usable.
                if (usable(*a) && usable(*b) && usable(*c) &&
                    !spend(&ThreeMFReader::Budget::triangles, budget->limit))
                    return;
            }
            current->triangles.insert(current->triangles.end(), {*a, *b, *c});
        } else if (name == "component") {
            if (!current) return;
            // The id is tested first, so a component that names no object uses no placement. Going
            // past the placement budget drops the component quietly, where spend would end the
            // parse.
            if (const char* id = attribute(atts, "objectid"))
                if (keepPlacement()) current->components.push_back(component(atts, id));
        } else if (name == "build") {
            inBuild = true;
        } else if (name == "item") {
            // Items count just between the start and end of a build element.
            if (!inBuild) return;
            if (const char* id = attribute(atts, "objectid"))
                if (keepPlacement()) part.items.push_back(component(atts, id));
        }
    }

    void end(std::string_view name) {
        // Drops this pointer alone; the object lives on in part.objects.
        if (name == "object") current.reset();
        else if (name == "build") inBuild = false;
    }
};

// Entities are refused outright, so no expansion (and no amplification) can
// happen; external ones are never fetched in any case.
template <typename State>
void XMLCALL refuseEntity(void* user, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                          const XML_Char* systemId, const XML_Char*, const XML_Char*) {
    auto* state = static_cast<State*>(user);
    // ScanState has no failure member, so for it this block is compiled away and the parse simply
    // stops. An entity with a system id is an external one.
    if constexpr (requires { state->failure; }) {
        state->failure = systemId ? "external entities aren't allowed" : "entity declarations aren't allowed";
    }
    XML_StopParser(state->parser, XML_FALSE);
}

// Feeds a piece of the document; false when the parse failed or was stopped.
bool parseAll(XML_Parser parser, std::span<const std::uint8_t> xml, bool final) {
    // The loop body runs once even for an empty piece, because the final call with no bytes is
    // what lets expat report a document that breaks off. Pieces are cut since XML_Parse takes its
    // length as an int.
    std::size_t pos = 0;
    do {
        const std::size_t chunk = std::min<std::size_t>(xml.size() - pos, INT_MAX / 2);
        const bool last = final && pos + chunk == xml.size();
        if (XML_Parse(parser, reinterpret_cast<const char*>(xml.data() + pos), static_cast<int>(chunk),
                      last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK)
            return false;
        pos += chunk;
    } while (pos < xml.size());
    return true;
}

// What the entity handler needs from a scan: it reaches the parser through this type, so the user
// data must be a pointer to exactly this base.
struct ScanState {
    XML_Parser parser = nullptr;
    std::vector<AttributeScanner::Element> elements;
};

} // namespace

std::string_view threemfunit::rawValue(ThreeMFUnit u) {
    switch (u) {
    case ThreeMFUnit::micron: return "micron";
    case ThreeMFUnit::millimeter: return "millimeter";
    case ThreeMFUnit::centimeter: return "centimeter";
    case ThreeMFUnit::inch: return "inch";
    case ThreeMFUnit::foot: return "foot";
    case ThreeMFUnit::meter: return "meter";
    }
    return "millimeter";
}

std::optional<ThreeMFUnit> threemfunit::fromRawValue(std::string_view raw) {
    // Compares with rawValue, so both directions share one spelling of each unit. The match is
    // exact in case; PartParser lowers the text first.
    for (ThreeMFUnit u : {ThreeMFUnit::micron, ThreeMFUnit::millimeter, ThreeMFUnit::centimeter, ThreeMFUnit::inch,
                          ThreeMFUnit::foot, ThreeMFUnit::meter})
        if (rawValue(u) == raw) return u;
    return std::nullopt;
}

// Millimeters in one unit, so a length of 2 inches is 2 * 25.4 = 50.8 mm.
float threemfunit::mm(ThreeMFUnit u) {
    switch (u) {
    case ThreeMFUnit::micron: return 0.001f;
    case ThreeMFUnit::millimeter: return 1.0f;
    case ThreeMFUnit::centimeter: return 10.0f;
    case ThreeMFUnit::inch: return 25.4f;
    case ThreeMFUnit::foot: return 304.8f;
    case ThreeMFUnit::meter: return 1000.0f;
    }
    return 1.0f;
}

// Reads exactly 12 numbers separated by blanks. Fewer, more or an unreadable one gives nothing, as
// does a missing text.
std::optional<ThreeMFReader::Transform> ThreeMFReader::Transform::parse(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    Transform t;
    std::size_t count = 0, i = 0;
    const std::string_view s = *text;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (i < s.size()) {
        while (i < s.size() && blank(s[i])) ++i;
        if (i >= s.size()) break;
        const std::size_t start = i;
        while (i < s.size() && !blank(s[i])) ++i;
        // Tested before storing, so a thirteenth number is refused instead of being written past
        // the end of m.
        if (count == 12) return std::nullopt;
        const auto v = detail::parseFloat(s.substr(start, i - start));
        if (!v) return std::nullopt;
        t.m[count++] = *v;
    }
    if (count != 12) return std::nullopt;
    return t;
}

// The result applies inner first and then outer. An inner shift of 1 along x under an outer scale
// of 2 gives a shift of 1 * 2 = 2; swapping the arguments would leave it at 1.
ThreeMFReader::Transform ThreeMFReader::Transform::compose(const Transform& outer, const Transform& inner) {
    const auto& a = outer.m;
    const auto& b = inner.m;
    Transform c;
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 3; ++col) {
            const float* br = &b[static_cast<std::size_t>(row * 3)];
            float v = br[0] * a[static_cast<std::size_t>(col)] + br[1] * a[static_cast<std::size_t>(3 + col)] +
                      br[2] * a[static_cast<std::size_t>(6 + col)];
            // The last row holds the shift and stands for a point, so outer's own shift is added
            // to it; the other rows are directions and take none.
            if (row == 3) v = v + a[static_cast<std::size_t>(9 + col)];
            c.m[static_cast<std::size_t>(row * 3 + col)] = v;
        }
    return c;
}

// Points are rows multiplied from the left: m[0] to m[8] hold the linear part and m[9] to m[11]
// the shift. With an identity and m[9] = 5, x = 1 becomes 6.
Corner ThreeMFReader::Transform::apply(const Corner& p) const {
    return {p.x * m[0] + p.y * m[3] + p.z * m[6] + m[9], p.x * m[1] + p.y * m[4] + p.z * m[7] + m[10],
            p.x * m[2] + p.y * m[5] + p.z * m[8] + m[11]};
}

struct ThreeMFReader::PartStream::State : PartParser {};

ThreeMFReader::PartStream::PartStream(Budget* budget, Work* work) : state_(std::make_unique<State>()) {
    State& state = *state_;
    state.budget = budget;
    state.work = work;
    state.parser = XML_ParserCreate(nullptr);
    if (!state.parser) {
        state.failure = "malformed XML";
        return;
    }
    // The handlers cast the void pointer back to PartParser, so it must be stored as that type and
    // not as State.
    XML_SetUserData(state.parser, static_cast<PartParser*>(&state));
    XML_SetParamEntityParsing(state.parser, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetEntityDeclHandler(state.parser, refuseEntity<PartParser>);
    XML_SetElementHandler(
        state.parser,
        [](void* user, const XML_Char* name, const XML_Char** atts) {
            auto* parser = static_cast<PartParser*>(user);
            // Marked before the name is looked at, so elements that start() ignores also count as
            // progress.
            parser->sawElement();
            parser->start(localName(name), atts);
        },
        [](void* user, const XML_Char* name) {
            auto* parser = static_cast<PartParser*>(user);
            parser->sawElement();
            parser->end(localName(name));
        });
}

ThreeMFReader::PartStream::~PartStream() {
    if (state_->parser) XML_ParserFree(state_->parser);
}

bool ThreeMFReader::PartStream::feed(std::span<const std::uint8_t> bytes, bool last) {
    State& state = *state_;
    if (done_) return false;
    // Expat 2.5 scans an unfinished token again from its start on every call,
    // so small pieces make one long comment or attribute quadratic: pieces
    // are gathered to a large feed, and a part that goes on too long without
    // an element is refused.
    if (!state.pending.empty() || (!last && bytes.size() < parseFeedBytes)) {
        // Reached when bytes are already waiting or the piece is small and not the last. A large
        // piece with nothing waiting skips this copy and goes straight to expat.
        state.pending.insert(state.pending.end(), bytes.begin(), bytes.end());
        // True here means just that the bytes were taken; an error in them shows in a later feed
        // or in finish().
        if (!last && state.pending.size() < parseFeedBytes) return true;
        // bytes now views pending, which therefore must not be cleared until parsePiece has
        // returned.
        bytes = state.pending;
    }
    const bool ok = parsePiece(bytes, last);
    state.pending.clear();
    return ok;
}

bool ThreeMFReader::PartStream::parsePiece(std::span<const std::uint8_t> bytes, bool last) {
    State& state = *state_;
    std::size_t pos = 0;
    do {
        const std::size_t chunk = std::min<std::size_t>(bytes.size() - pos, INT_MAX / 2);
        // Only the last chunk of the last piece may be final, since expat takes no more input
        // after it.
        const bool final = last && pos + chunk == bytes.size();
        // What expat scans: the piece, and the unfinished token it holds from
        // before, which began after the last element at the earliest.
        if (state.work) state.work->xmlBytes += static_cast<std::int64_t>(chunk) + (state.fed - state.lastElementAt);
        // Raised after the work is charged, so the carried-over part is not counted twice: with
        // 1000 bytes fed, the last element at 900 and a chunk of 500, the charge is 500 + 100 =
        // 600.
        state.fed += static_cast<std::int64_t>(chunk);
        const bool parsed = XML_Parse(state.parser, reinterpret_cast<const char*>(bytes.data() + pos),
                                      static_cast<int>(chunk), final ? XML_TRUE : XML_FALSE) == XML_STATUS_OK;
        if (parsed && !final && state.fed - state.lastElementAt > maxBytesWithoutElement) {
            state.failure = fmt::format("it has more than {} MB of text without an element",
                                        maxBytesWithoutElement >> 20);
            done_ = true;
            return false;
        }
        if (!parsed) {
            // A reason set by stop() or the entity handler wins; expat would merely say that
            // parsing was aborted.
            if (!state.failure) {
                const XML_Error code = XML_GetErrorCode(state.parser);
                if (code != XML_ERROR_NONE)
                    state.failure =
                        fmt::format("{} at line {}", XML_ErrorString(code), XML_GetCurrentLineNumber(state.parser));
                else state.failure = "malformed XML";
            }
            done_ = true;
            return false;
        }
        pos += chunk;
    } while (pos < bytes.size());
    if (last) done_ = true;
    return true;
}

std::variant<ThreeMFReader::Part, std::string> ThreeMFReader::PartStream::finish() {
    // Flushes the gathered bytes and tells expat that the document is over, so a part cut short
    // fails here. The result can be ignored because the reason is kept in failure.
    if (!done_) feed({}, true);
    if (state_->failure) return *state_->failure;
    // Moves the part out, so this is to be called once.
    return std::move(state_->part);
}

std::variant<ThreeMFReader::Part, std::string> ThreeMFReader::parsePart(std::span<const std::uint8_t> xml) {
    // No budget is passed. The result of feed is not needed, as finish gives the reason for a
    // failure.
    PartStream stream;
    stream.feed(xml, true);
    return stream.finish();
}

// The name must match in full, prefix included. The pointer leads into this element and is null
// when the attribute is absent.
const std::string* AttributeScanner::Element::attribute(std::string_view key) const {
    for (const auto& [name, value] : attributes)
        if (name == key) return &value;
    return nullptr;
}

// Reports no errors: a malformed document gives the elements read before the fault.
std::vector<AttributeScanner::Element> AttributeScanner::scan(std::span<const std::uint8_t> xml,
                                                              const Wanted& wanted) {
    Stream stream(wanted);
    stream.feed(xml);
    return stream.finish();
}

struct AttributeScanner::Stream::State : ScanState {
    const Wanted* wanted = nullptr;
};

AttributeScanner::Stream::Stream(const Wanted& wanted) : state_(std::make_unique<State>()), wanted_(wanted) {
    State& state = *state_;
    state.wanted = &wanted_;
    state.parser = XML_ParserCreate(nullptr);
    if (!state.parser) return;
    XML_SetUserData(state.parser, static_cast<ScanState*>(&state));
    XML_SetParamEntityParsing(state.parser, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetEntityDeclHandler(state.parser, refuseEntity<ScanState>);
    XML_SetStartElementHandler(state.parser, [](void* user, const XML_Char* name, const XML_Char** atts) {
        // Goes back to ScanState first, the type stored as user data, and then down to State for
        // the wanted list.
        auto& state = static_cast<State&>(*static_cast<ScanState*>(user));
        const std::string_view local = localName(name);
        for (const auto& [element, keys] : *state.wanted) {
            if (element != local) continue;
            Element e;
            // The element keeps its local name but its attributes keep their full ones, so the key
            // "Id" does not pick up "r:Id".
            e.name = local;
            for (const XML_Char** a = atts; *a; a += 2)
                for (const auto& key : keys)
                    if (key == a[0]) e.attributes.emplace_back(a[0], a[1]);
            // Recorded even when none of the wanted attributes is present. The return lets the
            // first entry that matches the name decide.
            state.elements.push_back(std::move(e));
            return;
        }
    });
}

AttributeScanner::Stream::~Stream() {
    if (state_->parser) XML_ParserFree(state_->parser);
}

void AttributeScanner::Stream::feed(std::span<const std::uint8_t> bytes) {
    if (!state_->parser || stopped_) return;
    // Once a piece fails, later ones are ignored, and the elements found so far are kept.
    if (!parseAll(state_->parser, bytes, false)) stopped_ = true;
}

std::vector<AttributeScanner::Element> AttributeScanner::Stream::finish() {
    if (state_->parser && !stopped_) parseAll(state_->parser, {}, true);
    // Set before the elements are moved out, so a later feed adds nothing to the emptied list.
    stopped_ = true;
    return std::move(state_->elements);
}

} // namespace quarn
