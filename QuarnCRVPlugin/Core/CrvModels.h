#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "QuarnCore/Models/HeightMap.h"
#include "QuarnCRVPlugin/Core/CrvBudget.h"
#include "QuarnCRVPlugin/Core/CrvVectors.h"

namespace quarn::crv {

// The 3D models of the object stream: relief components (LZMA-compressed
// height grids) and mesh models placed by instance records. Records that do not
// read are skipped; an LZMA error (LzmaDecodeError) ends the model import, and a
// raised cancel flag ends it with CancelledError.
//
// Bounds: a relief claims at most 399,999,999 decoded bytes; all reliefs of an
// import together decode at most the budget's 1 GiB and fill at most its 64 M
// height-map cells (instances are charged their copies), decoded one at a
// time. A relief's grid size is read from its block's head before the block
// is decoded; a relief unpacks to 64 bytes for each packed byte, and what all
// reliefs of an import unpack past that rate is at most one block of
// HeightMap::maxStoredCells (CrvBudget::maxUnpackedPastRate). Past any cap
// the models read so far are kept, the rest left out, and `modelsOverBudget`
// is set. A model of more than HeightMap::maxStoredCells
// is reduced by block averaging while it is read, so a saved project reopens. Tag searches are
// forward only, so each stream is scanned a bounded number of times.
struct CrvModelReader {
    struct Component {
        std::string name;
        HeightMap map;  // values 0 (lowest sample) to 1, no mask
        double minX = 0, minY = 0, width = 0, height = 0;  // mm
        double depth = 0;  // mm, lowest sample to the top
        double top = 0;    // mm, the highest sample, never below 0
    };

    struct Reduced {
        std::string name;
        std::int64_t width = 0, height = 0, newWidth = 0, newHeight = 0;
        bool operator==(const Reduced&) const = default;
    };

    // What a read cut short, for the import's notes.
    struct Flags {
        bool modelsOverBudget = false;
        std::vector<std::string> endedEarly;  // models whose compressed data ran out
        std::vector<Reduced> reduced;
    };

    struct Models {
        std::vector<Component> components;
        Flags flags;
    };

    struct MeshModel {
        ObjectKey id{};
        Component relief;
    };

    static constexpr std::uint32_t maxReliefBytes = 399'999'999;

    // Every relief component in stream order; the placed mesh models when there is none.
    static Models components(std::span<const std::uint8_t> bytes, double scale, CrvBudget* budget = nullptr);
    static Models meshModels(std::span<const std::uint8_t> bytes, double scale, CrvBudget* budget = nullptr);

    // The relief record just behind a tag at `at`, or absent. Over the budget
    // it is absent with `flags.modelsOverBudget` set.
    static std::optional<Component> relief(std::size_t at, std::span<const std::uint8_t> bytes, double scale,
                                           const std::string& name, CrvBudget& budget, Flags& flags);
    // The placement just behind an instance tag at `at`, or absent.
    static std::optional<Component> instance(std::size_t at, std::span<const std::uint8_t> bytes,
                                             const std::vector<MeshModel>& models, double scale);
    // The nearest wide name in the 200 bytes before `before`, or "3D component".
    static std::string componentName(std::span<const std::uint8_t> bytes, std::size_t before);
};

} // namespace quarn::crv
