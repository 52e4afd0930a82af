/*
 * Writes a placed picture to JSON, reads it back with all four keys required, and hashes it by the
 * same fields that equality compares.
 */
#include "QuarnCore/Project/PlacedImage.h"

#include <string_view>

#include "QuarnCore/Foundation/Hasher.h"
#include "QuarnCore/Foundation/Json.h"

namespace quarn {

using json::Json;

Json PlacedImage::toJson() const {
    Json j = Json::object();
    j["id"] = json::uuid(id);
    j["frameID"] = json::uuid(frameID);
    j["png"] = json::bytes(*png);
    j["name"] = name;
    return j;
}

PlacedImage PlacedImage::fromJson(const Json& j) {
    json::requireObject(j, "PlacedImage");
    PlacedImage image;
    image.id = json::requireUuid(j, "id");
    image.frameID = json::requireUuid(j, "frameID");
    image.png = json::requireBytes(j, "png");
    image.name = json::requireString(j, "name");
    return image;
}

} // namespace quarn

std::size_t std::hash<quarn::PlacedImage>::operator()(const quarn::PlacedImage& i) const noexcept {
    // The hash reads the PNG through a view, without copying it; the explicit length keeps a zero
    // byte from ending it early.
    const auto& bytes = *i.png;
    return quarn::Hasher()
        .addHashed(i.id)
        .addHashed(i.frameID)
        .add(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))
        .add(i.name)
        .value();
}
