/*
 * Keeps an array of copied paths: the ids of its sources, its layout settings and the ids of its
 * copy groups. Those group ids are computed from the array's id and the copy number, not drawn at
 * random, so they can be rebuilt at any time and are not saved. The constructor and both setters
 * rebuild them, which keeps the list in step with the id and the count. Loading goes through the
 * same constructor after checking the count. The settings are read leniently, with defaults for
 * what is absent.
 */
#include "QuarnCore/Project/PathArray.h"

#include "QuarnCore/Foundation/Hasher.h"
#include "QuarnCore/Foundation/Json.h"

namespace quarn {

// These texts are the saved form of the layout, and fromJson() compares against the same words, so
// changing one makes older data read as grid. The return after the switch serves a kind outside
// the enumerators.
std::string_view ArraySettings::rawValue(ArrayLayoutKind kind) {
    switch (kind) {
    case ArrayLayoutKind::grid: return "grid";
    case ArrayLayoutKind::circle: return "circle";
    case ArrayLayoutKind::fill: return "fill";
    }
    return "grid";
}

std::string_view ArraySettings::rawValue(ArrayCorner corner) {
    switch (corner) {
    case ArrayCorner::topLeft: return "topLeft";
    case ArrayCorner::topRight: return "topRight";
    case ArrayCorner::bottomLeft: return "bottomLeft";
    case ArrayCorner::bottomRight: return "bottomRight";
    }
    return "topLeft";
}

nlohmann::json ArraySettings::toJson() const {
    return {{"layout", std::string(rawValue(layout))},
            {"rows", rows},
            {"columns", columns},
            {"gapX", json::number(gapX)},
            {"gapY", json::number(gapY)},
            {"centreSpacing", centreSpacing},
            {"startCorner", std::string(rawValue(startCorner))},
            {"count", count},
            {"radius", json::number(radius)},
            {"startAngle", json::number(startAngle)},
            {"faceCentre", faceCentre},
            {"fillGap", json::number(fillGap)},
            {"margin", json::number(margin)},
            {"allowTurns", allowTurns},
            {"maxCopies", maxCopies}};
}

// Starts from default settings and overwrites what the JSON supplies, so data lacking a newer key
// still loads.
ArraySettings ArraySettings::fromJson(const nlohmann::json& j) {
    json::requireObject(j, "settings");
    ArraySettings s;
    // A layout text that is not recognised, such as "spiral", becomes grid instead of failing the
    // read.
    if (auto layout = json::optionalString(j, "layout"))
        s.layout = *layout == "circle" ? ArrayLayoutKind::circle
                   : *layout == "fill" ? ArrayLayoutKind::fill
                                       : ArrayLayoutKind::grid;
    s.rows = json::optionalInt(j, "rows").value_or(s.rows);
    s.columns = json::optionalInt(j, "columns").value_or(s.columns);
    s.gapX = json::optionalDouble(j, "gapX").value_or(s.gapX);
    s.gapY = json::optionalDouble(j, "gapY").value_or(s.gapY);
    s.centreSpacing = json::optionalBool(j, "centreSpacing").value_or(s.centreSpacing);
    if (auto corner = json::optionalString(j, "startCorner")) {
        // Matching through rawValue() keeps reading and writing on one list of names. An unknown
        // corner matches none of them and leaves the default in place.
        for (ArrayCorner c : {ArrayCorner::topLeft, ArrayCorner::topRight, ArrayCorner::bottomLeft,
                              ArrayCorner::bottomRight})
            if (rawValue(c) == *corner) s.startCorner = c;
    }
    s.count = json::optionalInt(j, "count").value_or(s.count);
    s.radius = json::optionalDouble(j, "radius").value_or(s.radius);
    s.startAngle = json::optionalDouble(j, "startAngle").value_or(s.startAngle);
    s.faceCentre = json::optionalBool(j, "faceCentre").value_or(s.faceCentre);
    s.fillGap = json::optionalDouble(j, "fillGap").value_or(s.fillGap);
    s.margin = json::optionalDouble(j, "margin").value_or(s.margin);
    s.allowTurns = json::optionalBool(j, "allowTurns").value_or(s.allowTurns);
    // A missing, zero or negative number ends up as 0, so -5 is stored as 0.
    s.maxCopies = json::optionalInt(j, "maxCopies").value_or(0);
    if (s.maxCopies < 1) s.maxCopies = 0;
    return s;
}

namespace ArrayIDs {

// Turns an id and two numbers into a new id, with the same input giving the same result. Two
// 64-bit hashes run over the same bytes from different starting values and together fill the 16
// bytes. The numbers are fed in lowest byte first by shifting, so the result does not depend on
// the machine's byte order.
Uuid derive(const Uuid& id, std::uint64_t tag, std::uint64_t index) {
    // The hash of the id and tag, the first 24 bytes, is kept for the next
    // call: a copy's paths differ only in their index.
    struct Prefix {
        Uuid id;
        std::uint64_t tag = 0;
        std::uint64_t h1 = 0, h2 = 0;
        bool known = false;
    };
    // Each thread has its own remembered prefix, so calls from several threads need no lock.
    thread_local Prefix last;
    auto step = [](std::uint64_t h, std::uint8_t b) { return (h ^ b) * 0x100000001b3ULL; };
    // The known flag matters on a thread's first call, when a default id with tag 0 would
    // otherwise match a prefix that was never computed.
    if (!last.known || last.tag != tag || last.id != id) {
        std::uint64_t h1 = 0xcbf29ce484222325ULL, h2 = 0x84222325cbf29ce4ULL;
        for (std::uint8_t b : id.bytes) h1 = step(h1, b), h2 = step(h2, b);
        for (int i = 0; i < 8; ++i) {
            const auto b = static_cast<std::uint8_t>(tag >> (8 * i));
            h1 = step(h1, b), h2 = step(h2, b);
        }
        last = Prefix{id, tag, h1, h2, true};
    }
    // Continues on copies, so the remembered state stays at the end of the prefix and the next
    // index can start from it.
    std::uint64_t h1 = last.h1, h2 = last.h2;
    for (int i = 0; i < 8; ++i) {
        const auto b = static_cast<std::uint8_t>(index >> (8 * i));
        h1 = step(h1, b), h2 = step(h2, b);
    }
    Uuid out;
    for (int i = 0; i < 8; ++i) {
        // Writes the high byte first: the shift goes from 56 at i = 0 down to 0 at i = 7.
        out.bytes[i] = static_cast<std::uint8_t>(h1 >> (56 - 8 * i));
        out.bytes[8 + i] = static_cast<std::uint8_t>(h2 >> (56 - 8 * i));
    }
    // Sets the UUID version to 8 and the variant bits to binary 10, keeping the other bits. For
    // example, 0xA7 in byte 6 becomes 0x87, and 0xFF in byte 8 becomes 0xBF.
    out.bytes[6] = static_cast<std::uint8_t>((out.bytes[6] & 0x0F) | 0x80);
    out.bytes[8] = static_cast<std::uint8_t>((out.bytes[8] & 0x3F) | 0x80);
    return out;
}

// Tag 0 is reserved for groups, and paths use their copy number as the tag. Copies must therefore
// count from 1: copyPath(id, 0, 4) would equal copyGroup(id, 5).
Uuid copyGroup(const Uuid& arrayID, std::uint64_t copy) { return derive(arrayID, 0, copy); }
Uuid copyPath(const Uuid& arrayID, std::uint64_t copy, std::uint64_t path) { return derive(arrayID, copy, path + 1); }

} // namespace ArrayIDs

namespace {
// Entry k - 1 holds the group of copy k. A count of zero or less gives an empty list.
std::vector<Uuid> copyGroups(const Uuid& id, std::int64_t n) {
    std::vector<Uuid> out;
    for (std::int64_t k = 1; k <= n; ++k) out.push_back(ArrayIDs::copyGroup(id, static_cast<std::uint64_t>(k)));
    return out;
}
} // namespace

// The group ids are computed from the parameters rather than from id_ and copyCount_, so the order
// in which the members are declared does not matter.
PathArray::PathArray(Uuid id, std::vector<Uuid> groups, std::vector<Uuid> paths, ArraySettings s, std::int64_t count)
    : sourceGroupIDs(std::move(groups)), sourcePathIDs(std::move(paths)), settings(s), id_(id), copyCount_(count),
      copyGroupIDs_(copyGroups(id, count)) {}

// A new id changes the id of each copy group, so group ids taken earlier no longer match this
// array.
void PathArray::setID(const Uuid& id) {
    if (id == id_) return;
    id_ = id;
    copyGroupIDs_ = copyGroups(id_, copyCount_);
}

// An id depends on its copy number and not on the total, so going from 3 to 5 copies leaves the
// first three ids as they were.
void PathArray::setCopyCount(std::int64_t count) {
    if (count == copyCount_) return;
    copyCount_ = count;
    copyGroupIDs_ = copyGroups(id_, copyCount_);
}

nlohmann::json PathArray::toJson() const {
    nlohmann::json groups = nlohmann::json::array(), paths = nlohmann::json::array();
    for (const Uuid& u : sourceGroupIDs) groups.push_back(json::uuid(u));
    for (const Uuid& u : sourcePathIDs) paths.push_back(json::uuid(u));
    return {{"id", json::uuid(id_)},
            {"sourceGroupIDs", std::move(groups)},
            {"sourcePathIDs", std::move(paths)},
            {"settings", settings.toJson()},
            {"copyCount", copyCount_}};
}

PathArray PathArray::fromJson(const nlohmann::json& j) {
    json::requireObject(j, "arrays[]");
    auto ids = [&](const char* key) {
        std::vector<Uuid> out;
        // An absent list reads as empty, but an entry that is present must be a valid id.
        if (const auto* a = json::optional(j, key))
            for (const auto& e : json::requireArray(*a, key)) out.push_back(json::asUuid(e, key));
        return out;
    };
    const Uuid id = json::requireUuid(j, "id");
    ArraySettings settings;
    if (const auto* s = json::optional(j, "settings")) settings = ArraySettings::fromJson(*s);
    std::int64_t count = json::optionalInt(j, "copyCount").value_or(0);
    // Copy groups are derived one by one; a damaged count must not make millions of them.
    if (count < 1) count = 0;
    // The limit itself is still accepted. The check stands before the constructor call because
    // that is where the ids are generated.
    if (count > maxCopyCount) throw DecodingError::dataCorrupted("copyCount", "The array copy count is too large.");
    return {id, ids("sourceGroupIDs"), ids("sourcePathIDs"), settings, count};
}

} // namespace quarn

std::size_t std::hash<quarn::ArraySettings>::operator()(const quarn::ArraySettings& s) const noexcept {
    quarn::Hasher h;
    h.add(static_cast<std::int64_t>(s.layout)).add(s.rows).add(s.columns).add(s.gapX).add(s.gapY);
    h.add(s.centreSpacing).add(static_cast<std::int64_t>(s.startCorner)).add(s.count).add(s.radius);
    h.add(s.startAngle).add(s.faceCentre).add(s.fillGap).add(s.margin).add(s.allowTurns).add(s.maxCopies);
    return h.value();
}

std::size_t std::hash<quarn::PathArray>::operator()(const quarn::PathArray& a) const noexcept {
    quarn::Hasher h;
    // The copy group ids are left out since they follow from the id and the count.
    h.addHashed(a.id()).add(a.copyCount());
    for (const auto& u : a.sourceGroupIDs) h.addHashed(u);
    for (const auto& u : a.sourcePathIDs) h.addHashed(u);
    h.addHashed(a.settings);
    return h.value();
}
