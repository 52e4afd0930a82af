/*
 * Converts pass rows between stored text, written as power:speed pairs joined by semicolons, and
 * Pass values, and works out from a toolpath's settings what each pass burns with. passPlan asks
 * passTable for rows, which reads the text through passRows; when that yields none, the plan
 * repeats the tool's own power for the stored pass count. passHeights works separately, from a
 * count and a step. PassValuesKept restores the builder values that a pass may override.
 */
#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "QuarnCore/Laser/LaserParameters.h"
#include "QuarnCore/Project/JobSetup.h"
#include "QuarnCore/Project/ToolpathSpec.h"
#include "QuarnCore/Toolpaths/MoveBuilder.h"

namespace quarn::LaserParameters {

namespace {

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Gives a value only when the whole trimmed text is one number, so "12mm" is refused. from_chars
// takes no leading plus, hence the manual skip, but it does accept "inf" and "nan", which callers
// must rule out.
std::optional<double> wholeNumber(std::string_view s) {
    s = trimBlanks(s);
    if (s.empty()) return std::nullopt;
    if (s.front() == '+') s.remove_prefix(1);
    double v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

std::string shortNumber(double v, int decimals) {
    std::string s = fmt::format("{:.{}f}", v, decimals);
    // Zeros are stripped only after a decimal point, or "100" would shrink to "1". With four
    // decimals 0.5 goes from "0.5000" to "0.5".
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    // A tiny negative such as -0.00001 rounds to "-0.0000" and is stripped to "-0".
    if (s == "-0") s = "0";
    return s;
}

} // namespace

// Malformed pieces are skipped without failing the rest, and only accepted rows count towards the
// limit. "0.8:1200;bad;1.5:-3" gives two rows, 0.8 at 1200 and 1 at 0.
std::vector<Pass> passRows(std::string_view text) {
    std::vector<Pass> rows;
    std::size_t from = 0;
    while (from <= text.size() && rows.size() < maxPassRows) {
        const std::size_t semi = text.find(';', from);
        const std::string_view piece = text.substr(from, semi == std::string_view::npos ? std::string_view::npos
                                                                                         : semi - from);
        // Going one past the size ends the loop after the last piece. A trailing semicolon leaves
        // from equal to the size, which is still valid for substr and gives an empty piece.
        from = semi == std::string_view::npos ? text.size() + 1 : semi + 1;
        if (piece.empty()) continue;
        const std::size_t colon = piece.find(':');
        if (colon == std::string_view::npos || piece.find(':', colon + 1) != std::string_view::npos) continue;
        const auto p = wholeNumber(piece.substr(0, colon));
        const auto s = wholeNumber(piece.substr(colon + 1));
        if (!p || !s || !std::isfinite(*p) || !std::isfinite(*s)) continue;
        rows.push_back({std::clamp(*p, 0.0, 1.0), std::max(*s, 0.0)});
    }
    return rows;
}

// Writes what passRows can read back, at reduced precision: a power of 0.12346 is stored as
// 0.1235. Rows past the limit are dropped.
std::string passListText(const std::vector<Pass>& rows) {
    std::string out;
    const std::size_t n = std::min<std::size_t>(rows.size(), maxPassRows);
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) out += ';';
        out += shortNumber(rows[i].power, 4) + ":" + shortNumber(rows[i].speed, 1);
    }
    return out;
}

std::optional<std::vector<Pass>> passTable(const ToolpathSpec& spec) {
    if (!spec.parameters.boolValue(passTable())) return std::nullopt;
    const auto stored = spec.parameters.get(std::string(passListKey));
    const std::string text = stored ? stored->stringValue().value_or("") : "";
    auto rows = passRows(text);
    // An empty table counts as no table, so passPlan falls back to the pass count and never
    // returns an empty plan.
    if (rows.empty()) return std::nullopt;
    return rows;
}

std::vector<Pass> startingRows(std::int64_t count, double power, double speed) {
    count = std::clamp<std::int64_t>(count, 1, maxPassRows);
    return std::vector<Pass>(static_cast<std::size_t>(count), Pass{power, speed});
}

std::vector<Pass> startingRows(const ToolpathSpec& spec) {
    return startingRows(spec.parameters.integer(passes()), spec.tool.laserPower, spec.tool.feedRate);
}

std::vector<PassPlan> passPlan(const ToolpathSpec& spec) {
    std::vector<PassPlan> plans;
    if (const auto rows = passTable(spec)) {
        const double base = spec.tool.feedRate;
        for (const Pass& r : *rows) {
            PassPlan p;
            p.power = static_cast<float>(r.power);
            // The scale stays unset when the row uses the toolpath's own speed, and when the base
            // is not positive and could not be divided by. A row at 1500 over a base of 1000 gives
            // 1.5.
            if (!(base <= 0 || r.speed <= 0 || r.speed == base)) p.feedScale = static_cast<float>(r.speed / base);
            p.level = r.power;
            plans.push_back(p);
        }
        return plans;
    }
    // The descriptor's range holds the count, so a huge stored value runs its
    // greatest number of passes rather than allocating for it.
    const std::int64_t n = std::max<std::int64_t>(spec.parameters.integer(passes()), 1);
    plans.assign(static_cast<std::size_t>(n), PassPlan{std::nullopt, std::nullopt, spec.tool.laserPower});
    return plans;
}

// With a step of -2 and a thickness of 5, four passes give 0, -2, -4 and -5 and a single warning.
std::vector<double> passHeights(std::int64_t n, double step, const JobSetup& job, std::vector<std::string>& warnings) {
    n = std::max<std::int64_t>(n, 1);
    const double bottom = job.thickness >= 0 ? -job.thickness : 0;
    std::vector<double> heights;
    heights.reserve(static_cast<std::size_t>(n));
    bool clamped = false;
    for (std::int64_t i = 0; i < n; ++i) {
        double h = static_cast<double>(i) * step;
        // The tolerance keeps rounding from raising the warning: three steps of -0.1 come out a
        // hair below -0.3.
        if (bottom - 1e-9 > h) {
            h = bottom;
            clamped = true;
        }
        heights.push_back(h);
    }
    if (clamped)
        warnings.push_back("The Z steps would take the head below the bottom of the material (" +
                           job.units.format(job.thickness) + " " + (job.units == Units::inches ? "in" : "mm") +
                           " thick). The lower passes stay at the bottom instead.");
    return heights;
}

// The values are copied here and written back through the reference, so the builder must outlive
// this object.
PassValuesKept::PassValuesKept(MoveBuilder& builder)
    : builder_(builder), power_(builder.passPower), scale_(builder.feedScale) {}

PassValuesKept::~PassValuesKept() {
    builder_.passPower = power_;
    builder_.feedScale = scale_;
}

double lowering(double step) { return step <= 0 ? -step : 0; }

// The sign of the amount is ignored and its size is held to 5: both 2 and -2 give -2, and 7 gives
// -5.
double zStep(double amount) {
    if (amount == 0 || !std::isfinite(amount)) return 0;
    return -std::min(std::fabs(amount), 5.0);
}

} // namespace quarn::LaserParameters
