#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "QuarnCore/Simulation/MotionSegment.h"

namespace quarn {

// A segment of motion placed in time and in a program.
struct TimedSegment {
    MotionSegment motion; // board coordinates
    double startTime = 0;
    int program = 0;   // index into the timeline's programs
    int toolpath = -1; // index into that program's toolpaths; -1 before its first
    double endTime() const { return startTime + motion.seconds; }
    bool operator==(const TimedSegment&) const = default;
};

// Timed segments packed a few bytes each, read back bit for bit: a field
// equal to the one before it costs a flag, a number seen before costs its
// place in a table of the numbers seen, and the times and distances are
// summed again on reading, in the order they were summed on writing. A
// picture engraving's scan lines, a move per change of power along a fixed
// grid of dots, take about four bytes a move in place of a record of 160.
// Every `blockSize`-th segment starts a block that reads on its own, so any
// segment is reached by decoding fewer than `blockSize` others.
class PackedSegments {
public:
    static constexpr std::size_t blockSize = 64;
    // Past this many distinct numbers, new ones are written in full.
    static constexpr std::size_t maxTable = std::size_t{1} << 20;

    struct Entry {
        TimedSegment segment;
        double distance = 0; // mm of path before the segment
        double length = 0;   // mm, the motion's own length
    };

    explicit PackedSegments(std::size_t tableLimit = maxTable);
    ~PackedSegments();
    PackedSegments(PackedSegments&&) noexcept;
    PackedSegments& operator=(PackedSegments&&) noexcept;
    PackedSegments(const PackedSegments&);
    PackedSegments& operator=(const PackedSegments&);

    // Adds a segment after the last; its start time and distance are the
    // sums of the seconds and lengths before it.
    void push(const MotionSegment& motion, int program, int toolpath);
    // Lets go of what only writing needs.
    void finish();

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    double duration() const { return time_; }
    double pathLength() const { return travelled_; }
    // std::out_of_range outside the segments.
    Entry at(std::size_t i) const;
    // The last segment whose start time is at most `t` (0 when `t` comes
    // before all); the last segment for NaN. Needs a segment.
    std::size_t lastStartingBy(double t) const;
    // The first segment whose distance exceeds `d`; size() when none does.
    std::size_t firstPast(double d) const;
    // Bytes held, the tables included.
    std::size_t bytes() const;

    // Reads segments one block at a time: stepping forward decodes each
    // block once. Holds a reference to the store.
    class Reader {
    public:
        explicit Reader(const PackedSegments& store) : store_(&store) {}
        // std::out_of_range outside the segments; valid until the next call.
        const Entry& at(std::size_t i);

    private:
        const PackedSegments* store_;
        std::size_t block_ = static_cast<std::size_t>(-1);
        std::vector<Entry> entries_;
    };

private:
    // Everything a block's first segment is read against.
    struct Key {
        std::uint64_t offset = 0;
        double startTime = 0, distance = 0;
        Vec3 end;
        double feed = 0, power = 0;
        std::int64_t line = -1;
        int program = 0, toolpath = -1;
    };
    struct Cursor;
    struct Writing;

    void putNumber(double v);
    // Calls take(entry) for segments first…last of one block, in order.
    template <class Take> void decode(std::size_t block, std::size_t last, Take&& take) const;
    // The first segment whose value (NaN counting as the largest) exceeds `v`; size() when none does.
    template <class KeyValue, class EntryValue>
    std::size_t firstAbove(double v, KeyValue keyValue, EntryValue entryValue) const;

    std::vector<std::uint8_t> bytes_;
    std::vector<double> table_;
    std::vector<Key> keys_;
    std::size_t tableLimit_;
    std::size_t count_ = 0;
    double time_ = 0, travelled_ = 0;
    Key last_; // what the next segment is written against
    std::unique_ptr<Writing> writing_;
};

} // namespace quarn
