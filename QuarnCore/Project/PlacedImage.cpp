#include "QuarnCore/Project/PlacedImage.h"

#include <string_view>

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
    auto mix = [](std::size_t seed, std::size_t h) {
        return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
    };
    const auto& bytes = *i.png;
    std::size_t h = std::hash<quarn::Uuid>{}(i.id);
    h = mix(h, std::hash<quarn::Uuid>{}(i.frameID));
    h = mix(h, std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
    return mix(h, std::hash<std::string>{}(i.name));
}
