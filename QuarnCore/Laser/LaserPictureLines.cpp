/*
 * Packs the scan lines of a picture into one byte buffer and unpacks them a line at a time into
 * moves. putRun encodes the runs of a line, addLine appends those bytes and records where they
 * begin, and runsOf and pieceBounds walk them again. A line's bytes end where the next line's
 * begin, so lines_ and runs_ must grow together. Pieces are numbered pass by pass: the remainder
 * by the line count is the line and the quotient is the pass.
 */
#include "QuarnCore/Laser/LaserPictureLines.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace quarn {

namespace {

// Writes seven bits per byte, lowest first, with the top bit set while more follow. 300 becomes
// 0xAC, 0x02.
void putVarint(std::vector<std::uint8_t>& out, std::uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(v));
}

// Leaves p just past the number. Only a clear top bit ends the read, so p must stand at the start
// of a number that putVarint wrote.
std::uint64_t varint(const std::uint8_t*& p) {
    std::uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
        const std::uint8_t b = *p++;
        v |= std::uint64_t{b & 0x7fu} << shift;
        if (!(b & 0x80)) return v;
    }
}

} // namespace

// Stores the gap since the previous run and then the length: runs [10, 14) and [20, 300) store 10,
// 4, 6 and 280. Runs must come in rising order without overlap, because a negative gap would turn
// into a huge unsigned number.
void LaserPictureLines::putRun(std::vector<std::uint8_t>& bytes, std::int64_t previousEnd, std::int64_t from,
                               std::int64_t to, std::optional<float> power, bool grey) {
    putVarint(bytes, static_cast<std::uint64_t>(from - previousEnd));
    putVarint(bytes, static_cast<std::uint64_t>(to - from));
    if (!grey) return;
    // The exact bits are kept, low byte first whatever the machine's byte order. An unset power is
    // stored as 0 and reads back as 0, not as unset.
    const auto bits = std::bit_cast<std::uint32_t>(power.value_or(0.0f));
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

void LaserPictureLines::reserve(std::size_t lines, std::size_t runBytes) {
    lines_.reserve(lines);
    starts_.reserve(lines + 1);
    runs_.reserve(runBytes);
}

void LaserPictureLines::addLine(std::int64_t index, bool reversed, const std::uint8_t* runs, std::size_t runBytes,
                                std::size_t moves) {
    // The offset must be taken before the bytes are appended, while the buffer's size is still
    // this line's start.
    lines_.push_back({static_cast<std::uint32_t>(index), reversed, runs_.size()});
    runs_.insert(runs_.end(), runs, runs + runBytes);
    // starts_ stays one entry longer than lines_, so the difference of neighbouring entries is a
    // line's move count and the last entry is the total for a pass.
    starts_.push_back(starts_.back() + moves);
}

void LaserPictureLines::runsOf(std::size_t line, std::vector<LaserScanRun>& out) const {
    out.clear();
    const Line& l = lines_[line];
    const std::uint8_t* p = runs_.data() + l.at;
    const std::uint8_t* const end = line + 1 < lines_.size() ? runs_.data() + lines_[line + 1].at
                                                              : runs_.data() + runs_.size();
    const double across = geometry.across(l.index), along = geometry.along();
    std::int64_t at = 0;
    while (p < end) {
        // Both numbers are relative, so at carries the end of the last run forward. A run [2, 5)
        // of cells 0.1 long spans 0.2 to 0.5 from the picture's edge.
        const auto from = at + static_cast<std::int64_t>(varint(p));
        at = from + static_cast<std::int64_t>(varint(p));
        std::optional<float> power;
        if (grey) {
            std::uint32_t bits = 0;
            for (int i = 0; i < 4; ++i) bits |= std::uint32_t{*p++} << (8 * i);
            power = std::bit_cast<float>(bits);
        }
        out.push_back({geometry.pointAt(across, static_cast<double>(from) * along),
                       geometry.pointAt(across, static_cast<double>(at) * along), power});
    }
    // Travelling backwards needs both steps: the order of the runs is reversed, and so are the
    // ends of each run.
    if (!l.reversed) return;
    std::reverse(out.begin(), out.end());
    for (auto& run : out) std::swap(run.from, run.to);
}

// Reads just the dot positions, without building runs, and ignores the line's direction since it
// does not change the box. There must be at least one line, as the piece is reduced by the line
// count.
std::optional<Rect2> LaserPictureLines::pieceBounds(std::size_t piece) const {
    const std::size_t line = piece % lines_.size();
    const Line& l = lines_[line];
    const std::uint8_t* p = runs_.data() + l.at;
    const std::uint8_t* const end = line + 1 < lines_.size() ? runs_.data() + lines_[line + 1].at
                                                              : runs_.data() + runs_.size();
    if (p >= end) return Rect2::empty;
    std::int64_t at = 0, first = -1;
    while (p < end) {
        const auto from = at + static_cast<std::int64_t>(varint(p));
        if (first < 0) first = from;
        at = from + static_cast<std::int64_t>(varint(p));
        // Skips the four power bytes that putRun adds to grey runs.
        if (grey) p += 4;
    }
    const double across = geometry.across(l.index), along = geometry.along();
    // Every move the writer makes lies on the line, within a run-up and the
    // lag correction of the runs' ends; the margin covers its snaps to the floor.
    const double reach = std::max(writer.overscan, 0.0) + std::abs(writer.scanOffset) + 1e-6;
    const Vec2 a = geometry.pointAt(across, static_cast<double>(first) * along);
    const Vec2 b = geometry.pointAt(across, static_cast<double>(at) * along);
    return Rect2(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)).expanded(reach);
}

std::size_t LaserPictureLines::pieceStart(std::size_t piece) const {
    // One past the last piece gives the total, and this test also keeps an empty picture from
    // dividing by zero.
    if (piece >= pieces()) return size();
    const std::size_t n = lines_.size();
    // With lines of 5 and 7 moves, piece 3 is the second line of the second pass and starts at 1 *
    // 12 + 5 = 17.
    return piece / n * starts_.back() + starts_[piece % n];
}

void LaserPictureLines::decode(std::size_t piece, std::vector<Move>& out) const {
    // Each thread reuses its own buffer, so decoding on several threads at once does not mix their
    // runs.
    thread_local std::vector<LaserScanRun> runs;
    runsOf(piece % lines_.size(), runs);
    out.clear();
    out.reserve(starts_[piece % lines_.size() + 1] - starts_[piece % lines_.size()]);
    LaserScanWriter w = writer;
    LaserLineMoves into{passPower, feedScale, &out};
    w.writeTo(into, runs, 0);
}

// Reads passes at the time of the call, so the count must be set first.
void LaserPictureLines::setPassTally(const MoveTally& pass) {
    MoveTally all;
    for (std::int64_t k = 0; k < passes; ++k) all.append(pass);
    tally_ = std::move(all);
}

std::size_t LaserPictureLines::bytes() const {
    // Capacity is counted instead of size because reserved room takes memory too.
    return sizeof(*this) + lines_.capacity() * sizeof(Line) + starts_.capacity() * sizeof(std::uint64_t) +
           runs_.capacity();
}

} // namespace quarn
