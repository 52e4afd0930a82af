/*
 * Pins the drag payload text of LayersDragItem. A table of strings goes through parse, which
 * accepts a lower-case kind word, a colon and a UUID in either case, and skips leading colons. The
 * payload writers are then checked against the same id, so a written payload also reads back as
 * the item it came from.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Layers/LayersDragItem.h"

namespace quarn {
namespace {

TEST(LayersDragItem, ParsesOnlyTheTwoPayloadWords) {
    const std::string upper = "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9";
    const std::string lower = "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9";
    const Uuid id = *Uuid::parse(upper);
    using K = LayersDragItem::Kind;
    struct Case {
        std::string text;
        std::optional<K> kind;
    };
    const std::vector<Case> cases{
        {"layer:" + lower, K::layer},
        {"layer:" + upper, K::layer},
        {"toolpath:" + upper, K::toolpath},
        {":layer:" + upper, K::layer},
        {"::toolpath:" + lower, K::toolpath},
        {"Layer:" + upper, std::nullopt},
        {"LAYER:" + upper, std::nullopt},
        {"layer:", std::nullopt},
        {upper, std::nullopt},
        {"", std::nullopt},
        {":::", std::nullopt},
        {"layer:" + upper + ":x", std::nullopt},
        {"toolpath:not-a-uuid", std::nullopt},
        {"shape:" + upper, std::nullopt},
        {"layer: " + upper, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto item = LayersDragItem::parse(c.text);
        // The assertion ends the whole test on a mismatch, so the dereferences below are reached
        // with both optionals filled.
        ASSERT_EQ(item.has_value(), c.kind.has_value());
        if (!item) continue;
        EXPECT_EQ(item->kind, *c.kind);
        EXPECT_EQ(item->id, id);
    }
    // Writing uses upper-case hex digits, whichever case was read.
    EXPECT_EQ(LayersDragItem::layerPayload(id), "layer:" + upper);
    EXPECT_EQ(LayersDragItem::parse(LayersDragItem::toolpathPayload(id)), (LayersDragItem{K::toolpath, id}));
}

} // namespace
} // namespace quarn
