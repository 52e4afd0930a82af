#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuarnCore/Machine/Controller.h"
#include "QuarnCore/Project/JobSetup.h"
#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Project/ToolpathKind.h"
#include "QuarnCore/Project/ToolpathSpec.h"
#include "QuarnCore/Project/ParameterDescriptor.h"

namespace quarn {

struct MoveBuilder;
struct ToolpathInput;

// The toolpath spec fields a strategy uses, as bit flags.
struct SpecFeatures {
    enum Flag : std::uint32_t {
        startDepth = 1, cutDepth = 2, flatDepth = 4, passes = 8, side = 16, direction = 32, tabs = 64,
        peck = 128, vStepover = 256,
    };
    static constexpr std::uint32_t depthRange = startDepth | cutDepth | passes;

    std::uint32_t rawValue = 0;

    bool contains(std::uint32_t flags) const { return (rawValue & flags) == flags; }
    void insert(std::uint32_t flags) { rawValue |= flags; }
    void remove(std::uint32_t flags) { rawValue &= ~flags; }
    SpecFeatures unionWith(SpecFeatures o) const { return {rawValue | o.rawValue}; }
    SpecFeatures intersection(SpecFeatures o) const { return {rawValue & o.rawValue}; }
    bool operator==(const SpecFeatures&) const = default;
};

// One way of turning vectors into moves. Strategies are immutable and may be
// asked from any thread.
class ToolpathStrategy {
public:
    virtual ~ToolpathStrategy() = default;

    virtual ToolpathKind kind() const = 0;
    virtual std::string label() const = 0;
    virtual std::string symbol() const = 0;
    virtual std::string summary() const { return {}; }
    virtual std::optional<ToolType> preferredToolType() const { return std::nullopt; }
    virtual MachineKind machine() const { return MachineKind::router; }
    virtual SpecFeatures features() const = 0;
    virtual std::optional<std::string> exportFile(const ToolpathSpec&) const { return std::nullopt; }
    virtual std::vector<ParameterDescriptor> parameters() const { return {}; }
    virtual bool isCompanion() const { return false; }
    virtual bool usesBitStepover() const { return true; }
    // The bit's stepover, as a fraction of its diameter, the strategy cuts
    // with: what lies outside is cut at the nearer end.
    struct StepoverRange {
        double lowest, highest;
        double held(double fraction) const;
    };
    static constexpr StepoverRange anyStepover{0.01, 0.95};
    // Ring and raster clearing: finer steps only retrace the last ring.
    static constexpr StepoverRange clearingStepover{0.05, 0.95};
    virtual StepoverRange bitStepover() const { return anyStepover; }
    // mm: 3 for a millimetre job, 1/8 inch for an inch job.
    virtual double defaultCutDepth(const JobSetup& job) const;
    virtual ToolpathSpec defaultSpec(const std::string& name, const Tool& tool, const std::vector<Uuid>& pathIDs,
                                     const JobSetup& job) const;
    virtual void sanitize(ToolpathSpec&) const {}
    virtual std::set<std::string> hiddenParameters(const ToolpathSpec&) const { return {}; }
    // Writes the moves of input.spec into the builder and appends warning
    // sentences; throws ToolpathError or CancellationError.
    virtual void generate(const ToolpathInput& input, MoveBuilder& builder,
                          std::vector<std::string>& warnings) const = 0;

    // The first descriptor with the key.
    std::optional<ParameterDescriptor> parameter(const std::string& key) const;
};

// Strategies by kind, in the order of first registration. Every operation
// holds the lock for its whole duration and returns copies.
class ToolpathRegistry {
public:
    using StrategyPtr = std::shared_ptr<const ToolpathStrategy>;

    explicit ToolpathRegistry(bool builtins = false);

    // The one registry of the process, made on first use with the built-in strategies.
    static ToolpathRegistry& shared();

    // A kind registered again keeps its place in the order.
    void registerStrategy(StrategyPtr strategy);
    void unregisterStrategy(const ToolpathKind& kind);
    bool contains(const ToolpathKind& kind) const;
    StrategyPtr strategy(const ToolpathKind& kind) const;
    std::vector<StrategyPtr> all() const;

    // The same as BuiltinToolpaths::all().
    static std::vector<StrategyPtr> builtinStrategies();

private:
    mutable std::mutex lock_;
    std::vector<ToolpathKind> order_;
    std::map<ToolpathKind, StrategyPtr> strategies_;
};

// The strategies that ship with the program, in their fixed order: profile,
// pocket, drill, V-carve, 3D roughing, 3D finishing, V-carve inlay, clearance,
// laser cut, laser engrave, laser image, detail finishing, imported moves.
struct BuiltinToolpaths {
    static std::vector<ToolpathRegistry::StrategyPtr> all();
};

// The display name of a kind: its strategy's label, else the kind text itself.
std::string toolpathKindLabel(const ToolpathKind& kind, const ToolpathRegistry& registry = ToolpathRegistry::shared());

} // namespace quarn
