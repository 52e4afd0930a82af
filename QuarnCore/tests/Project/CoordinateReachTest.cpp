/*
 * Checks that the coordinate limit is enforced on an edited path list, both from scratch and with
 * an already checked project to compare against. Each case copies the checked list, edits it, and
 * expects the same answer from both calls. Trusting a path for its position or its id alone would
 * let some of these edits through.
 */
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuarnCore/Project/CoordinateReach.h"
#include "QuarnCore/Project/Project.h"

namespace quarn {
namespace {

// Builds a closed square of side 1 with a fresh random id, so two squares never match by id.
VectorPath square(double x, double y) {
    return VectorPath(Uuid::random(), {{x, y}, {x + 1, y}, {x + 1, y + 1}, {x, y + 1}}, true);
}

// A checked design of several chunks of paths; each edit rebuilds the list
// from copies of its paths, so that the paths left alone keep their storage
// while their places in the list shift, as an array's regeneration does.
TEST(CoordinateReach, AnEditedListIsCheckedWhereverItsNewPathsLand) {
    Project checked;
    std::vector<VectorPath> base;
    for (int i = 0; i < 300; ++i) base.push_back(square(i * 2, 0));
    checked.paths.assign(base);
    // The squares reach only to x = 599, so the starting project passes. The comparison below
    // relies on this.
    ASSERT_EQ(pastCoordinateLimit(checked), std::nullopt);

    const VectorPath far = square(2e6, 0);
    struct Case {
        const char* name;
        std::function<void(std::vector<VectorPath>&)> edit;
        std::optional<std::string> refused;
    };
    const std::vector<Case> cases = {
        {"a far path first, every other one after it a place on",
         [&](auto& list) { list.insert(list.begin(), far); }, "a vector"},
        {"one path in the middle moved far, its id kept",
         [&](auto& list) {
             // Keeping the id means the change shows only in the path's points.
             const Uuid id = list[150].id;
             list[150] = far;
             list[150].id = id;
         },
         "a vector"},
        {"a path taken out early, a later one moved far",
         [&](auto& list) {
             list.erase(list.begin() + 10);
             // After the erase, index 200 holds what was path 201, so a comparison by place alone
             // sees every later path as changed.
             list[200] = far;
         },
         "a vector"},
        {"a few paths inserted early and the last one far",
         [&](auto& list) {
             list.insert(list.begin() + 3, {square(1, 5), square(2, 5), square(3, 5)});
             list.back() = far;
         },
         "a vector"},
        {"paths redrawn within reach and shifted", [&](auto& list) {
             list.insert(list.begin() + 70, square(0, 7));
             // Shifted by the insert, this is the former path 249. It keeps x = 498 and moves up
             // to y = 9, still within reach.
             list[250] = square(list[250].points().front().x, 9);
         },
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Project edited = checked;
        std::vector<VectorPath> list = checked.paths.vector();
        c.edit(list);
        edited.paths.assign(std::move(list));
        // The call with the checked project must give the same verdict as the full check after it.
        EXPECT_EQ(pastCoordinateLimit(edited, &checked), c.refused);
        EXPECT_EQ(pastCoordinateLimit(edited), c.refused);
    }
}

} // namespace
} // namespace quarn
