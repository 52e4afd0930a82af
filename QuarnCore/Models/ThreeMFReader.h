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
    // Triangles a walk may map, kept or dropped, per triangle of the limit:
    // placing a mesh of unusable triangles many times is work with no output.
    static constexpr std::int64_t visitsPerTriangle = 2;
    // Repeated placements, and the walk, per byte of the package past a
    // floor: components can place one small mesh millions of times, so a tiny
    // file would otherwise fill hundreds of megabytes. Real packages store a
    // triangle in 5 to 20 bytes, so this still repeats all of a package's
    // meshes ten times or more; at two per byte no package under 1 MB asks
    // for more than a second of reading. Copies stacked on each other cost the
    // height map more than the reading: HeightMap::rasterWorkAllowed bounds that.
    static constexpr std::int64_t visitsPerPackageByte = 2;
    static constexpr std::int64_t minVisitBudget = 100'000;
    // Package parts are kilobytes in real files.
    static constexpr std::int64_t maxPackagePartBytes = std::int64_t{2} << 20;
    // Model part text per triangle of the limit; real files use under 100.
    static constexpr std::int64_t modelBytesPerTriangle = 256;
    // What all parts of one package may inflate to in all: model text
    // deflates about 3 to 10 to 1, so a package that claims far more is a
    // bomb. Small packages get a floor that real files never approach.
    static constexpr std::int64_t inflatedPerPackageByte = 40;
    static constexpr std::int64_t minInflatedBudget = std::int64_t{16} << 20;
    // A part that goes this far without an element is refused: one comment or
    // attribute of such a size is no model, and expat rereads an unfinished
    // token on every piece it is fed.
    static constexpr std::int64_t maxBytesWithoutElement = std::int64_t{4} << 20;
    // Pieces handed to expat at a time; larger pieces mean fewer rereads.
    static constexpr std::size_t parseFeedBytes = std::size_t{1} << 20;
    // Extensions of content-type defaults longer than this name no model part.
    static constexpr std::size_t maxExtensionLength = 32;

    // What a read did, counted by the reader itself: hostile packages are
    // bounded by these counts, not by time.
    struct Work {
        std::int64_t inflatedBytes = 0;    // inflated from the package, every part read
        std::int64_t nameBytes = 0;        // of entry names examined to find the model part
        std::int64_t emits = 0;            // objects visited by the component walk
        std::int64_t trianglesVisited = 0; // triangles mapped, kept or dropped
        std::int64_t xmlBytes = 0;         // handed to expat, rereads included
    };
    // Distinct warnings about missing objects; the rest are counted in one.
    static constexpr std::size_t maxMissingWarnings = 20;

    // What one read's parts may hold in all, counted while they are parsed.
    struct Budget {
        std::int64_t limit = std::numeric_limits<std::int64_t>::max();
        std::int64_t vertices = 0, triangles = 0, stored = 0, objects = 0, placements = 0;
        bool exceeded = false;
        // Vertices past three per allowed triangle cannot all be used.
        std::int64_t mostVertices() const { return times(3); }
        // Triangles held, those that will be dropped included.
        std::int64_t mostStored() const { return times(4); }
        std::int64_t times(std::int64_t k) const {
            return limit > std::numeric_limits<std::int64_t>::max() / k ? limit : k * std::max<std::int64_t>(limit, 1);
        }
    };

    // One model part parsed as its bytes arrive.
    class PartStream {
    public:
        explicit PartStream(Budget* budget = nullptr, Work* work = nullptr);
        ~PartStream();
        PartStream(const PartStream&) = delete;
        PartStream& operator=(const PartStream&) = delete;
        // False once the parse has failed or was stopped by the budget.
        bool feed(std::span<const std::uint8_t> bytes, bool last = false);
        std::variant<Part, std::string> finish();

    private:
        bool parsePiece(std::span<const std::uint8_t> bytes, bool last);

        struct State;
        std::unique_ptr<State> state_;
        bool done_ = false;
    };

    // Throws HeightMap::ImportError. `work`, when given, is counted up even
    // when the read fails.
    static Result read(std::span<const std::uint8_t> data,
                       std::int64_t limit = std::numeric_limits<std::int64_t>::max(), Work* work = nullptr);
    static TriangleList triangles(std::span<const std::uint8_t> data);

    // The entry name of the main model part; throws HeightMap::ImportError.
    static std::string modelPartPath(const ZipArchive& archive, Work* work = nullptr);

    // One model part parsed, or the reason it is unusable.
    static std::variant<Part, std::string> parsePart(std::span<const std::uint8_t> xml);
};

// Lists the wanted elements of any XML part with their wanted attributes,
// stopping quietly at the first error. Memory: what is kept, at most the
// input's size in strings plus a few dozen bytes per kept element.
struct AttributeScanner {
    struct Element {
        std::string name; // local name
        std::vector<std::pair<std::string, std::string>> attributes; // names as written
        const std::string* attribute(std::string_view name) const;
    };
    // Local element names, each with the attribute names to keep.
    using Wanted = std::vector<std::pair<std::string, std::vector<std::string>>>;
    static std::vector<Element> scan(std::span<const std::uint8_t> xml, const Wanted& wanted);

    class Stream {
    public:
        explicit Stream(const Wanted& wanted);
        ~Stream();
        Stream(const Stream&) = delete;
        Stream& operator=(const Stream&) = delete;
        void feed(std::span<const std::uint8_t> bytes);
        std::vector<Element> finish();

    private:
        struct State;
        std::unique_ptr<State> state_;
        Wanted wanted_;
        bool stopped_ = false;
    };
};

} // namespace quarn
