#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Project/Layer.h"
#include "QuarnCore/Project/VectorPath.h"
#include "QuarnCRVPlugin/Core/CrvBudget.h"

namespace quarn::crv {

using LayerKey = std::array<std::uint8_t, 16>;

struct CrvLayerRecord {
    LayerKey id{};
    std::string name;
    bool operator==(const CrvLayerRecord&) const = default;
};

struct CrvLayerOrder {
    std::vector<CrvLayerRecord> records;  // stream order, repeats kept
    // Reading names stopped once the scan work passed the budget
    // (64 × the stream + 1 MiB when no budget is given).
    bool workBudgetSpent = false;
};

// Layer records (04 00 00 00, 16-byte id, wide name) found anywhere in the vector stream.
CrvLayerOrder parseLayerOrder(std::span<const std::uint8_t> stream, CrvBudget* budget = nullptr);
// Identifier to name; a later record of one identifier wins.
std::map<LayerKey, std::string> parseLayers(std::span<const std::uint8_t> stream, CrvBudget* budget = nullptr);

// The layers an import makes: one per named layer that still holds a path, in
// the order of its first record, coloured through the palette.
struct CrvImportLayers {
    std::vector<Layer> layers;
    std::map<LayerKey, Uuid> idOf;  // layer identifier to the made layer's id
};
CrvImportLayers importLayers(const std::vector<CrvLayerRecord>& order, const std::set<LayerKey>& used);

// The material box of the "MaterialSize" stream, in file units.
struct MaterialSize {
    bool inches = false;
    double minX = 0, minY = 0, minZ = 0, maxX = 0, maxY = 0, maxZ = 0;
    bool operator==(const MaterialSize&) const = default;
    // Absent below 54 bytes, or with a value not finite or of magnitude 1e6 or more.
    static std::optional<MaterialSize> parse(std::span<const std::uint8_t> stream);
};

struct ConstructionDrop {
    std::vector<VectorPath> kept;
    std::optional<std::string> note;  // shown as notImported under "Construction vectors"
};

// Drops the paths that reach more than 0.5 mm past the material (0…width,
// 0…height, mm) and that no toolpath uses, counting them per layer in the note.
ConstructionDrop droppingConstruction(std::vector<VectorPath> paths, double width, double height,
                                      const std::unordered_set<Uuid>& inUse,
                                      const std::unordered_map<Uuid, std::string>& layerOf);

} // namespace quarn::crv
