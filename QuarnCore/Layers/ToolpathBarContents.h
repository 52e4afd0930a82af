#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuarnCore/Machine/Controller.h"
#include "QuarnCore/Project/ToolpathKind.h"

namespace quarn {

class ToolpathStrategy;

// What the toolbar of toolpath buttons shows: a router and a laser group, each
// with its "More" menu, folded into the menus when the window is narrow, and
// every title and help text of the bar.
struct ToolpathBarContents {
    struct Item {
        ToolpathKind kind;
        std::string label;
        std::string symbol;
        std::string summary; // may be empty
        MachineKind machine = MachineKind::router;

        bool operator==(const Item&) const = default;
    };

    struct Fold {
        std::int64_t router = 0;
        std::int64_t laser = 0;
        bool operator==(const Fold&) const = default;
    };

    static const std::array<ToolpathKind, 6> routerBar;
    static const std::array<ToolpathKind, 3> laserBar;
    // Widest first: the bar shows the first step that fits.
    static constexpr std::array<Fold, 5> folds{Fold{6, 3}, Fold{4, 3}, Fold{2, 3}, Fold{2, 0}, Fold{0, 0}};

    static constexpr std::string_view title = "Toolpaths";
    static constexpr std::string_view more = "More";
    static constexpr std::string_view routerMenu = "CNC";
    static constexpr std::string_view laserMenu = "Laser";
    static constexpr std::string_view moreRouterHelp = "More CNC toolpaths, and toolpaths from layers";
    static constexpr std::string_view moreLaserHelp = "More laser toolpaths, and toolpaths from layers";
    static constexpr std::string_view fromLayers = "Toolpaths from layers";
    static constexpr std::string_view listHelp = "The job's toolpaths: tick, show, edit, and the time they take";
    static constexpr std::string_view recalculate = "Recalculate";
    static constexpr std::string_view recalculateHelp =
        "Toolpaths recalculate by themselves after a change. Press to calculate them all again now.";
    static constexpr std::string_view saveGCode = "Save G-code";
    static constexpr std::string_view saveGCodeHelp = "Save toolpaths as G-code";
    static constexpr std::string_view noToolpathsHelp = "Make a toolpath first";
    static constexpr std::string_view needsSelection = "Select vectors first, then pick a toolpath.";
    static constexpr std::string_view accessibilityLabel = "Toolpaths toolbar";
    static constexpr std::string_view emptyList =
        "No toolpaths yet. Select vectors, then pick a toolpath from the toolbar.";

    bool showsRouter = false;
    bool showsLaser = false;
    std::vector<Item> router;     // on the bar, in bar order
    std::vector<Item> routerMore; // in the router menu
    std::vector<Item> laser;
    std::vector<Item> laserMore;

    // From the registered strategies in registration order; companions never appear.
    static ToolpathBarContents make(const std::vector<std::shared_ptr<const ToolpathStrategy>>& strategies,
                                    bool router, bool laser);
    // Keeps at most that many buttons of each group on the bar (a negative
    // limit counts as 0); the rest go to the front of the group's menu.
    ToolpathBarContents folded(std::int64_t router, std::int64_t laser) const;
    // "More" while the group has a button on the bar, else the group's name.
    std::string routerMenuLabel() const;
    std::string laserMenuLabel() const;
    std::vector<Item> allItems() const;

    static std::optional<std::string> disabledReason(std::int64_t selectionCount);
    static std::string help(const Item& item, std::int64_t selectionCount);

    bool operator==(const ToolpathBarContents&) const = default;
};

} // namespace quarn

template <> struct std::hash<quarn::ToolpathBarContents::Item> {
    std::size_t operator()(const quarn::ToolpathBarContents::Item& i) const noexcept;
};
