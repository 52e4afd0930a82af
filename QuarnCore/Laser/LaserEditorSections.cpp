/*
 * Sorts laser parameters into titled groups for the editor, in a fixed order of sections.
 */
#include "QuarnCore/Laser/LaserEditorSections.h"

#include <array>
#include <string_view>

#include "QuarnCore/Toolpaths/FormSection.h"

namespace quarn::LaserEditorSections {

// A lower rank comes first. An absent or unlisted title ranks 6, after all the listed ones.
int rank(const std::optional<std::string>& title) {
    static constexpr std::array<std::string_view, 6> order{"Cut style", "Engrave", "Fill", "Scanning", "Outline",
                                                           "Image"};
    if (title)
        for (std::size_t i = 0; i < order.size(); ++i)
            if (order[i] == *title) return static_cast<int>(i);
    return static_cast<int>(order.size());
}

// Groups form in order of first appearance and rows keep their order, even when a section's
// descriptors are not adjacent: "Fill", "Image", "Fill" gives two groups, the first with two rows.
std::vector<Group> grouped(const std::vector<ParameterDescriptor>& descriptors) {
    std::vector<Group> groups;
    for (const ParameterDescriptor& d : descriptors) {
        auto it = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.title == d.section; });
        if (it == groups.end()) it = groups.insert(groups.end(), Group{d.section, {}});
        it->rows.push_back(d);
    }
    return FormSection::ordered(
        std::move(groups), [](const std::optional<std::string>& t) { return rank(t); },
        [](const Group& g) { return g.title; });
}

} // namespace quarn::LaserEditorSections
