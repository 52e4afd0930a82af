#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "QuarnCore/Models/TriangleList.h"

namespace quarn {

class ZipArchive;

// Length units a 3MF model part may declare.
enum class ThreeMFUnit { micron, millimeter, centimeter, inch, foot, meter };

namespace threemfunit {
std::string_view rawValue(ThreeMFUnit u);
// Exact, case-sensitive match of the six raw values.
std::optional<ThreeMFUnit> fromRawValue(std::string_view raw);
// Millimetres per unit.
float mm(ThreeMFUnit u);
} // namespace threemfunit

// Reads 3MF packages into triangles in millimetres, in build coordinates.
class ThreeMFReader {
public:
    // Row-vector 4x3 matrix in the attribute's order m00 m01 m02 m10 ... m32.
    struct Transform {
        std::array<float, 12> m{};
        // Exactly 12 readable floats separated by white space, else nothing.
        static std::optional<Transform> parse(std::optional<std::string_view> text);
        // Applies `inner` first and `outer` second.
        static Transform compose(const Transform& outer, const Transform& inner);
        Corner apply(const Corner& p) const;
        bool operator==(const Transform&) const = default;
    };

    // A component of an object, or a build item.
    struct Component {
        std::string objectID;
        std::optional<Transform> transform;
        std::optional<std::string> path; // another model part, as written
    };

    struct Object {
        std::vector<float> vertices; // x, y, z per vertex, model units
        std::vector<std::uint32_t> triangles;
        std::vector<Component> components;
        bool hasMesh = false;
    };

    struct Part {
        std::optional<ThreeMFUnit> unit;
        std::optional<std::string> unitText;
        std::map<std::string, std::shared_ptr<Object>, std::less<>> objects;
        std::vector<std::string> order;
        std::vector<Component> items;
    };

    struct Result {
        TriangleList triangles; // millimetres
        ThreeMFUnit unit = ThreeMFUnit::millimeter;
        std::int64_t objectCount = 0;
        std::vector<std::string> warnings;
    };

    // Bounds on the component walk: nesting depth, and placements in all, so
    // that objects referring to each other cannot multiply the work.
    static constexpr int maxDepth = 32;
    static constexpr std::int64_t maxEmits = 1'000'000;

    // Throws HeightMap::ImportError.
    static Result read(std::span<const std::uint8_t> data,
                       std::int64_t limit = std::numeric_limits<std::int64_t>::max());
    static TriangleList triangles(std::span<const std::uint8_t> data);

    // The entry name of the main model part; throws HeightMap::ImportError.
    static std::string modelPartPath(const ZipArchive& archive);

    // One model part parsed, or the reason it is unusable.
    static std::variant<Part, std::string> parsePart(std::span<const std::uint8_t> xml);
};

// Lists the elements and attributes of any XML part, stopping quietly at the
// first error.
struct AttributeScanner {
    struct Element {
        std::string name; // local name
        std::vector<std::pair<std::string, std::string>> attributes; // names as written
        const std::string* attribute(std::string_view name) const;
    };
    static std::vector<Element> scan(std::span<const std::uint8_t> xml);
};

} // namespace quarn
