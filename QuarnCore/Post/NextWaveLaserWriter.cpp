// The laser module of a Next Wave Shark: constant power only, the beam switched
// on and off around every burning run, travel gathered into one lift-move-lower.
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "QuarnCore/Foundation/Numbers.h"
#include "QuarnCore/Laser/LaserParameters.h"
#include "QuarnCore/Post/PostProcessor.h"
#include "QuarnCore/Post/detail/WriterSupport.h"

namespace quarn {

using postdetail::Lines;

namespace {

// Reads a formatted coordinate back, so that heights are compared as they are printed and
// differences lost in rounding don't count. Text that doesn't parse gives 0.
double readNumber(const std::string& text) {
    double v = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    return ec == std::errc() ? v : 0;
}

} // namespace

// Walks each toolpath's steps in order. Moves that aren't feeds are only remembered, and become
// one travel when the next feed arrives; feeds are written at once, grouped into runs with the
// beam on. The position last written, the last F word and the air assist state carry over from one
// toolpath to the next, while marks receives one line number per toolpath.
std::string PostProcessor::renderNextWaveLaser(const JobSetup& job, const std::vector<PostToolpath>& toolpaths,
                                               std::vector<std::int64_t>& marks, const TextSink* sink) const {
    const LaserMachine machine = laser ? *laser : LaserMachine::generic();
    const Vec2 zero = job.originOffset();
    const double surfaceZ = job.zOffset();
    const std::string safe = num(surfaceZ + job.safeZ);
    // Whichever is higher, the fixed home height or the job's safe height, measured from the
    // surface, so the final lift is never below the safe height.
    const std::string home = num(std::max(nextWaveLaserHomeZ, job.safeZ) + surfaceZ);
    Lines lines("\r\n", sink);
    auto comment = [&](const std::string& text) {
        if (includeComments) lines.add(commentLine(commentText(text)));
    };
    auto segmentHeader = [&](const std::string& name) {
        comment("|---------------------------------------");
        comment("| Toolpath:- '" + name + "'");
        comment("|---------------------------------------");
    };
    // Coordinates are kept as printed text, so two positions are equal when they would print the
    // same. A machine without a Z axis stays at the surface height whatever the toolpath asks.
    auto position = [&](const Move& m) {
        return NextWavePosition{num(m.to.x - zero.x), num(m.to.y - zero.y),
                                num(machine.hasZAxis ? surfaceZ + m.to.z : surfaceZ)};
    };
    const Tool* firstTool = toolpaths.empty() ? nullptr : &toolpaths.front().result.tool;

    nextWaveBanner(lines, job, toolpaths, home, safe, std::nullopt);
    comment(fmt::format("Laser: {}, full power S{}, constant power M3", machine.name, machine.maxPower));
    if (!toolpaths.empty()) segmentHeader(toolpaths.front().spec.name);

    std::string lastF;
    lines.add("G90");
    lines.add("G20");
    if (firstTool) {
        lastF = "F" + feed(firstTool->feedRate);
        lines.add(lastF);
    }

    // Empty until the first travel, which therefore knows no starting point and has to go by way
    // of the safe height.
    std::optional<NextWavePosition> last;
    bool airOn = false;
    std::optional<Vec3> start;
    auto setFeed = [&](double rate) {
        std::string w = postdetail::prefixed("F", feed(rate));
        if (w != lastF) {
            lines.add(w);
            lastF = std::move(w);
        }
    };
    auto power = [&](const std::string& line) {
        if (lines.empty() || lines.last() != line) lines.add(line);
    };
    // Heights read back from text are in the file's units, while num takes millimetres. For an
    // inch file a lift of 0.25 becomes 6.35 here, and num turns it back into 0.25.
    auto toMM = [&](double v) { return units == Units::inches ? v * 25.4 : v; };
    // Goes to p with rapids and a fed descent. over is the highest Z among the moves being
    // replaced, in the file's units, so the single lift still clears what those moves cleared.
    auto travel = [&](const NextWavePosition& p, double over, double feedRate) {
        if (!last) {
            lines.add("G00 Z" + safe);
            lines.add("G00 X" + p.x + " Y" + p.y + " Z" + safe);
            setFeed(feedRate);
            lines.add("G1 " + p.words());
            last = p;
            return;
        }
        if (p == *last) return;
        const double z0 = readNumber(last->z);
        const double lift = std::max(z0, over);
        // When no lift is needed the old text is reused, which lets the test for a separate lift
        // line below compare strings.
        const std::string t = lift > z0 ? num(toMM(lift)) : last->z;
        if (p.x != last->x || p.y != last->y) {
            // A target at or above the travel height takes one rapid. With last Z 0, highest 0.2
            // and target 0, the else branch lifts to 0.2, crosses there and feeds down to 0.
            if (readNumber(p.z) >= readNumber(t)) {
                lines.add("G00 " + p.words());
            } else {
                if (t != last->z) lines.add("G00 X" + last->x + " Y" + last->y + " Z" + t);
                lines.add("G00 X" + p.x + " Y" + p.y + " Z" + t);
                setFeed(feedRate);
                lines.add("G1 " + p.words());
            }
        } else if (readNumber(p.z) < readNumber(last->z)) {
            setFeed(feedRate);
            lines.add("G1 " + p.words());
        } else {
            lines.add("G00 " + p.words());
        }
        last = p;
    };

    for (std::size_t t = 0; t < toolpaths.size(); ++t) {
        const auto& [spec, result] = toolpaths[t];
        const Tool& tool = result.tool;
        if (t > 0) segmentHeader(spec.name);
        const auto mode = LaserParameters::powerModeFrom(spec.parameters.stringValue(LaserParameters::powerMode()));
        // The toolpath's own mode wins over the machine's default. The result changes only the
        // comment line, as the beam is switched on with M3 in either case.
        const bool wantsDynamic = mode == LaserParameters::PowerMode::dynamic ? true
                                  : mode == LaserParameters::PowerMode::constant ? false
                                                                                 : machine.dynamicPower;
        comment(fmt::format("{}: {} in/min, {}% power{}", spec.name, feed(tool.feedRate),
                            numbers::roundedInteger(tool.laserPower * 100).value_or(0),
                            wantsDynamic ? ", constant power M3 (this controller has no M4)" : ""));
        postdetail::switchAirAssist(lines, machine, spec, airOn);
        // Taken after the header comments and air assist, so the mark points at the toolpath's
        // motion.
        marks.push_back(lines.count());
        const std::int64_t toolS = machine.sValue(tool.laserPower);
        // A move's own power takes precedence over the tool's.
        auto sOf = [&](const Move& m) { return m.power ? machine.sValue(*m.power) : toolS; };

        const auto steps_ = stepsOf(result.moves, start, zero, 0);
        std::optional<NextWavePosition> pendingTarget;
        double highest = -std::numeric_limits<double>::infinity();
        auto cutLine = [&](const Step& step, const NextWavePosition& p, std::int64_t s) {
            if (step.kind != Step::Kind::arc) return "G01 " + p.words() + fmt::format(" S{}", s);
            std::string line = std::string(step.clockwise ? "G02" : "G03") + " X" + p.x + " Y" + p.y;
            // Must be read before last is updated: Z is written on an arc only if it differs from
            // the position the arc starts at.
            if (!last || p.z != last->z) line += " Z" + p.z;
            return line + " I" + num(step.offset.x) + " J" + num(step.offset.y) + fmt::format(" S{}", s);
        };
        std::size_t k = 0;
        while (k < steps_.size()) {
            const Step& step = steps_[k];
            const Move& m = step.move;
            if (m.kind != MoveKind::feed) {
                pendingTarget = position(m);
                // Collected over the whole stretch of skipped moves, because the last of them is
                // often the descent and no longer shows how high the head went.
                highest = std::max(highest, readNumber(pendingTarget->z));
                ++k;
                continue;
            }
            if (pendingTarget) {
                travel(*pendingTarget, highest, tool.feedRate);
                pendingTarget.reset();
                highest = -std::numeric_limits<double>::infinity();
            } else if (!last) {
                travel(position(m), -std::numeric_limits<double>::infinity(), tool.feedRate);
            }
            const std::int64_t s = sOf(m);
            // An unpowered feed outside a burning run is written with S0 and no M3. A dwell is
            // kept for its time.
            if (s < 1) {
                if (m.dwell) {
                    lines.add(fmt::format("G04 P{:.3f}", *m.dwell / 1000));
                } else {
                    const NextWavePosition p = position(m);
                    // A line that ends where it starts does nothing and is dropped, but an arc
                    // with equal ends can be a full circle and is kept.
                    if (!(last && p == *last && step.kind != Step::Kind::arc)) {
                        setFeed(m.feedScale.value_or(1.0f) * tool.feedRate);
                        lines.add(cutLine(step, p, 0));
                        last = p;
                    }
                }
                ++k;
                continue;
            }
            // The run reaches to the last powered feed before the next non-feed move. For S values
            // 200, 0, 300, 0 it covers the first three, so the beam isn't switched on again after
            // the gap; the fourth is left for the unpowered branch above.
            std::size_t e = k;
            for (std::size_t j = k; j < steps_.size() && steps_[j].move.kind == MoveKind::feed; ++j)
                if (sOf(steps_[j].move) >= 1) e = j;
            lines.add(nextWaveLaserNotice);
            // S0 comes before M3 so that the beam is switched on at zero power, and the real power
            // follows on its own line.
            lines.add("S0");
            lines.add("M3");
            std::int64_t current = s;
            lines.add(fmt::format("S{}", current));
            for (std::size_t j = k; j <= e; ++j) {
                const Step& st = steps_[j];
                const std::int64_t sj = sOf(st.move);
                if (st.move.dwell) {
                    // A dwell line carries no S, so a changed power needs a line before it; cuts
                    // have S on the line itself.
                    if (sj != current) {
                        power(fmt::format("S{}", sj));
                        current = sj;
                    }
                    lines.add(fmt::format("G04 P{:.3f}", *st.move.dwell / 1000));
                    continue;
                }
                const NextWavePosition p = position(st.move);
                if (last && p == *last && st.kind != Step::Kind::arc) continue;
                setFeed(st.move.feedScale.value_or(1.0f) * tool.feedRate);
                lines.add(cutLine(st, p, sj));
                last = p;
                current = sj;
            }
            // The power goes to zero before any travel that follows. M3 stays in force, and the
            // next run writes its S0 and M3 again.
            power("S0");
            k = e + 1;
        }
        // The next toolpath's first step starts from here. An empty toolpath leaves the earlier
        // point in place.
        if (!result.moves.empty()) start = result.moves.back().to;
    }

    if (airOn) lines.add("M9");
    // Lifts before crossing to X0 Y0, so the head doesn't travel over the work at cutting height.
    lines.add("G00  Z" + home);
    lines.add("G00  X" + num(0) + "  Y" + num(0));
    if (programEnd) lines.add(*programEnd);
    return lines.take();
}

} // namespace quarn
