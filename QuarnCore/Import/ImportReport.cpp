/*
 * Groups the flat list of notes from an import into sections and words the single lines that go
 * with them. The constructor does all the grouping, so lines() and plainText() just read finished
 * sections. The static functions need no report: length() formats one number, size() joins several
 * and adds the unit, and materialLine() and modelLine() build on size().
 */
#include "QuarnCore/Import/ImportReport.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "QuarnCore/Foundation/Hasher.h"

namespace quarn {

namespace {

std::string_view trimmedLine(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

} // namespace

// The random id takes part in == and in the hash, so two reports built from the same notes do not
// count as equal.
ImportReport::ImportReport(std::string title_, const std::vector<ImportNote>& notes)
    : id(Uuid::random()), title(std::move(title_)) {
    // One pass over the notes per kind gives sections in allKinds order and keeps the notes' own
    // order inside each.
    for (const ImportNote::Kind kind : ImportNote::allKinds) {
        Section section{kind, {}};
        for (const ImportNote& note : notes) {
            if (note.kind != kind) continue;
            const std::string full = note.line();
            const std::string line(trimmedLine(full));
            // Repeats are looked for after trimming and within this section, so one text may still
            // stand under two headings.
            if (line.empty() || std::ranges::find(section.lines, line) != section.lines.end()) continue;
            section.lines.push_back(line);
        }
        // A kind without lines gets no section; isEmpty() and plainText() rely on that to avoid
        // bare headings.
        if (!section.lines.empty()) sections.push_back(std::move(section));
    }
}

std::vector<std::string> ImportReport::lines(ImportNote::Kind kind) const {
    for (const Section& s : sections)
        if (s.kind == kind) return s.lines;
    return {};
}

std::string ImportReport::plainText() const {
    std::string out;
    for (const Section& s : sections) {
        if (!out.empty()) out += "\n\n";
        out += s.heading();
        for (const std::string& line : s.lines) out += "\n• " + line;
    }
    return out;
}

std::string ImportReport::titleFor(const std::vector<std::string>& filenames) {
    if (filenames.size() == 1) return "Imported " + filenames.front();
    return fmt::format("Imported {} files", filenames.size());
}

std::string ImportReport::length(double mm, Units units) {
    const double v = units.shown(mm);
    int decimals = 0;
    // The logarithm of zero is minus infinity, so values this close to zero skip the calculation
    // and keep no decimals.
    if (std::abs(v) >= 1e-9) {
        // The logarithm finds the leading digit: 12.34 gives 2 - 1 = 1 decimal, "12.3", and 0.5
        // asks for 3. For 1234 the result is -1, which the clamp raises to 0; the units' own limit
        // caps the other end.
        const double wanted = 2 - std::floor(std::log10(std::abs(v)));
        decimals = static_cast<int>(std::clamp(wanted, 0.0, static_cast<double>(units.displayDecimals())));
    }
    std::string text = fmt::format("{:.{}f}", v, decimals);
    // Zeros are stripped only behind a decimal point; without this test "600" would shrink to "6".
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    // A tiny negative value rounds to "-0", which would read oddly in a size.
    if (text == "-0") text = "0";
    return text;
}

std::string ImportReport::size(const std::vector<double>& mm, Units units) {
    std::string out;
    for (std::size_t i = 0; i < mm.size(); ++i) {
        if (i) out += " × ";
        out += length(mm[i], units);
    }
    return out + (units == Units::millimeters ? " mm" : " in");
}

std::string ImportReport::materialLine(double width, double height, double thickness,
                                       const std::optional<std::string>& species, Units units) {
    std::string out = "Material: " + size({width, height, thickness}, units);
    if (species) {
        std::string lower = *species;
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        out += " " + lower;
    }
    return out;
}

std::string ImportReport::modelLine(const std::optional<std::string>& name, double width, double height,
                                    double depth, Units units) {
    std::string out = "3D model";
    if (name) out += " “" + *name + "”";
    return out + ": " + size({width, height, depth}, units) + ", top at the material surface";
}

std::optional<std::string> ImportReport::toolpathCountLine(int router, int laser) {
    std::vector<std::string> parts;
    const auto part = [&](int count, std::string_view what) {
        // A count of zero adds no part: 1 and 2 give "1 router toolpath, 2 laser toolpaths", 0 and
        // 2 just the laser half.
        if (count != 0) parts.push_back(fmt::format("{} {} toolpath{}", count, what, count == 1 ? "" : "s"));
    };
    part(router, "router");
    part(laser, "laser");
    if (parts.empty()) return std::nullopt;
    return parts.size() == 1 ? parts[0] : parts[0] + ", " + parts[1];
}

} // namespace quarn

std::size_t std::hash<quarn::ImportReport::Section>::operator()(const quarn::ImportReport::Section& s) const noexcept {
    return quarn::Hasher().add(static_cast<int>(s.kind)).add(s.lines).value();
}

std::size_t std::hash<quarn::ImportReport>::operator()(const quarn::ImportReport& r) const noexcept {
    quarn::Hasher h;
    h.addHashed(r.id).add(r.title).add(static_cast<std::int64_t>(r.sections.size()));
    for (const auto& s : r.sections) h.addHashed(s);
    return h.value();
}
