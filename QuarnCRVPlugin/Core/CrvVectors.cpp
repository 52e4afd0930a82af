/*
 * Searches a raw byte stream for contours, span lists and groups by pattern, and turns span lists
 * into vector paths. findContourObjects reads one list for each contour object it locates, while
 * scanBareContours looks for lists without regard to objects; both place a list with
 * findContourHeader and read it with parseSpans. polyline then converts such a list to a path.
 * groupMembers needs the contour keys beforehand, because it resolves groups down to those keys.
 * Reading is charged to a CrvBudget: once that is spent, a scan stops with what it has found and
 * sets a flag, whereas cancellation throws and returns nothing.
 */
#include "QuarnCRVPlugin/Core/CrvVectors.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "QuarnCore/Foundation/Cancellation.h"
#include "QuarnCRVPlugin/Core/ArchiveBytes.h"

namespace quarn::crv {

namespace {

using VectorReader = CrvVectorReader;

constexpr std::uint8_t objectMarker[] = {0x0A, 0, 0, 0};
constexpr std::size_t objectHeaderBytes = 44;
constexpr std::size_t spanRecordBytes = 61;

void pollCancel(const CrvBudget& work) {
    if (work.cancelled())
        throw CancelledError();
}

// Does no bounds check of its own: at + n must not exceed the size.
bool allZero(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t n) {
    return std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                       bytes.begin() + static_cast<std::ptrdiff_t>(at + n), [](std::uint8_t b) { return b == 0; });
}

// The test p <= size comes first so that the unsigned subtraction cannot wrap. The 44 bytes it
// then guarantees cover the zero field at 36 to 43, the last one read.
bool isObjectHeader(std::span<const std::uint8_t> bytes, std::size_t p) {
    return p <= bytes.size() && bytes.size() - p >= objectHeaderBytes && u32(bytes, p) == 10 &&
           allZero(bytes, p + 36, 8);
}

// Copies without a bounds check, so callers pass offsets inside a header already known to be
// complete.
ObjectKey keyAt(std::span<const std::uint8_t> bytes, std::size_t at) {
    ObjectKey key{};
    std::memcpy(key.data(), bytes.data() + at, key.size());
    return key;
}

// Rejects NaN and infinity as well as large values, since any eight bytes can be read as a double.
// The limit itself is excluded.
bool coordinate(double v, double limit) { return std::isfinite(v) && std::abs(v) < limit; }

} // namespace

// Returns the first plausible header whose marker starts in [from, to). Relative to the marker,
// the level is at 4, the tolerance at 8, ten zero bytes at 16, the span count at 26 and the first
// span at 30.
std::optional<VectorReader::ContourHeader> VectorReader::findContourHeader(std::span<const std::uint8_t> bytes, std::size_t from,
                                                               std::size_t to) {
    static constexpr std::uint8_t marker[] = {7, 0, 0, 0};
    const std::size_t end = std::min(to, bytes.size());
    for (std::size_t a = from; a < end;) {
        // The marker only has to start below the bound.
        const std::size_t h = findBytes(bytes, marker, a, std::min(bytes.size(), end + 3));
        if (h == npos || h >= end)
            return std::nullopt;
        // Later matches would have even fewer bytes left, so the search ends here instead of
        // moving on.
        if (bytes.size() - h < 30)
            return std::nullopt;
        const auto level = static_cast<std::int32_t>(u32(bytes, h + 4));
        const double tolerance = f64(bytes, h + 8);
        const std::uint32_t count = u32(bytes, h + 26);
        // Four marker bytes turn up by chance, so the surrounding fields must be plausible too. A
        // NaN tolerance fails both comparisons, and a count of zero is refused, so an accepted
        // header promises at least one span.
        if (level >= -1 && level <= 99'999 && tolerance > 1e-9 && tolerance < 0.1 && allZero(bytes, h + 16, 10) &&
            count >= 1 && count <= 500'000)
            return ContourHeader{h, h + 30, count};
        a = h + 1;
    }
    return std::nullopt;
}

// Reads count consecutive records, all or nothing: one bad record discards the list. A null result
// can also mean that the budget ran out, which callers tell apart by looking at the budget's
// counters.
std::optional<std::vector<VectorReader::Span>> VectorReader::parseSpans(std::span<const std::uint8_t> bytes, std::size_t at,
                                                            std::uint32_t count, CrvBudget* budget) {
    std::vector<Span> spans;
    std::size_t p = at;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (p > bytes.size() || bytes.size() - p < spanRecordBytes)
            return std::nullopt;
        // A crafted stream offers many long span lists that fail late; each record is work.
        if (budget && !budget->spend(spanRecordBytes))
            return std::nullopt;
        const std::uint8_t kind = bytes[p];
        const std::uint32_t dimension = u32(bytes, p + 1);
        const std::uint32_t code = u32(bytes, p + 5);
        if (dimension != 2 && dimension != 3)
            return std::nullopt;
        Span span;
        span.start = {f64(bytes, p + 9), f64(bytes, p + 17)};
        span.end = {f64(bytes, p + 33), f64(bytes, p + 41)};
        for (double v : {span.start.x, span.start.y, span.end.x, span.end.y})
            if (!coordinate(v, 100'000))
                return std::nullopt;
        // Records vary in length. The common part takes 61 bytes, or 69 with dimension 3, and the
        // tail depends on the kind: none for a line, 8 bytes for an arc, 32 for a bezier. A bezier
        // of dimension 2 thus moves p by 93.
        const std::size_t t = p + spanRecordBytes + (dimension == 3 ? 8 : 0);
        if (kind == 0 && code == 1) {
            span.kind = Span::Kind::line;
            p = t;
        } else if (kind == 1 && code == 0) {
            span.kind = Span::Kind::arc;
            span.bulge = f64(bytes, t);
            if (!coordinate(span.bulge, 10'000))
                return std::nullopt;
            p = t + 8;
        } else if (kind == 2 && code == 6) {
            span.kind = Span::Kind::bezier;
            span.c1 = {f64(bytes, t), f64(bytes, t + 8)};
            span.c2 = {f64(bytes, t + 16), f64(bytes, t + 24)};
            for (double v : {span.c1.x, span.c1.y, span.c2.x, span.c2.y})
                if (!coordinate(v, 100'000))
                    return std::nullopt;
            p = t + 32;
        } else {
            return std::nullopt;
        }
        // Each span must begin where the previous one ended, which makes the list one continuous
        // path. polyline relies on this, as it uses only the first span's start and afterwards
        // just the ends.
        if (!spans.empty() && spans.back().end.distance(span.start) > 1e-6)
            return std::nullopt;
        spans.push_back(span);
    }
    return spans;
}

// The first contour object directly follows the class name; the others are recognised by a
// two-byte tag in front of their header. That tag is not known in advance, so one pass counts
// candidates and a second collects the objects carrying the winner.
VectorReader::Contours VectorReader::findContourObjects(std::span<const std::uint8_t> bytes, CrvBudget* budget) {
    CrvBudget local;
    CrvBudget& work = CrvBudget::givenOr(budget, local, bytes.size());
    Contours out;
    // The name is matched together with its 16-bit little-endian length, 12.
    static constexpr std::uint8_t className[] = {0x0C, 0, 'v', 'c', 'C', 'a', 'd', 'C', 'o', 'n', 't', 'o', 'u', 'r'};
    const std::size_t named = findBytes(bytes, className, 0);
    if (named == npos)
        return out;
    const std::size_t p0 = named + sizeof className;
    if (!isObjectHeader(bytes, p0))
        return out;

    // The contour class's tag is the one that precedes most object headers.
    std::unordered_map<std::uint16_t, std::size_t> census;
    // Starting behind the first header also keeps h - 2 inside the stream.
    for (std::size_t h = findBytes(bytes, objectMarker, p0 + objectHeaderBytes); h != npos;
         h = findBytes(bytes, objectMarker, h + 1)) {
        pollCancel(work);
        if (!isObjectHeader(bytes, h))
            continue;
        const std::uint16_t tag = u16(bytes, h - 2);
        if ((tag & 0x8000) && tag != 0xFFFF)
            ++census[tag];
    }
    std::vector<std::size_t> positions{p0};
    if (!census.empty()) {
        // Equal counts go to the smaller tag.
        const auto best = std::max_element(census.begin(), census.end(), [](const auto& a, const auto& b) {
            // A larger tag ranks lower on a tie, so the result does not depend on the map's
            // iteration order. With 0x8003 and 0x8005 seen seven times each, 0x8003 wins.
            return a.second < b.second || (a.second == b.second && a.first > b.first);
        });
        const std::uint16_t tag = best->first;
        // Tag in little-endian order, then the object marker: 0x8003 gives 03 80 0A 00 00 00. The
        // header itself therefore starts two bytes after a match.
        const std::uint8_t tagged[] = {static_cast<std::uint8_t>(tag), static_cast<std::uint8_t>(tag >> 8), 0x0A, 0, 0, 0};
        for (std::size_t h = findBytes(bytes, tagged, p0); h != npos; h = findBytes(bytes, tagged, h + 1)) {
            pollCancel(work);
            if (isObjectHeader(bytes, h + 2))
                positions.push_back(h + 2);
        }
        std::sort(positions.begin(), positions.end());
        positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    }

    for (std::size_t i = 0; i < positions.size(); ++i) {
        pollCancel(work);
        const std::size_t p = positions[i];
        // The next object bounds the search for this one's list, so an object without a list does
        // not take its neighbour's. This needs positions in ascending order.
        const std::size_t end = i + 1 < positions.size() ? positions[i + 1] : bytes.size();
        const auto header = findContourHeader(bytes, p + objectHeaderBytes, end);
        if (!header)
            continue;
        auto spans = parseSpans(bytes, header->spansAt, header->count, &work);
        if (!spans) {
            // A malformed list costs only its own object, but a spent budget would fail every
            // later list too, so the loop ends and keeps the objects read so far.
            if (work.examinedBytes >= work.workLimit) {
                out.workBudgetSpent = true;
                break;
            }
            continue;
        }
        // The two keys are not interchangeable: groupMembers compares its contour set with keys
        // read at offset 4, the one stored last here.
        out.objects.push_back({keyAt(bytes, p + 20), std::move(*spans), keyAt(bytes, p + 4)});
    }
    return out;
}

VectorReader::BareContours VectorReader::scanBareContours(std::span<const std::uint8_t> bytes, CrvBudget* budget) {
    CrvBudget local;
    CrvBudget& work = CrvBudget::givenOr(budget, local, bytes.size());
    BareContours out;
    for (std::size_t from = 0;;) {
        pollCancel(work);
        const auto header = findContourHeader(bytes, from, bytes.size());
        if (!header)
            break;
        // Retries go on one byte behind the marker, so a long list that fails
        // late can be read again from each of its records: the work budget bounds that.
        auto spans = parseSpans(bytes, header->spansAt, header->count, &work);
        if (!spans && work.examinedBytes >= work.workLimit) {
            out.workBudgetSpent = true;
            break;
        }
        if (spans)
            out.spanLists.push_back(std::move(*spans));
        // The step is one byte after a success as well, so markers inside a list just read are
        // also tried. It always moves forward, which ends the loop.
        from = header->markerAt + 1;
    }
    return out;
}

// Gives no path for an empty list or for one that shrinks below two points when cleaned. Each path
// gets a new random id, so converting the same spans twice yields different ids.
std::optional<VectorPath> VectorReader::polyline(const std::vector<Span>& spans, double scale, double originX,
                                           double originY) {
    if (spans.empty())
        return std::nullopt;
    // The origin is in source units and is subtracted before scaling: with origin 1 and scale 10,
    // x = 3 becomes 20.
    auto place = [&](Vec2 q) { return Vec2((q.x - originX) * scale, (q.y - originY) * scale); };
    PathCurve curve;
    curve.start = place(spans.front().start);
    bool allLines = true;
    for (const Span& span : spans) {
        switch (span.kind) {
        case Span::Kind::line:
            curve.segments.push_back(PathSegment::line(place(span.end)));
            break;
        case Span::Kind::arc:
            allLines = false;
            // The bulge is a ratio and stays unscaled, because equal scaling in x and y keeps the
            // arc's shape.
            curve.segments.push_back(PathSegment::arc(place(span.end), span.bulge));
            break;
        case Span::Kind::bezier:
            allLines = false;
            curve.segments.push_back(PathSegment::cubic(place(span.c1), place(span.c2), place(span.end)));
            break;
        }
    }
    const std::size_t n = curve.segments.size();
    // The gap is measured after scaling. Two straight lines out and back enclose nothing and stay
    // open, while two arcs can form a full circle; a single segment is never closed.
    const bool closed = curve.end().distance(curve.start) < 1e-4 && (n >= 3 || (n == 2 && !allLines));
    if (closed) {
        PathSegment& last = curve.segments.back();
        const Vec2 oldEnd = last.to;
        // Removes the remaining gap so that the end equals the start exactly. A control point that
        // coincided with the old end moves along, otherwise a tiny handle would appear there.
        last.to = curve.start;
        if (last.isCubic()) {
            if (last.c1 == oldEnd)
                last.c1 = curve.start;
            if (last.c2 == oldEnd)
                last.c2 = curve.start;
        }
    }
    VectorPath path = allLines ? VectorPath(Uuid::random(), curve.knots(closed), closed)
                               : VectorPath(Uuid::random(), std::move(curve), closed);
    VectorPath clean = path.cleaned(1e-6);
    if (clean.points().size() < 2)
        return std::nullopt;
    return clean;
}

// Accepts exactly 16 bytes, which also bounds the copy into the id.
std::optional<Uuid> VectorReader::uuid(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != 16)
        return std::nullopt;
    Uuid id;
    std::copy(bytes.begin(), bytes.end(), id.bytes.begin());
    return id;
}

namespace {

// Group expansion over the object records of the stream, with failed
// expansions remembered per depth (an expansion's outcome depends only on the
// record and the depth) and every member step charged to the work budget.
class GroupExpander {
public:
    GroupExpander(std::span<const std::uint8_t> bytes, const std::set<ObjectKey>& contours, CrvBudget& work,
                  VectorReader::Groups& out)
        : bytes_(bytes), contours_(contours), work_(work), out_(out) {}

    // Records must be added in ascending stream order and all before run, because walk finds a
    // group's members in the records that follow it.
    void addRecord(std::size_t position) {
        positions_.push_back(position);
        ids_.push_back(keyAt(bytes_, position + 4));
        failedAt_.push_back(0);
    }

    void run() {
        for (std::size_t i = 0; i < ids_.size() && !spent_; ++i) {
            // A group already stored as a nested member of an earlier one is not expanded again
            // from depth 0.
            if (contours_.contains(ids_[i]) || out_.members.contains(ids_[i]))
                continue;
            auto expanded = expand(i, 0);
            if (expanded && !expanded->members.empty())
                out_.members[ids_[i]] = std::move(expanded->members);
        }
        out_.workBudgetSpent = spent_;
    }

private:
    struct Expansion {
        std::vector<ObjectKey> members;
        std::size_t next = 0;
    };

    std::optional<Expansion> expand(std::size_t i, int depth) {
        // The last record cannot be a group, since the member count is read relative to the record
        // after it.
        if (depth >= VectorReader::maxGroupDepth || i + 1 >= ids_.size() || spent_)
            return std::nullopt;
        // The mask has 32 bits, so maxGroupDepth must not exceed 32.
        const std::uint32_t depthBit = std::uint32_t{1} << depth;
        if (failedAt_[i] & depthBit)
            return std::nullopt;
        auto result = walk(i, depth);
        // Running out of budget says nothing about the record, so it is not remembered as a
        // failure.
        if (!result && !spent_)
            failedAt_[i] |= depthBit;
        return result;
    }

    // The member count sits just before the first member's header. If that header is at 500, the
    // value 1 must be at 490 and the count at 494, followed by two more bytes.
    std::optional<Expansion> walk(std::size_t i, int depth) {
        const std::size_t e = positions_[i + 1];
        // The check on e keeps the unsigned subtraction from wrapping.
        if (e < 10 || u32(bytes_, e - 10) != 1)
            return std::nullopt;
        const std::uint32_t k = u32(bytes_, e - 6);
        if (k < 1 || k > VectorReader::maxGroupMembers)
            return std::nullopt;
        if (work_.cancelled())
            throw CancelledError();
        Expansion out;
        std::size_t j = i + 1;
        for (std::uint32_t m = 0; m < k; ++m) {
            // Fewer records than the count promises means this was no group.
            if (j >= ids_.size())
                return std::nullopt;
            if (!work_.spend(objectHeaderBytes)) {
                spent_ = true;
                return std::nullopt;
            }
            if (contours_.contains(ids_[j])) {
                out.members.push_back(ids_[j]);
                ++j;
                continue;
            }
            if (auto nested = expand(j, depth + 1)) {
                // The copy into the outer list must come before the move below, which empties the
                // nested list. The outer group ends up with contour keys only, and the nested
                // group keeps its own entry even if the outer walk fails later.
                out.members.insert(out.members.end(), nested->members.begin(), nested->members.end());
                out_.members[ids_[j]] = std::move(nested->members);
                j = nested->next;
            } else {
                if (spent_)
                    return std::nullopt;
                // A record that is neither contour nor group still uses up one of the k places but
                // adds no key.
                ++j;
            }
        }
        out.next = j;
        return out;
    }

    std::span<const std::uint8_t> bytes_;
    const std::set<ObjectKey>& contours_;
    CrvBudget& work_;
    VectorReader::Groups& out_;
    std::vector<std::size_t> positions_;
    std::vector<ObjectKey> ids_;
    std::vector<std::uint32_t> failedAt_;  // bit d: expanding at depth d failed
    bool spent_ = false;
};

} // namespace

// Every object header in the stream becomes a record, whatever its class; the expander then
// decides by content which ones are groups.
VectorReader::Groups VectorReader::groupMembers(std::span<const std::uint8_t> bytes, const std::set<ObjectKey>& contours,
                                    CrvBudget* budget) {
    CrvBudget local;
    CrvBudget& work = CrvBudget::givenOr(budget, local, bytes.size());
    Groups out;
    static constexpr std::string_view groupClass = "vcCadObjectGroup";
    const std::span<const std::uint8_t> groupName(reinterpret_cast<const std::uint8_t*>(groupClass.data()),
                                                  groupClass.size());
    if (findBytes(bytes, groupName, 0) == npos)
        return out;
    GroupExpander expander(bytes, contours, work, out);
    for (std::size_t h = findBytes(bytes, objectMarker, 0); h != npos; h = findBytes(bytes, objectMarker, h + 1)) {
        // Ends the scan, as later matches lie even closer to the end, and guarantees the bytes
        // that the zero test and the key read need.
        if (bytes.size() - h < objectHeaderBytes)
            break;
        if (allZero(bytes, h + 36, 8))
            expander.addRecord(h);
    }
    expander.run();
    return out;
}

} // namespace quarn::crv
