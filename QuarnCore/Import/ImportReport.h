#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Import/ImportNote.h"
#include "QuarnCore/Project/Units.h"

namespace quarn {

// The notes of an import grouped under fixed headings, shown after the import.
struct ImportReport {
    struct Section {
        ImportNote::Kind kind = ImportNote::Kind::notes;
        std::vector<std::string> lines;

        std::string_view heading() const { return ImportNote::heading(kind); }
        bool operator==(const Section&) const = default;
    };

    Uuid id;
    std::string title;
    std::vector<Section> sections;

    // Lines trimmed, empty ones and repeats within a section dropped; sections in kind order.
    ImportReport(std::string title, const std::vector<ImportNote>& notes);

    bool isEmpty() const { return sections.empty(); }
    std::vector<std::string> lines(ImportNote::Kind kind) const;
    // Headings, "• " bullets, a blank line between sections, no trailing line feed.
    std::string plainText() const;

    bool operator==(const ImportReport&) const = default;

    static std::string titleFor(const std::vector<std::string>& filenames);
    // About three significant digits in the job's units, trailing zeros dropped.
    static std::string length(double mm, Units units);
    // "600 × 400 × 18 mm".
    static std::string size(const std::vector<double>& mm, Units units);
    static std::string materialLine(double width, double height, double thickness,
                                    const std::optional<std::string>& species, Units units);
    static std::string modelLine(const std::optional<std::string>& name, double width, double height, double depth,
                                 Units units);
    static std::optional<std::string> toolpathCountLine(int router, int laser);
    static constexpr std::string_view zeroLine = "Confirm the zero position and safe Z in Job Setup.";
};

} // namespace quarn

template <> struct std::hash<quarn::ImportReport::Section> {
    std::size_t operator()(const quarn::ImportReport::Section& s) const noexcept;
};
template <> struct std::hash<quarn::ImportReport> {
    std::size_t operator()(const quarn::ImportReport& r) const noexcept;
};
