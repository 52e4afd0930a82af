/*
 * Finds contour objects, builds polylines from their spans and from bare contours, then checks
 * that group members are all contours found earlier.
 */
#include "FuzzTarget.h"

#include "QuarnCRVPlugin/Core/CrvVectors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn::crv;
    const auto bytes = quarn::fuzz::bytes(data, size);
    std::set<ObjectKey> contours;
    const auto found = CrvVectorReader::findContourObjects(bytes);
    for (const auto& object : found.objects) {
        contours.insert(object.uuid);
        // No path at all is accepted; a path with fewer than two points is not.
        if (const auto path = CrvVectorReader::polyline(object.spans, 25.4, 1, 2); path && path->points().size() < 2)
            __builtin_trap();
    }
    for (const auto& spans : CrvVectorReader::scanBareContours(bytes).spanLists)
        (void)CrvVectorReader::polyline(spans, 1, 0, 0);
    // Needs the complete contour set, so it runs after the loop that fills it.
    const auto groups = CrvVectorReader::groupMembers(bytes, contours);
    for (const auto& [id, members] : groups.members)
        for (const auto& member : members)
            if (!contours.contains(member))
                __builtin_trap();
    return 0;
}
