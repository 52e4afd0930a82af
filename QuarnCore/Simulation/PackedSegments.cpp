/*
 * Stores segments as a byte stream in which each one holds two bytes of flags and then only the
 * fields that can't be inferred from the segment before it. Repeated numbers go into a shared
 * table and are referred to by place. Every blockSize segments push() saves a Key with the running
 * state, so a Cursor can start there and replay the stream without what came before. Queries
 * bisect the keys and decode at most one block. The writing in push() and the reading in
 * Cursor::next() must agree field by field, in order and in the state they carry along.
 */
#include "QuarnCore/Simulation/PackedSegments.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <unordered_map>

namespace quarn {

namespace {

// Which fields a segment writes; a clear bit means "as before".
enum Flag : std::uint16_t {
    // The two low bits hold the kind itself, 0 to 2. The bits don't give the order of the fields
    // in the stream: the seconds, for one, come last.
    kindMask = 0x3,
    startWritten = 1 << 2,   // else the start is the previous end
    endXWritten = 1 << 3,    // else equal to the start's
    endYWritten = 1 << 4,
    endZWritten = 1 << 5,
    centerWritten = 1 << 6,
    feedWritten = 1 << 7,
    powerWritten = 1 << 8,
    secondsWritten = 1 << 9, // else length / feed × 60, as the reader times moves
    lineWritten = 1 << 10,   // else the line after the previous one
    placeWritten = 1 << 11,  // program and toolpath
    planeWritten = 1 << 12,  // plane and turn other than the XY plane's counter-clockwise
};

// Compares bits rather than values, so that decoding gives back exactly what was pushed: 0.0 and
// -0.0 count as different, and a NaN equals itself.
bool same(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// Shared by writer and reader, so a time left out is recomputed to the same bits. The formula
// keeps the order of operations used when the G-code is timed; another order could differ in the
// last bit and force the seconds to be written. A dwell has feed 0 and derives 0, so its duration
// is stored.
double derivedSeconds(const MotionSegment& m) { return m.feed > 0 ? m.length() / m.feed * 60 : 0; }

// Seven bits a byte, lowest first, with the top bit set while more follow: 300 becomes 0xAC 0x02.
void putVarint(std::vector<std::uint8_t>& out, std::uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(v));
}

// Folds the sign into the lowest bit so that small negatives stay short: 0, -1, 1, -2 become 0, 1,
// 2, 3. A toolpath of -1 thus takes one byte instead of ten.
std::uint64_t zigzag(std::int64_t v) {
    return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}
std::int64_t unzigzag(std::uint64_t v) { return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1); }

} // namespace

// Needed only while numbers are being added; reading uses the table alone, so finish() can drop
// this.
struct PackedSegments::Writing {
    std::unordered_map<std::uint64_t, std::uint32_t> places; // a number's bits to its place in the table
};

// Reads a block's segments in order against the block's key.
struct PackedSegments::Cursor {
    const PackedSegments& store;
    const std::uint8_t* at;
    // A private copy of the block's key, moved on after each segment to play the part that last_,
    // time_ and travelled_ play in push().
    Key ref;

    std::uint64_t varint() {
        std::uint64_t v = 0;
        for (int shift = 0;; shift += 7) {
            const std::uint8_t b = *at++;
            v |= static_cast<std::uint64_t>(b & 0x7f) << shift;
            if (!(b & 0x80)) return v;
        }
    }
    double number() {
        const std::uint64_t place = varint();
        // Places are stored one higher than the table index, which leaves 0 to announce eight raw
        // bytes.
        if (place > 0) return store.table_[place - 1];
        double v;
        std::memcpy(&v, at, sizeof v);
        at += sizeof v;
        return v;
    }
    // The entry is reused from call to call, so each field must be set or reset here, even when
    // its flag is clear; a centre left standing would turn the next straight move into an arc.
    void next(Entry& e) {
        const std::uint16_t flags = static_cast<std::uint16_t>(at[0] | (at[1] << 8));
        at += 2;
        MotionSegment& m = e.segment.motion;
        m.kind = static_cast<MotionSegment::Kind>(flags & kindMask);
        if (flags & startWritten) {
            m.start.x = number();
            m.start.y = number();
            m.start.z = number();
        } else {
            m.start = ref.end;
        }
        m.end.x = flags & endXWritten ? number() : m.start.x;
        m.end.y = flags & endYWritten ? number() : m.start.y;
        m.end.z = flags & endZWritten ? number() : m.start.z;
        if (flags & centerWritten) {
            Vec3 c;
            c.x = number();
            c.y = number();
            c.z = number();
            m.center = c;
        } else {
            m.center.reset();
        }
        m.plane = ArcPlane::xy;
        m.clockwise = false;
        if (flags & planeWritten) {
            const std::uint8_t b = *at++;
            m.plane = static_cast<ArcPlane>(b & 0x7f);
            m.clockwise = (b & 0x80) != 0;
        }
        m.feed = flags & feedWritten ? number() : ref.feed;
        m.power = flags & powerWritten ? number() : ref.power;
        m.line = flags & lineWritten ? ref.line + 1 + unzigzag(varint()) : ref.line + 1;
        if (flags & placeWritten) {
            e.segment.program = static_cast<int>(varint());
            e.segment.toolpath = static_cast<int>(unzigzag(varint()));
        } else {
            e.segment.program = ref.program;
            e.segment.toolpath = ref.toolpath;
        }
        e.length = m.length();
        // Comes last because deriving the time needs the ends, centre, plane and feed already
        // decoded.
        m.seconds = flags & secondsWritten ? number() : derivedSeconds(m);
        e.segment.startTime = ref.startTime;
        e.distance = ref.distance;
        // Adds the same values in the same order as push(), so the sums arrive at the next key's
        // values without drift.
        ref.startTime += m.seconds;
        ref.distance += e.length;
        ref.end = m.end;
        ref.feed = m.feed;
        ref.power = m.power;
        ref.line = m.line;
        ref.program = e.segment.program;
        ref.toolpath = e.segment.toolpath;
    }
};

PackedSegments::PackedSegments(std::size_t tableLimit) : tableLimit_(tableLimit), writing_(std::make_unique<Writing>()) {}
PackedSegments::~PackedSegments() = default;
PackedSegments::PackedSegments(PackedSegments&&) noexcept = default;
PackedSegments& PackedSegments::operator=(PackedSegments&&) noexcept = default;
// The number lookup is copied too, so both stores can go on pushing independently; a finished
// store yields a finished copy.
PackedSegments::PackedSegments(const PackedSegments& o)
    : bytes_(o.bytes_), table_(o.table_), keys_(o.keys_), tableLimit_(o.tableLimit_), count_(o.count_), time_(o.time_),
      travelled_(o.travelled_), last_(o.last_),
      writing_(o.writing_ ? std::make_unique<Writing>(*o.writing_) : nullptr) {}
PackedSegments& PackedSegments::operator=(const PackedSegments& o) {
    // Copies first and then moves in, so a failed allocation leaves this store as it was.
    if (this != &o) *this = PackedSegments(o);
    return *this;
}

// A number already in the table costs only its place, one byte for the first 127 entries. A new
// one gets an entry while there is room; after that, or once finish() has run, it is written as a
// 0 byte and eight raw bytes.
void PackedSegments::putNumber(double v) {
    const auto bits = std::bit_cast<std::uint64_t>(v);
    if (writing_) {
        if (const auto it = writing_->places.find(bits); it != writing_->places.end()) {
            putVarint(bytes_, it->second + 1ull);
            return;
        }
        if (table_.size() < tableLimit_) {
            const auto place = static_cast<std::uint32_t>(table_.size());
            writing_->places.emplace(bits, place);
            table_.push_back(v);
            putVarint(bytes_, place + 1ull);
            return;
        }
    }
    bytes_.push_back(0);
    const std::size_t at = bytes_.size();
    bytes_.resize(at + sizeof v);
    // The position in the stream has no alignment, hence memcpy rather than a write through a
    // double pointer.
    std::memcpy(bytes_.data() + at, &v, sizeof v);
}

void PackedSegments::push(const MotionSegment& m, int program, int toolpath) {
    if (count_ % blockSize == 0) {
        // The key is the state before this segment. The offset and the two sums are filled in here
        // because last_ doesn't keep them current.
        Key k = last_;
        k.offset = bytes_.size();
        k.startTime = time_;
        k.distance = travelled_;
        keys_.push_back(k);
    }
    std::uint16_t flags = static_cast<std::uint16_t>(m.kind) & kindMask;
    const bool startSame = same(m.start.x, last_.end.x) && same(m.start.y, last_.end.y) && same(m.start.z, last_.end.z);
    if (!startSame) flags |= startWritten;
    // Ends are compared with this segment's own start, so a move along X that follows on with the
    // same feed and power on the next line takes three bytes: the flags and a one-byte place.
    if (!same(m.end.x, m.start.x)) flags |= endXWritten;
    if (!same(m.end.y, m.start.y)) flags |= endYWritten;
    if (!same(m.end.z, m.start.z)) flags |= endZWritten;
    if (m.center) flags |= centerWritten;
    if (m.plane != ArcPlane::xy || m.clockwise) flags |= planeWritten;
    if (!same(m.feed, last_.feed)) flags |= feedWritten;
    if (!same(m.power, last_.power)) flags |= powerWritten;
    if (!same(m.seconds, derivedSeconds(m))) flags |= secondsWritten;
    if (m.line != last_.line + 1) flags |= lineWritten;
    if (program != last_.program || toolpath != last_.toolpath) flags |= placeWritten;

    bytes_.push_back(static_cast<std::uint8_t>(flags & 0xff));
    bytes_.push_back(static_cast<std::uint8_t>(flags >> 8));
    if (flags & startWritten) {
        putNumber(m.start.x);
        putNumber(m.start.y);
        putNumber(m.start.z);
    }
    if (flags & endXWritten) putNumber(m.end.x);
    if (flags & endYWritten) putNumber(m.end.y);
    if (flags & endZWritten) putNumber(m.end.z);
    if (flags & centerWritten) {
        putNumber(m.center->x);
        putNumber(m.center->y);
        putNumber(m.center->z);
    }
    if (flags & planeWritten)
        bytes_.push_back(static_cast<std::uint8_t>((static_cast<unsigned>(m.plane) & 0x7f) | (m.clockwise ? 0x80 : 0)));
    if (flags & feedWritten) putNumber(m.feed);
    if (flags & powerWritten) putNumber(m.power);
    // Stores how far the line is from the expected one: 14 after 10 gives 14 - 11 = 3, zigzagged
    // to 6.
    if (flags & lineWritten) putVarint(bytes_, zigzag(m.line - (last_.line + 1)));
    if (flags & placeWritten) {
        putVarint(bytes_, static_cast<std::uint64_t>(program));
        putVarint(bytes_, zigzag(toolpath));
    }
    if (flags & secondsWritten) putNumber(m.seconds);

    ++count_;
    time_ += m.seconds;
    travelled_ += m.length();
    last_.end = m.end;
    last_.feed = m.feed;
    last_.power = m.power;
    last_.line = m.line;
    last_.program = program;
    last_.toolpath = toolpath;
}

// Pushing stays possible afterwards, but new numbers are then written in full. The table itself
// must stay, as the stream refers to it.
void PackedSegments::finish() {
    writing_.reset();
    bytes_.shrink_to_fit();
    table_.shrink_to_fit();
    keys_.shrink_to_fit();
}

// Replays a block from its key up to index `last`, which must lie in that block, until `take`
// returns false. The entry passed is overwritten by the next step, so `take` has to copy what it
// keeps.
template <class Take> void PackedSegments::decode(std::size_t block, std::size_t last, Take&& take) const {
    const Key& k = keys_[block];
    Cursor c{*this, bytes_.data() + k.offset, k};
    Entry e;
    for (std::size_t i = block * blockSize; i <= last; ++i) {
        c.next(e);
        if (!take(e, i)) return;
    }
}

PackedSegments::Entry PackedSegments::at(std::size_t i) const {
    if (i >= count_) throw std::out_of_range("segment index outside the timeline");
    Entry out;
    decode(i / blockSize, i, [&](const Entry& e, std::size_t) {
        out = e;
        return true;
    });
    return out;
}

// Finds the first segment whose value exceeds v, or the segment count if none does; the values
// must not decrease along the store. With blocks starting at 0, 10 and 20 and v = 12, the block at
// 10 is decoded; if nothing in it lies above 12, the answer is the first segment of the block at
// 20.
template <class KeyValue, class EntryValue>
std::size_t PackedSegments::firstAbove(double v, KeyValue keyValue, EntryValue entryValue) const {
    const auto it = std::upper_bound(keys_.begin(), keys_.end(), v,
                                     [&](double x, const Key& k) { return x < keyValue(k); });
    if (it == keys_.begin()) return 0;
    const auto block = static_cast<std::size_t>(it - keys_.begin()) - 1;
    const std::size_t last = std::min((block + 1) * blockSize, count_) - 1;
    std::size_t found = last + 1;
    decode(block, last, [&](const Entry& e, std::size_t i) {
        if (!(v < entryValue(e))) return true;
        found = i;
        return false;
    });
    return found;
}

std::size_t PackedSegments::lastStartingBy(double t) const {
    // Among equal start times the last one wins: for starts 0, 2, 2, 5 and t = 2 the first above
    // is 3, so the result is 2. An empty store also gives 0.
    const std::size_t above = firstAbove(
        t, [](const Key& k) { return k.startTime; }, [](const Entry& e) { return e.segment.startTime; });
    return above == 0 ? 0 : above - 1;
}

std::size_t PackedSegments::firstPast(double d) const {
    return firstAbove(d, [](const Key& k) { return k.distance; }, [](const Entry& e) { return e.distance; });
}

std::size_t PackedSegments::bytes() const {
    // Counts capacity rather than size, so spare room shows until finish() trims it. The lookup's
    // share is an estimate per node.
    return bytes_.capacity() + table_.capacity() * sizeof(double) + keys_.capacity() * sizeof(Key) +
           (writing_ ? writing_->places.size() * (sizeof(std::uint64_t) + sizeof(std::uint32_t) + 2 * sizeof(void*))
                     : 0);
}

// Decodes a whole block when the index enters it and serves later calls from that copy, which
// makes reading in order cheap. The reference holds only until an index in another block is asked
// for.
const PackedSegments::Entry& PackedSegments::Reader::at(std::size_t i) {
    if (i >= store_->count_) throw std::out_of_range("segment index outside the timeline");
    const std::size_t block = i / blockSize;
    if (block != block_) {
        entries_.clear();
        const std::size_t last = std::min((block + 1) * blockSize, store_->count_) - 1;
        store_->decode(block, last, [&](const Entry& e, std::size_t) {
            entries_.push_back(e);
            return true;
        });
        block_ = block;
    }
    return entries_[i - block * blockSize];
}

} // namespace quarn
