#pragma once

#include <optional>
#include <vector>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Project/PlacedModel.h"
#include "QuarnCore/Project/SurfaceDetail.h"

namespace quarn {

// Selected vectors that could become a surface detail of a placed model.
struct DetailCandidate {
    PlacedModel model;
    std::vector<Uuid> members;             // in path order
    std::optional<SurfaceDetail> detail;   // the detail they already are, if one
    bool inferred = false;                 // the model was found only by position

    bool operator==(const DetailCandidate&) const = default;
};

} // namespace quarn

template <> struct std::hash<quarn::DetailCandidate> {
    std::size_t operator()(const quarn::DetailCandidate& c) const noexcept;
};
