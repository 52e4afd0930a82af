/*
 * Keeps one table row per view and answers the name, label and axis queries from it; extraction
 * goes to a STEPExtractor built for that one call.
 */
#include "QuarnCore/STEP/STEPOutlines.h"

#include "QuarnCore/STEP/STEPExtractor.h"

namespace quarn::STEPOutlines {

namespace {
struct ViewRow {
    std::string_view raw;
    std::string_view label;
    Axes axes;
};
const ViewRow& viewRow(View v) {
    // Indexed by the enumerator's value, so rows must follow the order View declares: front is 2
    // and picks the third row. In each row right × up gives toward.
    static const ViewRow rows[] = {
        {"top", "Top (+Z up)", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
        {"bottom", "Bottom (\u2212Z up)", {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}},
        {"front", "Front (\u2212Y up)", {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}},
        {"back", "Back (+Y up)", {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}}},
        {"left", "Left (\u2212X up)", {{0, -1, 0}, {0, 0, 1}, {-1, 0, 0}}},
        {"right", "Right (+X up)", {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}},
    };
    return rows[int(v)];
}
} // namespace

std::string_view rawValue(View v) { return viewRow(v).raw; }
std::string_view label(View v) { return viewRow(v).label; }
Axes axes(View v) { return viewRow(v).axes; }

HeightMap::Orientation orientation(View v) {
    // The two enums are matched by name, so a raw value HeightMap does not recognise becomes top
    // without any error.
    return HeightMap::orientation(rawValue(v)).value_or(HeightMap::Orientation::top);
}

std::optional<View> viewFromRawValue(std::string_view text) {
    for (auto v : allViews)
        if (rawValue(v) == text) return v;
    return std::nullopt;
}

Result extract(const STEPFile& file, View view) { return STEPExtractor(file, view).run(); }

} // namespace quarn::STEPOutlines
