/*
 * Sorts the available toolpath strategies into toolbar buttons and menu entries, and picks the
 * labels and help that go with them. make() turns strategies into items and splits them by machine
 * into a bar and a menu; folded() then moves buttons from the end of a bar into its menu for
 * narrower windows. Each step returns a new value, so the full contents stay available for another
 * fold.
 */
#include "QuarnCore/Layers/ToolpathBarContents.h"

#include <algorithm>

#include "QuarnCore/Foundation/Hasher.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"

namespace quarn {

// The order here is the button order. The widest step in `folds` keeps 6 and 3 buttons, the
// lengths of these two arrays, so a kind added here needs that step raised too, or the last button
// is folded away even at full width.
const std::array<ToolpathKind, 6> ToolpathBarContents::routerBar{
    ToolpathKind("profile"), ToolpathKind("pocket"),   ToolpathKind("drill"),
    ToolpathKind("vcarve"),  ToolpathKind("3d-rough"), ToolpathKind("3d-finish")};
const std::array<ToolpathKind, 3> ToolpathBarContents::laserBar{ToolpathKind("laser-cut"), ToolpathKind("laser-fill"),
                                                                ToolpathKind("laser-image")};

namespace {

using Item = ToolpathBarContents::Item;

// The bar follows the default order; kinds no strategy provides leave no gap.
template <std::size_t N>
void split(const std::vector<Item>& items, MachineKind machine, const std::array<ToolpathKind, N>& defaults,
           std::vector<Item>& bar, std::vector<Item>& more) {
    for (const ToolpathKind& k : defaults) {
        // Only the first item of a default kind is taken; a second one of the same kind and
        // machine lands in neither list, as the loop below skips default kinds.
        const auto it = std::find_if(items.begin(), items.end(),
                                     [&](const Item& i) { return i.machine == machine && i.kind == k; });
        if (it != items.end()) bar.push_back(*it);
    }
    for (const Item& i : items)
        if (i.machine == machine && std::find(defaults.begin(), defaults.end(), i.kind) == defaults.end())
            more.push_back(i);
}

void fold(std::vector<Item>& bar, std::vector<Item>& more, std::int64_t limit) {
    // Clamped before the cast, because a negative limit would turn into a huge unsigned number and
    // nothing would be folded.
    const auto keep = static_cast<std::size_t>(std::max<std::int64_t>(limit, 0));
    if (bar.size() <= keep) return;
    // Copied before the resize drops them. With six buttons and a limit of 4, the fifth and sixth
    // go ahead of the menu's own entries, in the same order.
    more.insert(more.begin(), bar.begin() + static_cast<std::ptrdiff_t>(keep), bar.end());
    bar.resize(keep);
}

} // namespace

ToolpathBarContents ToolpathBarContents::make(const std::vector<std::shared_ptr<const ToolpathStrategy>>& strategies,
                                              bool router, bool laser) {
    std::vector<Item> items;
    // Null strategies are skipped. The values are matched to Item's members by position, and three
    // of them are neighbouring strings, so reordering those members would swap texts without an
    // error.
    for (const auto& s : strategies)
        if (s && !s->isCompanion()) items.push_back({s->kind(), s->label(), s->symbol(), s->summary(), s->machine()});
    ToolpathBarContents c;
    c.showsRouter = router;
    c.showsLaser = laser;
    if (router) split(items, MachineKind::router, routerBar, c.router, c.routerMore);
    if (laser) split(items, MachineKind::laser, laserBar, c.laser, c.laserMore);
    return c;
}

// Folding only takes buttons off the bar, so a larger limit on an already folded value brings none
// back. Start from what make() returned.
ToolpathBarContents ToolpathBarContents::folded(std::int64_t routerLimit, std::int64_t laserLimit) const {
    ToolpathBarContents c = *this;
    fold(c.router, c.routerMore, routerLimit);
    fold(c.laser, c.laserMore, laserLimit);
    return c;
}

std::string ToolpathBarContents::routerMenuLabel() const { return std::string(router.empty() ? routerMenu : more); }
std::string ToolpathBarContents::laserMenuLabel() const { return std::string(laser.empty() ? laserMenu : more); }

// Folding does not alter this sequence, since a folded button moves from the end of its bar to the
// front of the menu that follows it.
std::vector<ToolpathBarContents::Item> ToolpathBarContents::allItems() const {
    std::vector<Item> out = router;
    out.insert(out.end(), routerMore.begin(), routerMore.end());
    out.insert(out.end(), laser.begin(), laser.end());
    out.insert(out.end(), laserMore.begin(), laserMore.end());
    return out;
}

std::optional<std::string> ToolpathBarContents::disabledReason(std::int64_t selectionCount) {
    if (selectionCount == 0) return std::string(needsSelection);
    return std::nullopt;
}

std::string ToolpathBarContents::help(const Item& item, std::int64_t selectionCount) {
    const std::string& text = item.summary.empty() ? item.label : item.summary;
    if (selectionCount != 0) return text;
    return std::string(needsSelection) + " " + text;
}

} // namespace quarn

// Covers the same fields that Item's equality compares. A field left out here would only cause
// more collisions, but one that equality ignores must not be added.
std::size_t std::hash<quarn::ToolpathBarContents::Item>::operator()(
    const quarn::ToolpathBarContents::Item& i) const noexcept {
    return quarn::Hasher()
        .add(i.kind.rawValue)
        .add(i.label)
        .add(i.symbol)
        .add(i.summary)
        .add(static_cast<std::int64_t>(i.machine))
        .value();
}
