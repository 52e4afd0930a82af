/*
 * Converts the geometry value types to JSON objects and back, one key per stored number. Each
 * writer has a reader that asks for the same keys, so a key renamed on one side alone breaks the
 * round trip. The readers check for an object first, then pull every field through the same
 * required-number helper, so no field gets a default here.
 */
#include "QuarnCore/Foundation/Json.h"
#include "QuarnCore/Geometry/Rect2.h"
#include "QuarnCore/Geometry/Transform2D.h"

namespace quarn {

using json::Json;

Json Vec2::toJson() const { return Json{{"x", json::number(x)}, {"y", json::number(y)}}; }
Vec2 Vec2::fromJson(const Json& j) {
    json::requireObject(j, "Vec2");
    return {json::requireDouble(j, "x"), json::requireDouble(j, "y")};
}

Json Vec3::toJson() const { return Json{{"x", json::number(x)}, {"y", json::number(y)}, {"z", json::number(z)}}; }
Vec3 Vec3::fromJson(const Json& j) {
    json::requireObject(j, "Vec3");
    return {json::requireDouble(j, "x"), json::requireDouble(j, "y"), json::requireDouble(j, "z")};
}

Json Rect2::toJson() const {
    return Json{{"minX", json::number(minX)}, {"minY", json::number(minY)},
                {"maxX", json::number(maxX)}, {"maxY", json::number(maxY)}};
}
Rect2 Rect2::fromJson(const Json& j) {
    json::requireObject(j, "Rect2");
    return {json::requireDouble(j, "minX"), json::requireDouble(j, "minY"), json::requireDouble(j, "maxX"),
            json::requireDouble(j, "maxY")};
}

Json Transform2D::toJson() const {
    return Json{{"a", json::number(a)},   {"b", json::number(b)},   {"c", json::number(c)},
                {"d", json::number(d)},   {"tx", json::number(tx)}, {"ty", json::number(ty)}};
}
Transform2D Transform2D::fromJson(const Json& j) {
    json::requireObject(j, "Transform2D");
    // The values fill the result by position, not by key, so this order has to follow the order in
    // which Transform2D takes them.
    return {json::requireDouble(j, "a"), json::requireDouble(j, "b"),  json::requireDouble(j, "c"),
            json::requireDouble(j, "d"), json::requireDouble(j, "tx"), json::requireDouble(j, "ty")};
}

} // namespace quarn
