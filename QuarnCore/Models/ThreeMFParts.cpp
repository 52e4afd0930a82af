// Model parts of a 3MF package: the event-driven parse of one part, and the
// attribute scan of the package's other XML parts.
#include <climits>
#include <cmath>
#include <limits>

#include <expat.h>
#include <fmt/format.h>

#include "QuarnCore/Models/ThreeMFReader.h"
#include "QuarnCore/Models/detail/TextNumbers.h"

namespace quarn {

namespace {

std::string_view localName(std::string_view name) {
    const auto colon = name.find_last_of(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Exact name first, else the first prefixed one ending in ":" + key.
const char* attribute(const XML_Char** atts, std::string_view key) {
    for (const XML_Char** a = atts; *a; a += 2)
        if (key == *a) return a[1];
    for (const XML_Char** a = atts; *a; a += 2) {
        const std::string_view name = *a;
        if (name.size() > key.size() && name.ends_with(key) && name[name.size() - key.size() - 1] == ':') return a[1];
    }
    return nullptr;
}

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
        if (v > 0xFFFFFFFFull) return std::nullopt;
    }
    if (negative && v != 0) return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

float coordinate(const char* text) {
    if (!text) return std::numeric_limits<float>::quiet_NaN();
    return detail::parseFloat(text).value_or(std::numeric_limits<float>::quiet_NaN());
}

ThreeMFReader::Component component(const XML_Char** atts, const char* objectID) {
    ThreeMFReader::Component c;
    c.objectID = objectID;
    const char* transform = attribute(atts, "transform");
    c.transform = ThreeMFReader::Transform::parse(transform ? std::optional<std::string_view>(transform) : std::nullopt);
    if (const char* path = attribute(atts, "path")) c.path = path;
    return c;
}

struct PartParser {
    XML_Parser parser = nullptr;
    ThreeMFReader::Part part;
    std::shared_ptr<ThreeMFReader::Object> current;
    bool inBuild = false;
    std::optional<std::string> failure;

    void start(std::string_view name, const XML_Char** atts) {
        if (name == "model") {
            if (const char* unit = attribute(atts, "unit")) {
                part.unitText = unit;
                std::string lower = unit;
                for (char& c : lower)
                    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
                part.unit = threemfunit::fromRawValue(lower);
            } else {
                part.unit = ThreeMFUnit::millimeter;
                part.unitText.reset();
            }
        } else if (name == "object") {
            if (const char* id = attribute(atts, "id")) {
                current = std::make_shared<ThreeMFReader::Object>();
                part.objects[id] = current;
                part.order.emplace_back(id);
            }
        } else if (name == "mesh") {
            if (current) current->hasMesh = true;
        } else if (name == "vertex") {
            if (current)
                for (const char* key : {"x", "y", "z"}) current->vertices.push_back(coordinate(attribute(atts, key)));
        } else if (name == "triangle") {
            if (!current) return;
            const auto a = parseIndex(attribute(atts, "v1"));
            const auto b = parseIndex(attribute(atts, "v2"));
            const auto c = parseIndex(attribute(atts, "v3"));
            if (a && b && c) current->triangles.insert(current->triangles.end(), {*a, *b, *c});
        } else if (name == "component") {
            if (!current) return;
            if (const char* id = attribute(atts, "objectid")) current->components.push_back(component(atts, id));
        } else if (name == "build") {
            inBuild = true;
        } else if (name == "item") {
            if (!inBuild) return;
            if (const char* id = attribute(atts, "objectid")) part.items.push_back(component(atts, id));
        }
    }

    void end(std::string_view name) {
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
    if constexpr (requires { state->failure; }) {
        state->failure = systemId ? "external entities aren't allowed" : "entity declarations aren't allowed";
    }
    XML_StopParser(state->parser, XML_FALSE);
}

// Feeds the whole document; false when the parse failed or was stopped.
bool parseAll(XML_Parser parser, std::span<const std::uint8_t> xml) {
    std::size_t pos = 0;
    do {
        const std::size_t chunk = std::min<std::size_t>(xml.size() - pos, INT_MAX / 2);
        const bool last = pos + chunk == xml.size();
        if (XML_Parse(parser, reinterpret_cast<const char*>(xml.data() + pos), static_cast<int>(chunk),
                      last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK)
            return false;
        pos += chunk;
    } while (pos < xml.size());
    return true;
}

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
    for (ThreeMFUnit u : {ThreeMFUnit::micron, ThreeMFUnit::millimeter, ThreeMFUnit::centimeter, ThreeMFUnit::inch,
                          ThreeMFUnit::foot, ThreeMFUnit::meter})
        if (rawValue(u) == raw) return u;
    return std::nullopt;
}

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
        if (count == 12) return std::nullopt;
        const auto v = detail::parseFloat(s.substr(start, i - start));
        if (!v) return std::nullopt;
        t.m[count++] = *v;
    }
    if (count != 12) return std::nullopt;
    return t;
}

ThreeMFReader::Transform ThreeMFReader::Transform::compose(const Transform& outer, const Transform& inner) {
    const auto& a = outer.m;
    const auto& b = inner.m;
    Transform c;
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 3; ++col) {
            const float* br = &b[static_cast<std::size_t>(row * 3)];
            float v = br[0] * a[static_cast<std::size_t>(col)] + br[1] * a[static_cast<std::size_t>(3 + col)] +
                      br[2] * a[static_cast<std::size_t>(6 + col)];
            if (row == 3) v = v + a[static_cast<std::size_t>(9 + col)];
            c.m[static_cast<std::size_t>(row * 3 + col)] = v;
        }
    return c;
}

Corner ThreeMFReader::Transform::apply(const Corner& p) const {
    return {p.x * m[0] + p.y * m[3] + p.z * m[6] + m[9], p.x * m[1] + p.y * m[4] + p.z * m[7] + m[10],
            p.x * m[2] + p.y * m[5] + p.z * m[8] + m[11]};
}

std::variant<ThreeMFReader::Part, std::string> ThreeMFReader::parsePart(std::span<const std::uint8_t> xml) {
    PartParser state;
    state.parser = XML_ParserCreate(nullptr);
    if (!state.parser) return std::string("malformed XML");
    XML_SetUserData(state.parser, &state);
    XML_SetParamEntityParsing(state.parser, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetEntityDeclHandler(state.parser, refuseEntity<PartParser>);
    XML_SetElementHandler(
        state.parser,
        [](void* user, const XML_Char* name, const XML_Char** atts) {
            static_cast<PartParser*>(user)->start(localName(name), atts);
        },
        [](void* user, const XML_Char* name) { static_cast<PartParser*>(user)->end(localName(name)); });
    const bool ok = parseAll(state.parser, xml);
    std::optional<std::string> reason = state.failure;
    if (!ok && !reason) {
        const XML_Error code = XML_GetErrorCode(state.parser);
        if (code != XML_ERROR_NONE)
            reason = fmt::format("{} at line {}", XML_ErrorString(code), XML_GetCurrentLineNumber(state.parser));
        else reason = "malformed XML";
    }
    XML_ParserFree(state.parser);
    if (reason) return *reason;
    return std::move(state.part);
}

const std::string* AttributeScanner::Element::attribute(std::string_view key) const {
    for (const auto& [name, value] : attributes)
        if (name == key) return &value;
    return nullptr;
}

std::vector<AttributeScanner::Element> AttributeScanner::scan(std::span<const std::uint8_t> xml) {
    ScanState state;
    state.parser = XML_ParserCreate(nullptr);
    if (!state.parser) return {};
    XML_SetUserData(state.parser, &state);
    XML_SetParamEntityParsing(state.parser, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetEntityDeclHandler(state.parser, refuseEntity<ScanState>);
    XML_SetStartElementHandler(state.parser, [](void* user, const XML_Char* name, const XML_Char** atts) {
        Element e;
        e.name = localName(name);
        for (const XML_Char** a = atts; *a; a += 2) e.attributes.emplace_back(a[0], a[1]);
        static_cast<ScanState*>(user)->elements.push_back(std::move(e));
    });
    parseAll(state.parser, xml);
    XML_ParserFree(state.parser);
    return std::move(state.elements);
}

} // namespace quarn
