/*
 * Builds placed models, works out how deep they reach with their raised details, and converts them
 * to and from JSON. toJson leaves out absent optional values and an empty detail list, and
 * fromJson treats those same keys as optional, so the two must change together. The picture bytes
 * pass through undecoded, and the depth gets no range check here.
 */
#include "QuarnCore/Project/PlacedModel.h"

#include <algorithm>
#include <string_view>

#include "QuarnCore/Foundation/Hasher.h"
#include "QuarnCore/Foundation/Json.h"

namespace quarn {

using json::Json;

PlacedModel::PlacedModel(Uuid id_, Uuid frameID_, Bytes heights_, double depth_, std::string name_,
                         bool lockProportions_, std::optional<double> lockedDepthPerWidth_,
                         std::optional<Bytes> mask_, std::vector<SurfaceDetail> details_)
    : id(id_), frameID(frameID_), heights(std::move(heights_)), depth(depth_), name(std::move(name_)),
      lockProportions(lockProportions_), lockedDepthPerWidth(lockedDepthPerWidth_), details(std::move(details_)) {
    // Wrapped only when given, so no mask and a mask of zero bytes stay different states.
    if (mask_) mask = Cow<Bytes>(std::move(*mask_));
}

double PlacedModel::embossHeight(const std::vector<SurfaceDetail>& list) {
    double highest = 0;
    // Other carves, and heights that are zero, negative or NaN, are passed over: embosses of 2 and
    // 3.5 give 3.5.
    for (const auto& d : list)
        if (d.carve == SurfaceDetail::Carve::emboss && d.height > 0) highest = std::max(highest, d.height);
    return highest;
}

// A negative depth counts as 0 and so takes nothing off the emboss: depth 10 with emboss 3.5 gives
// 13.5, depth -1 gives 3.5.
double PlacedModel::baseDepth() const { return std::max(depth, 0.0) + embossHeight(); }

Json PlacedModel::toJson() const {
    Json j = Json::object();
    j["id"] = json::uuid(id);
    j["frameID"] = json::uuid(frameID);
    j["heights"] = json::bytes(*heights);
    j["depth"] = json::number(depth);
    j["name"] = name;
    j["lockProportions"] = lockProportions;
    if (lockedDepthPerWidth) j["lockedDepthPerWidth"] = json::number(*lockedDepthPerWidth);
    if (mask) j["mask"] = json::bytes(mask->get());
    if (!details.empty()) {
        Json list = Json::array();
        for (const auto& d : details) list.push_back(d.toJson());
        j["details"] = std::move(list);
    }
    return j;
}

PlacedModel PlacedModel::fromJson(const Json& j) {
    json::requireObject(j, "PlacedModel");
    PlacedModel m;
    m.id = json::requireUuid(j, "id");
    m.frameID = json::requireUuid(j, "frameID");
    m.heights = json::requireBytes(j, "heights");
    m.depth = json::requireDouble(j, "depth");
    m.name = json::requireString(j, "name");
    m.lockProportions = json::optionalBool(j, "lockProportions").value_or(true);
    m.lockedDepthPerWidth = json::optionalDouble(j, "lockedDepthPerWidth");
    if (auto bytes = json::optionalBytes(j, "mask")) m.mask = Cow<Bytes>(std::move(*bytes));
    if (const Json* list = json::optional(j, "details")) {
        // nlohmann iterates a scalar as one element and an object by its values, so a wrong type
        // must be refused before the loop.
        json::requireArray(*list, "details");
        m.details.reserve(list->size());
        for (const Json& d : *list) m.details.push_back(SurfaceDetail::fromJson(d));
    }
    return m;
}

} // namespace quarn

std::size_t std::hash<quarn::PlacedModel>::operator()(const quarn::PlacedModel& m) const noexcept {
    auto bytes = [](const quarn::PlacedModel::Bytes& b) {
        return std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
    };
    quarn::Hasher h;
    h.addHashed(m.id).addHashed(m.frameID).add(bytes(*m.heights));
    // The presence flag goes in first, so a missing mask and an empty one feed the hash
    // differently.
    h.add(m.mask.has_value());
    if (m.mask) h.add(bytes(m.mask->get()));
    h.add(m.depth).add(m.name).add(m.lockProportions).add(m.lockedDepthPerWidth);
    return h.add(m.details).value();
}
