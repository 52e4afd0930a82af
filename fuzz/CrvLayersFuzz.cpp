/*
 * Feeds the input to the layer order parser, then imports its records with every id marked used,
 * and traps unless there are as many layers as distinct ids. The same bytes, read again as
 * doubles, become two-point paths for droppingConstruction.
 */
#include "FuzzTarget.h"

#include <cstring>

#include "QuarnCRVPlugin/Core/CrvLayers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn;
    using namespace quarn::crv;
    const auto bytes = fuzz::bytes(data, size);
    const CrvLayerOrder order = parseLayerOrder(bytes);
    std::set<LayerKey> used;
    for (const auto& record : order.records)
        used.insert(record.id);
    const auto layers = importLayers(order.records, used);
    if (layers.layers.size() != used.size())
        __builtin_trap();
    (void)MaterialSize::parse(bytes);

    // Boxes from the input's doubles, half of them in use.
    std::vector<VectorPath> paths;
    std::unordered_set<Uuid> inUse;
    // Only whole 32-byte groups are read: 100 bytes give three boxes.
    for (std::size_t at = 0; at + 32 <= size && paths.size() < 64; at += 32) {
        double v[4];
        std::memcpy(v, data + at, 32);
        paths.emplace_back(Uuid::random(), std::vector<Vec2>{{v[0], v[1]}, {v[2], v[3]}}, false);
        if (paths.size() % 2 == 0)
            inUse.insert(paths.back().id);
    }
    const std::size_t count = paths.size();
    const auto drop = droppingConstruction(std::move(paths), 100, 50, inUse, {});
    // A note must be present exactly when something was dropped.
    if (drop.kept.size() > count || (drop.kept.size() == count) != !drop.note)
        __builtin_trap();
    return 0;
}
