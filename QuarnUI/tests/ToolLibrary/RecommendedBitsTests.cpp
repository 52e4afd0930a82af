/*
 * Checks how recommended bits are compared with the user's tools and shown as rows. The first test
 * calls the row function directly with a small list of tools. The second builds the whole view
 * over a model, first without and then with a shop tag, and changes the library under it.
 */
#include <gtest/gtest.h>

#include <QLabel>

#include "QuarnCore/Tools/CatalogBit.h"
#include "QuarnCore/Tools/TavrenLinks.h"
#include "QuarnCore/Tools/ToolLibrary.h"
#include "QuarnUI/model/Stores.h"
#include "QuarnUI/tests/fixtures/ShellFixture.h"
#include "QuarnUI/toollibrary/RecommendedBitsView.h"

using namespace quarn;
using namespace quarn::testing;

namespace {

// The angle matters for V-bits. The other types here keep the default of 90.
Tool libraryBit(std::string name, ToolType type, double dia, double angle = 90) {
    Tool t;
    t.id = Uuid::random();
    t.name = std::move(name);
    t.type = type;
    t.diameter = dia;
    t.angle = angle;
    t.feedRate = 1000;
    return t;
}

// Sets the process-wide shop tag for one scope and clears it at the end, even when an ASSERT
// returns early. It resets to no tag, not to the previous one, so it should not be nested.
struct TagOverride {
    explicit TagOverride(std::optional<std::string> tag) { TavrenLinks::setTagOverride(std::move(tag)); }
    ~TagOverride() { TavrenLinks::setTagOverride(std::nullopt); }
};

} // namespace

TEST(RecommendedBits, RowsSayHaveCloseOrMissingWithStoreLinks) {
    // The library is chosen for one row of each kind: 6.35 mm matches the end mill exactly, a 62°
    // V-bit is close to the 60° one at the same 12.7 mm, and no tool is a ball nose.
    const std::vector<Tool> lib{libraryBit("My quarter end mill", ToolType::endMill, 6.35),
                                libraryBit("My wide V", ToolType::vBit, 12.7, 60)};
    const CatalogBit have("profile", "endMill", 6.35);
    const CatalogBit close("vcarve", "vBit", 12.7, 62.0, std::string("Sixty-two V"), std::string(""));
    const CatalogBit missing("pocket", "ballNose", 3.175, std::nullopt, std::nullopt, std::string("For the bowl"));
    const CatalogBit unknown("pocket", "laserish", 6.35);
    const auto rHave = RecommendedBitsView::row(have, lib, std::nullopt);
    EXPECT_EQ(rHave.status, RecommendedBitsView::Status::have);
    EXPECT_EQ(rHave.inYourTools, "In your tools: My quarter end mill");
    EXPECT_FALSE(rHave.storeLink);
    const auto rClose = RecommendedBitsView::row(close, lib, std::nullopt);
    EXPECT_EQ(rClose.status, RecommendedBitsView::Status::similar);
    EXPECT_EQ(rClose.inYourTools, "Close match in your tools: My wide V");
    EXPECT_EQ(rClose.storeLink, close.buyURL(std::nullopt));
    EXPECT_FALSE(rClose.note) << "an empty note shows no line";
    const auto rMissing = RecommendedBitsView::row(missing, lib, std::nullopt);
    EXPECT_EQ(rMissing.status, RecommendedBitsView::Status::missing);
    EXPECT_EQ(rMissing.note, "For the bowl");
    EXPECT_FALSE(rMissing.inYourTools);
    // Asserted first because the following checks dereference the link.
    ASSERT_TRUE(rMissing.storeLink);
    EXPECT_TRUE(rMissing.storeLink->starts_with("https://")) << *rMissing.storeLink;
    EXPECT_EQ(rMissing.storeLink->find("tag="), std::string::npos);
    // An unknown type is missing even beside a bit of the same size.
    EXPECT_EQ(RecommendedBitsView::row(unknown, lib, std::nullopt).status, RecommendedBitsView::Status::missing);
    // A tag goes into the search link.
    EXPECT_NE(RecommendedBitsView::row(missing, lib, std::string("shop-20")).storeLink->find("tag=shop-20"),
              std::string::npos);
}

TEST(RecommendedBits, DisclosureOnlyWithATag) {
    shellApp();
    ModelHarness h;
    const std::vector<CatalogBit> bits{CatalogBit("pocket", "ballNose", 3.175), CatalogBit("pocket", "ballNose", 3.175)};
    {
        RecommendedBitsView view(bits, h.m().stores().toolLibrary());
        EXPECT_EQ(view.findChild<QLabel*>("disclosure"), nullptr);
        EXPECT_EQ(view.rows().size(), 2u) << "the same bit twice gives two rows";
        const auto links = view.findChildren<QLabel*>("buyLink");
        ASSERT_EQ(links.size(), 2);
        EXPECT_EQ(links[0]->toolTip().toStdString(), bits[0].buyURL(std::nullopt));
    }
    // Declared before the view, so the tag is in place when the view decides whether to build the
    // disclosure line.
    TagOverride tag(std::string("shop-20"));
    RecommendedBitsView view(bits, h.m().stores().toolLibrary());
    auto* disclosure = view.findChild<QLabel*>("disclosure");
    ASSERT_NE(disclosure, nullptr);
    EXPECT_EQ(disclosure->text(), "As an Amazon Associate we earn from qualifying purchases.");
    // A library change can turn a missing bit into a match.
    auto tools = h.m().stores().toolLibrary().tools();
    // Edits a copy of the list. The library changes with setTools, and the view catches up on
    // refresh.
    tools.push_back(libraryBit("Small ball", ToolType::ballNose, 3.175));
    h.m().stores().toolLibrary().setTools(tools);
    view.refresh();
    EXPECT_EQ(view.rows()[0].status, RecommendedBitsView::Status::have);
}
