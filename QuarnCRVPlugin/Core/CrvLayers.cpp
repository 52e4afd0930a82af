/*
 * Recovers layer records and the material's size from raw stream bytes, then shapes them for the
 * import. parseLayerOrder scans for records in stream order; importLayers turns those that are in
 * use into new layers, and parseLayers offers the same records as a lookup by id.
 * droppingConstruction works on finished paths, removing those outside the material that nothing
 * needs and summing up the loss in a note.
 */
#include "QuarnCRVPlugin/Core/CrvLayers.h"

#include <algorithm>
#include <cmath>

#include "QuarnCore/Foundation/Cancellation.h"
#include "QuarnCRVPlugin/Core/ArchiveBytes.h"

namespace quarn::crv {

// Scan work is charged to the caller's budget when one is given, otherwise to a local one sized
// for this stream. A spent budget keeps the records found so far; cancellation throws and returns
// none.
CrvLayerOrder parseLayerOrder(std::span<const std::uint8_t> stream, CrvBudget* budget) {
    CrvBudget local;
    local.workLimit = CrvBudget::workFor(stream.size());
    CrvBudget& work = budget ? *budget : local;
    CrvLayerOrder out;
    static constexpr std::array<std::uint8_t, 4> tag{4, 0, 0, 0};
    auto from = stream.begin();
    for (;;) {
        const auto hit = std::search(from, stream.end(), tag.begin(), tag.end());
        if (hit == stream.end())
            break;
        const auto s = static_cast<std::size_t>(hit - stream.begin());
        // Resuming one byte on, not after the record, means a chance match can't hide a real
        // record that starts inside it.
        from = hit + 1;
        if (work.cancelled())
            throw CancelledError();
        // A record is the 4-byte tag, a 16-byte id and then a string whose FF FE FF mark sits at
        // offset 20, with its length from offset 23.
        if (s + 24 > stream.size() || stream[s + 20] != 0xFF || stream[s + 21] != 0xFE || stream[s + 22] != 0xFF)
            continue;
        // Overlapping records could each claim a 128 KB name: every name read is work.
        const std::size_t claimed = stream[s + 23] == 0xFF && s + 26 <= stream.size()
                                        ? 2 * std::size_t(stream[s + 24] | stream[s + 25] << 8)
                                        : 2 * std::size_t(stream[s + 23]);
        if (!work.spend(24 + claimed)) {
            out.workBudgetSpent = true;
            break;
        }
        const auto name = mfcString(stream, s + 20);
        if (!name || name->text.empty())
            continue;
        CrvLayerRecord record;
        std::copy_n(stream.begin() + static_cast<std::ptrdiff_t>(s + 4), 16, record.id.begin());
        record.name = name->text;
        out.records.push_back(std::move(record));
    }
    return out;
}

// When an id repeats, the last record's name wins here, whereas importLayers keeps the first.
std::map<LayerKey, std::string> parseLayers(std::span<const std::uint8_t> stream, CrvBudget* budget) {
    std::map<LayerKey, std::string> table;
    for (auto& record : parseLayerOrder(stream, budget).records)
        table[record.id] = std::move(record.name);
    return table;
}

CrvImportLayers importLayers(const std::vector<CrvLayerRecord>& order, const std::set<LayerKey>& used) {
    CrvImportLayers out;
    for (const CrvLayerRecord& record : order) {
        if (!used.contains(record.id) || out.idOf.contains(record.id))
            continue;
        Layer layer;
        layer.id = Uuid::random();
        layer.name = record.name;
        // The colour follows the count of layers already kept, so unused or repeated records use
        // up no palette entry, and the palette starts over when it runs out.
        layer.color = std::string(Layer::palette[out.layers.size() % Layer::palette.size()]);
        out.idOf.emplace(record.id, layer.id);
        out.layers.push_back(std::move(layer));
    }
    return out;
}

std::optional<MaterialSize> MaterialSize::parse(std::span<const std::uint8_t> stream) {
    // Six doubles from offset 6 end at 6 + 8 × 6 = 54. One value that is not finite or reaches a
    // million rejects the whole size.
    if (stream.size() < 54)
        return std::nullopt;
    std::array<double, 6> v{};
    for (std::size_t i = 0; i < v.size(); ++i) {
        v[i] = f64(stream, 6 + 8 * i);
        if (!std::isfinite(v[i]) || std::abs(v[i]) >= 1'000'000)
            return std::nullopt;
    }
    return MaterialSize{stream[4] == 0, v[0], v[1], v[2], v[3], v[4], v[5]};
}

ConstructionDrop droppingConstruction(std::vector<VectorPath> paths, double width, double height,
                                      const std::unordered_set<Uuid>& inUse,
                                      const std::unordered_map<Uuid, std::string>& layerOf) {
    constexpr double slack = 0.5;  // mm
    ConstructionDrop out;
    std::map<std::string, std::size_t> perLabel;  // std::string orders by UTF-8 bytes: Unicode scalar order
    std::size_t dropped = 0;
    out.kept.reserve(paths.size());
    for (VectorPath& path : paths) {
        const Rect2 box = path.bounds();
        const bool inside =
            box.minX >= -slack && box.minY >= -slack && box.maxX <= width + slack && box.maxY <= height + slack;
        // On material 600 wide, a path reaching x = 600.4 stays and one reaching 600.6 goes,
        // unless its id is in use. Kept paths hold their order.
        if (inside || inUse.contains(path.id)) {
            out.kept.push_back(std::move(path));
            continue;
        }
        ++dropped;
        const auto layer = layerOf.find(path.id);
        ++perLabel[layer != layerOf.end() ? "\u201C" + layer->second + "\u201D" : std::string("an unnamed layer")];
    }
    if (dropped == 0)
        return out;
    // Three drops could read "3 past the material that no toolpath uses (1 on an unnamed layer, 2
    // on “Guides”)"; the unnamed label sorts first because the opening quote's UTF-8 bytes are
    // higher than "a".
    std::string note = std::to_string(dropped) + " past the material that no toolpath uses (";
    bool first = true;
    for (const auto& [label, count] : perLabel) {
        if (!first)
            note += ", ";
        first = false;
        note += std::to_string(count) + " on " + label;
    }
    out.note = note + ")";
    return out;
}

} // namespace quarn::crv
