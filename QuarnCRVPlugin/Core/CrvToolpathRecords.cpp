/*
 * Finds toolpath records in a raw byte stream by matching known byte patterns, since nothing here
 * relies on an index of where they lie. The parse function makes five passes: headers, node
 * ownership, a census of class tags, parameters, and vector lists. The header pass has to run
 * first, because it fills the list, sorted by offset, that the node and parameter passes search
 * and whose neighbours bound the vector pass. ToolpathScan decodes strings, values and bits for
 * these passes and shares one work budget among them. Once that budget refuses a charge, the scan
 * stays spent and parse returns what it has found so far.
 */
#include "QuarnCRVPlugin/Core/CrvToolpathRecords.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "QuarnCore/Foundation/Cancellation.h"
#include "QuarnCRVPlugin/Core/ArchiveBytes.h"

namespace quarn::crv {

using ToolpathReader = CrvToolpathReader;

// Tries the payload cases in turn and truncates doubles by the cast, so 3.9 gives 3 and −3.9 gives
// −3. Text, uuids, NaN and doubles out of range give nothing.
std::optional<std::int64_t> ToolpathReader::Value::integer() const {
    if (const auto* i = std::get_if<std::int64_t>(&payload))
        return *i;
    if (const auto* b = std::get_if<bool>(&payload))
        return *b ? 1 : 0;
    // Casting a double that does not fit an int64 is undefined behaviour, so the range is tested
    // before the cast.
    if (const auto* d = std::get_if<double>(&payload)) {
        // 2^63 itself is out of range; −2^63 is in.
        if (std::isfinite(*d) && *d >= -9223372036854775808.0 && *d < 9223372036854775808.0)
            return static_cast<std::int64_t>(*d);
    }
    return std::nullopt;
}

namespace {

// All 17 bytes must match for the parameter pass to accept a record opening here. The bit reader
// compares the first six and then steps over the same 17.
constexpr std::uint8_t parameterClass[] = {0xFF, 0xFF, 0x01, 0x00, 0x0B, 0x00, 'u', 't', 'P', 'a', 'r',
                                           'a',  'm',  'e',  't',  'e',  'r'};
constexpr std::uint8_t wideMarker[] = {0xFF, 0xFE, 0xFF};

// Testing at against the size first keeps the subtraction from wrapping. With 12 bytes, at = 10
// and a pattern of 3, two bytes remain and the answer is false.
bool bytesAt(std::span<const std::uint8_t> bytes, std::size_t at, std::span<const std::uint8_t> pattern) {
    return at <= bytes.size() && bytes.size() - at >= pattern.size() &&
           std::equal(pattern.begin(), pattern.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

bool wideAt(std::span<const std::uint8_t> bytes, std::size_t at) { return bytesAt(bytes, at, wideMarker); }

// Whether n bytes can be read from at. Written as a subtraction, so a huge n cannot overflow a sum
// and pass.
bool fits(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t n) {
    return at <= bytes.size() && bytes.size() - at >= n;
}

// The end is the offset just past the value, where the caller goes on reading.
struct ReadValue {
    ToolpathReader::Value value;
    std::size_t end = 0;
};

struct ReadParameter {
    std::string name;
    ToolpathReader::Value value;
    std::size_t end = 0;
};

// The passes over the stream, sharing the budget: every string decoded and
// every record read is charged before it is decoded.
class ToolpathScan {
public:
    // Keeps a view of the bytes and a reference to the budget, so both must outlive the scan.
    ToolpathScan(std::span<const std::uint8_t> bytes, CrvBudget& work) : bytes_(bytes), work_(work) {}

    bool spent() const { return spent_; }

    // The first refusal is remembered: later charges fail even if they are small enough to fit, so
    // a pass cannot carry on with cheap records after an expensive one was refused.
    bool spend(std::size_t amount) {
        if (spent_ || !work_.spend(amount)) {
            spent_ = true;
            return false;
        }
        return true;
    }

    // Cancellation leaves parse as an exception, so the toolpaths collected so far are dropped. A
    // spent budget, in contrast, returns them.
    void poll() const {
        if (work_.cancelled())
            throw CancelledError();
    }

    // An empty result means either that no string starts here or that the budget ran out. The
    // passes tell these apart by asking spent() in their loop conditions.
    std::optional<ArchiveString> string(std::size_t at) {
        const auto extent = archiveExtent(bytes_, at);
        if (!extent || !spend(4 + extent->textBytes))
            return std::nullopt;
        return ArchiveString{decodeArchiveText(bytes_, *extent), extent->end()};
    }

    // Demands the wide marker before anything is charged, so other strings are refused at no cost.
    // The end is written on success alone, which lets a caller pass the same variable as start and
    // end.
    std::optional<std::string> wideString(std::size_t at, std::size_t* end) {
        if (!wideAt(bytes_, at))
            return std::nullopt;
        auto s = string(at);
        if (!s)
            return std::nullopt;
        *end = s->end;
        return std::move(s->text);
    }

    // Reads a value whose size follows from its kind. An unknown kind has no known length, so
    // nothing after it could be located and the whole record is refused.
    std::optional<ReadValue> value(std::uint32_t kind, std::size_t at) {
        switch (kind) {
        case 0:
            if (!fits(bytes_, at, 8))
                return std::nullopt;
            return ReadValue{{f64(bytes_, at)}, at + 8};
        case 1:
            if (!fits(bytes_, at, 4))
                return std::nullopt;
            // Going through int32 keeps the sign: stored bytes FF FF FF FF become −1 and not
            // 4294967295.
            return ReadValue{{std::int64_t{static_cast<std::int32_t>(u32(bytes_, at))}}, at + 4};
        case 2:
            if (!fits(bytes_, at, 1))
                return std::nullopt;
            return ReadValue{{bytes_[at] != 0}, at + 1};
        case 3: {
            auto s = string(at);
            if (!s)
                return std::nullopt;
            return ReadValue{{std::move(s->text)}, s->end};
        }
        case 4: {
            if (!fits(bytes_, at, 16))
                return std::nullopt;
            ObjectKey key{};
            // The 16 bytes are copied in stored order, just as the vector pass does, so keys from
            // both places compare equal.
            std::memcpy(key.data(), bytes_.data() + at, 16);
            return ReadValue{{key}, at + 16};
        }
        default:
            return std::nullopt;
        }
    }

    // The 2, a name, a kind and its value.
    std::optional<ReadParameter> parameter(std::size_t b) {
        // The flat charge covers the record itself. The name, and a text value, add their own cost
        // inside string().
        if (u32(bytes_, b) != 2 || !spend(8))
            return std::nullopt;
        auto name = string(b + 4);
        if (!name || !fits(bytes_, name->end, 4))
            return std::nullopt;
        auto v = value(u32(bytes_, name->end), name->end + 4);
        if (!v)
            return std::nullopt;
        return ReadParameter{std::move(name->text), std::move(v->value), v->end};
    }

    // Reads the fixed fields first and then one of two layouts for the rest, chosen by the
    // version. Any refusal drops the bit, and header() then drops the toolpath with it.
    std::optional<ToolpathReader::RawTool> bit(std::size_t t) {
        if (u32(bytes_, t) != 2 || !spend(93))
            return std::nullopt;
        ToolpathReader::RawTool tool;
        const std::uint32_t type = u32(bytes_, t + 4);
        const std::uint32_t version = u32(bytes_, t + 16);
        // The five measures fill t + 21 to t + 60, then come the rate units at 61 and the rpm at
        // 65, so 73 bytes cover the fixed fields read below.
        if (type > 63 || (version != 7 && version != 8) || !fits(bytes_, t, 73))
            return std::nullopt;
        tool.type = static_cast<int>(type);
        tool.metric = bytes_[t + 20] == 1;
        double* measures[] = {&tool.diameter, &tool.passDepth, &tool.stepover, &tool.feed, &tool.plunge};
        for (std::size_t k = 0; k < 5; ++k) {
            *measures[k] = f64(bytes_, t + 21 + 8 * k);
            // One NaN or infinity refuses the bit, so the tool built from it later starts from
            // finite measures.
            if (!std::isfinite(*measures[k]))
                return std::nullopt;
        }
        tool.rateUnits = static_cast<std::int32_t>(u32(bytes_, t + 61));
        tool.rpm = static_cast<std::int32_t>(u32(bytes_, t + 65));
        if (version == 7) {
            const std::uint32_t n = u32(bytes_, t + 73);
            // The name's length is bounded and checked against the stream before the name is
            // charged and read. Zero bytes at both ends are then cut off, so a name of zeros alone
            // ends up empty.
            if (!fits(bytes_, t + 73, 4) || n > 4095 || !fits(bytes_, t + 77, n) || !spend(n))
                return std::nullopt;
            auto name = bytes_.subspan(t + 77, n);
            while (!name.empty() && name.front() == 0)
                name = name.subspan(1);
            while (!name.empty() && name.back() == 0)
                name = name.first(name.size() - 1);
            tool.name = latin1ToUtf8(name);
            return tool;
        }
        const std::uint32_t count = u32(bytes_, t + 89);
        if (!fits(bytes_, t + 89, 4) || count > 63)
            return std::nullopt;
        std::size_t q = t + 93;
        for (std::uint32_t i = 0; i < count; ++i) {
            // An item is introduced either by the class name in full, 17 bytes, or by a two-byte
            // tag. The items are read just to learn where each one ends, and their names and
            // values are dropped.
            if (bytesAt(bytes_, q, std::span(parameterClass).first(6)))
                q += 17;
            else
                q += 2;
            const auto item = parameter(q);
            if (!item)
                return std::nullopt;
            q = item->end;
        }
        std::size_t end = 0;
        // Two wide strings have to follow the items. Their texts are not kept, but a stream
        // without them is not taken for a bit.
        if (!wideString(q, &end) || !wideString(end, &end))
            return std::nullopt;
        std::size_t nameEnd = 0;
        // The name is optional here: if none can be read, the bit is still accepted with an empty
        // name.
        if (auto name = wideString(end + 132, &nameEnd))
            tool.name = std::move(*name);
        return tool;
    }

    // A toolpath header at j: 10, 16 bytes, a wide name, the bit's class tag, the bit.
    std::optional<ToolpathReader::RawToolpath> header(std::size_t j) {
        // The name starts at j + 20, after the 10 and the 16 bytes. The class tag behind it
        // decides where the bit begins.
        std::size_t p = 0;
        auto name = wideString(j + 20, &p);
        if (!name || !fits(bytes_, p, 2))
            return std::nullopt;
        std::size_t t = p + 2;
        // Two FF bytes mean the class name is written out: six bytes, then the name. A name of 9
        // characters puts the bit at p + 15, while a plain two-byte tag puts it at p + 2.
        if (bytes_[p] == 0xFF && bytes_[p + 1] == 0xFF) {
            const std::uint16_t length = u16(bytes_, p + 4);
            if (length < 5 || length > 63 || !fits(bytes_, p + 6, length))
                return std::nullopt;
            const std::string_view className(reinterpret_cast<const char*>(bytes_.data() + p + 6), length);
            if (!className.ends_with("Tool"))
                return std::nullopt;
            t = p + 6 + length;
        }
        auto tool = bit(t);
        if (!tool)
            return std::nullopt;
        ToolpathReader::RawToolpath raw;
        raw.start = j;
        raw.name = std::move(*name);
        raw.tool = std::move(*tool);
        return raw;
    }

private:
    std::span<const std::uint8_t> bytes_;
    CrvBudget& work_;
    bool spent_ = false;
};

// The toolpath whose header starts last before `k`, or none.
ToolpathReader::RawToolpath* ownerBefore(std::vector<ToolpathReader::RawToolpath>& toolpaths, std::size_t k) {
    // The search yields the first header at or after k, so the one before it is the owner. With
    // headers at 100 and 500, k = 300 belongs to 100 and k = 50 to none. The pointer is valid as
    // long as the list does not grow.
    const auto it = std::lower_bound(toolpaths.begin(), toolpaths.end(), k,
                                     [](const ToolpathReader::RawToolpath& t, std::size_t at) { return t.start < at; });
    return it == toolpaths.begin() ? nullptr : &*(it - 1);
}

} // namespace

ToolpathReader::Parsed ToolpathReader::parse(std::span<const std::uint8_t> bytes, const std::set<ObjectKey>& knownVectors,
                             CrvBudget* budget) {
    // Stands in when the caller gives no budget. The scan holds a reference to whichever one is
    // chosen, so this one has to live as long as the function.
    CrvBudget local;
    local.workLimit = CrvBudget::workFor(bytes.size());
    CrvBudget& work = budget ? *budget : local;
    ToolpathScan scan(bytes, work);
    Parsed out;
    auto& toolpaths = out.toolpaths;
    const std::size_t n = bytes.size();

    // 1. Headers.
    static constexpr std::uint8_t ten[] = {10, 0, 0, 0};
    // Offsets come up in rising order, so the list ends up sorted by start, which the binary
    // searches below depend on. Moving on by one byte also finds matches that overlap a false one.
    for (std::size_t j = findBytes(bytes, ten, 0); j != npos && j + 24 < n && !scan.spent();
         j = findBytes(bytes, ten, j + 1)) {
        scan.poll();
        // A cheap look at the marker, so that the many places where a 10 merely occurs cost no
        // budget.
        if (!wideAt(bytes, j + 20))
            continue;
        if (auto raw = scan.header(j))
            toolpaths.push_back(std::move(*raw));
    }
    // Nodes, parameters and vectors all need a header to belong to, so without one the other
    // passes have nothing to fill.
    if (toolpaths.empty()) {
        out.workBudgetSpent = scan.spent();
        return out;
    }

    // 2. Node ownership: a node record of the expected version that points at a header.
    static constexpr std::uint8_t wide[] = {0xFF, 0xFE, 0xFF};
    // The search starts at 4 so that h − 4, the record's number, cannot fall before the stream.
    for (std::size_t h = findBytes(bytes, wide, 4); h != npos && !scan.spent(); h = findBytes(bytes, wide, h + 1)) {
        scan.poll();
        const std::size_t j = h - 4;
        const std::uint32_t number = u32(bytes, j);
        if ((number != 3 && number != 4) || !(j + 8 < n))
            continue;
        const auto nodeName = scan.string(h);
        if (!nodeName)
            continue;
        const std::size_t w = nodeName->end;
        const auto tag = std::span(reinterpret_cast<const std::uint8_t*>(versionTag.data()), versionTag.size());
        // The 16 is the length of versionTag, so the text ends at w + 20, where the next two
        // numbers are checked.
        if (u32(bytes, w) != 16 || !bytesAt(bytes, w + 4, tag) || u32(bytes, w + 20) != 1 || u32(bytes, w + 24) != 36)
            continue;
        const std::size_t q = w + 28 + 37;
        if (!fits(bytes, q, 2))
            continue;
        // Works out where the object starts that the node points at. With the class name written
        // out, q = 200 and a length of 10 give 216, and a two-byte tag gives 202. Two zero bytes
        // hold no object.
        std::size_t object = 0;
        if (bytes[q] == 0xFF && bytes[q + 1] == 0xFF)
            object = fits(bytes, q + 4, 2) ? q + 6 + u16(bytes, q + 4) : q + 6;
        else if (bytes[q] == 0 && bytes[q + 1] == 0)
            continue;
        else
            object = q + 2;
        const auto it = std::lower_bound(toolpaths.begin(), toolpaths.end(), object,
                                         [](const RawToolpath& t, std::size_t at) { return t.start < at; });
        // Just an exact hit on a header counts. The mark decides whether read() makes a toolpath
        // of the record or leaves it as a further part of the one before.
        if (it != toolpaths.end() && it->start == object)
            it->ownsNode = true;
    }

    // 3. The parameter class's reference tag: the most frequent one before a
    // record's 2 and wide name; ties go to the smaller tag.
    static constexpr std::uint8_t recordOpening[] = {2, 0, 0, 0, 0xFF, 0xFE, 0xFF};
    std::unordered_map<std::uint16_t, std::size_t> census;
    for (std::size_t h = findBytes(bytes, recordOpening, 2); h != npos; h = findBytes(bytes, recordOpening, h + 1)) {
        const std::uint16_t v = u16(bytes, h - 2);
        // Tags with the top bit set are counted, except 0xFFFF, which introduces a written-out
        // class name instead.
        if ((v & 0x8000) && v != 0xFFFF)
            ++census[v];
    }
    std::optional<std::uint16_t> reference;
    // An unordered map has no fixed order, so the tie rule keeps the result the same from run to
    // run: with 0x8005 and 0x8009 seen seven times each, 0x8005 is taken.
    if (!census.empty())
        reference = std::max_element(census.begin(), census.end(), [](const auto& a, const auto& b) {
                        return a.second < b.second || (a.second == b.second && a.first > b.first);
                    })->first;

    // 4. Parameters, each owned by the header before it; the first of a name wins.
    for (std::size_t k = 0; k + 8 < n && !scan.spent();) {
        std::size_t b = 0;
        // Either opening leaves b at the record's 2: 17 bytes on after the full class name, two
        // bytes on after the reference tag.
        if (bytesAt(bytes, k, parameterClass))
            b = k + sizeof parameterClass;
        else if (reference && u16(bytes, k) == *reference && bytesAt(bytes, k + 2, recordOpening))
            b = k + 2;
        else {
            ++k;
            continue;
        }
        if ((k & 0xFFFF) == 0)
            scan.poll();
        RawToolpath* owner = ownerBefore(toolpaths, k);
        auto record = owner ? scan.parameter(b) : std::nullopt;
        // A false match moves on by a single byte, so a real record that overlaps it is still
        // found. After a good record the scan jumps to its end, so bytes inside a value are not
        // read as another record.
        if (!record) {
            ++k;
            continue;
        }
        // The name is moved out only after the map has made its own copy as the key. Both
        // containers thus hold the same names, one sorted and one in stored order.
        if (owner->params.try_emplace(record->name, std::move(record->value)).second)
            owner->paramOrder.push_back(std::move(record->name));
        k = record->end;
    }

    // 5. Vectors: the first list in each toolpath's own range whose first
    // identifier is known and at least half of whose identifiers are.
    if (!knownVectors.empty()) {
        static constexpr std::uint8_t listOpening[] = {2, 0, 0, 0, 0};
        // Reads 16 bytes without a check, so the caller has to test the bounds first.
        auto known = [&](std::size_t at) {
            ObjectKey key{};
            std::memcpy(key.data(), bytes.data() + at, 16);
            return knownVectors.contains(key);
        };
        for (std::size_t i = 0; i < toolpaths.size() && !scan.spent(); ++i) {
            // A toolpath's range ends at the next header, or at the end of the stream for the last
            // one.
            const std::size_t rangeEnd = i + 1 < toolpaths.size() ? toolpaths[i + 1].start : n;
            for (std::size_t o = findBytes(bytes, listOpening, toolpaths[i].start);
                 o != npos && o + 25 <= rangeEnd && o + 9 <= n && !scan.spent(); o = findBytes(bytes, listOpening, o + 1)) {
                scan.poll();
                const std::uint32_t count = u32(bytes, o + 5);
                // Dividing the bytes left by 16 bounds the count without a multiplication that
                // could overflow. This test must stand before known(), which relies on it.
                if (count < 1 || count > maxVectorList || (n - o - 9) / 16 < count || !known(o + 9))
                    continue;
                // Counting a long list that fails is what makes crafted streams costly.
                if (!scan.spend(16 * std::size_t{count}))
                    break;
                std::size_t hits = 0;
                for (std::uint32_t r = 0; r < count; ++r)
                    hits += known(o + 9 + 16 * r);
                // Of five identifiers two known are too few (4 < 5) and three are enough. The
                // unknown ones stay in the list, so the spec makers can count them as missing.
                if (2 * hits < count)
                    continue;
                auto& vectors = toolpaths[i].vectors;
                vectors.resize(count);
                for (std::uint32_t r = 0; r < count; ++r)
                    std::memcpy(vectors[r].data(), bytes.data() + o + 9 + 16 * r, 16);
                break;
            }
        }
    }
    out.workBudgetSpent = scan.spent();
    return out;
}

} // namespace quarn::crv
