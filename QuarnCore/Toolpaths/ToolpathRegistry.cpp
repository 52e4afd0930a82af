/*
 * Keeps the strategies by kind and supplies the defaults a strategy inherits when it overrides
 * nothing. Lookups go through a map, while a separate list remembers the order in which kinds
 * arrived. Both sit under one lock and must change together. Callers receive shared pointers, so
 * they go on using a strategy after the lock is released.
 */
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"

#include <algorithm>

namespace quarn {

// With a range of 0.05 to 0.95, 0.02 becomes 0.05 and 1.2 becomes 0.95.
double ToolpathStrategy::StepoverRange::held(double fraction) const {
    // NaN fails every comparison, so the lower end replaces it too.
    return !(fraction >= lowest) ? lowest : std::min(fraction, highest);
}

double ToolpathStrategy::defaultCutDepth(const JobSetup& job) const {
    return job.units == Units::inches ? 3.175 : 3.0;
}

ToolpathSpec ToolpathStrategy::defaultSpec(const std::string& name, const Tool& tool,
                                           const std::vector<Uuid>& pathIDs, const JobSetup& job) const {
    ToolpathSpec s;
    // A fresh id on each call keeps two specs made from the same arguments apart.
    s.id = Uuid::random();
    s.name = name;
    s.kind = kind();
    s.tool = tool;
    s.pathIDs = pathIDs;
    s.startDepth = 0;
    s.cutDepth = defaultCutDepth(job);
    s.side = ProfileSide::outside;
    s.direction = CutDirection::climb;
    s.tabs = TabSettings{false, 4, 6.35, 3.175};
    s.peckDepth = 0;
    s.vStepover = 0.15;
    return s;
}

std::optional<ParameterDescriptor> ToolpathStrategy::parameter(const std::string& key) const {
    for (const ParameterDescriptor& d : parameters())
        if (d.key == key) return d;
    return std::nullopt;
}

ToolpathRegistry::ToolpathRegistry(bool builtins) {
    if (builtins)
        for (auto& s : builtinStrategies()) registerStrategy(std::move(s));
}

ToolpathRegistry& ToolpathRegistry::shared() {
    // The language makes this initialisation run once, even when several threads arrive together.
    static ToolpathRegistry registry(true);
    return registry;
}

std::vector<ToolpathRegistry::StrategyPtr> ToolpathRegistry::builtinStrategies() { return BuiltinToolpaths::all(); }

void ToolpathRegistry::registerStrategy(StrategyPtr strategy) {
    if (!strategy) return;
    std::lock_guard guard(lock_);
    ToolpathKind kind = strategy->kind();
    // This test has to come before the map is written; afterwards a new kind would look known and
    // never enter the order.
    if (!strategies_.contains(kind)) order_.push_back(kind);
    strategies_[std::move(kind)] = std::move(strategy);
}

// An unknown kind is ignored. A kind removed and registered again goes to the end of the order.
void ToolpathRegistry::unregisterStrategy(const ToolpathKind& kind) {
    std::lock_guard guard(lock_);
    strategies_.erase(kind);
    std::erase(order_, kind);
}

bool ToolpathRegistry::contains(const ToolpathKind& kind) const {
    std::lock_guard guard(lock_);
    return strategies_.contains(kind);
}

ToolpathRegistry::StrategyPtr ToolpathRegistry::strategy(const ToolpathKind& kind) const {
    std::lock_guard guard(lock_);
    const auto it = strategies_.find(kind);
    return it == strategies_.end() ? nullptr : it->second;
}

std::vector<ToolpathRegistry::StrategyPtr> ToolpathRegistry::all() const {
    std::lock_guard guard(lock_);
    std::vector<StrategyPtr> out;
    for (const ToolpathKind& k : order_)
        if (const auto it = strategies_.find(k); it != strategies_.end()) out.push_back(it->second);
    return out;
}

std::string toolpathKindLabel(const ToolpathKind& kind, const ToolpathRegistry& registry) {
    // The lock is already free when label() runs, and the pointer keeps the strategy alive.
    if (const auto s = registry.strategy(kind)) return s->label();
    return kind.rawValue;
}

} // namespace quarn
