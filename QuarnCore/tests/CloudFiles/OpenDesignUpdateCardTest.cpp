#include <gtest/gtest.h>

#include "QuarnCore/CloudFiles/OpenDesignUpdateCard.h"

namespace quarn {
namespace {

// 5 March 2025, 15:45 in New York (20:45 UTC), seconds since 2001.
constexpr double march5At1545 = 762868800.0 + 8.75 * 3600;
const std::string zone = "America/New_York";

TEST(OpenDesignUpdateCards, TextsInEnglish) {
    const RemoteRevision update{"f", 8, "Studio iMac", march5At1545, "Table.quarn"};
    const auto card = OpenDesignUpdateCard::make(update, false, march5At1545 + 600, zone, "en_US");
    EXPECT_EQ(card, (OpenDesignUpdateCard{"Updated on Studio iMac at 3:45\u202fPM", "", "Load Changes", std::nullopt,
                                          "Not Now"}));
    EXPECT_EQ(card.text(), card.headline);
    const auto unsaved = OpenDesignUpdateCard::make(update, true, march5At1545 + 600, zone, "en_US");
    EXPECT_EQ(unsaved.secondary, "Keep Editing");
    EXPECT_EQ(unsaved.primarySubtitle, "Yours stays in History");
    EXPECT_EQ(unsaved.text(), "Updated on Studio iMac at 3:45\u202fPM. You have unsaved changes too.");

    const std::string nextDay = OpenDesignUpdateText::time(march5At1545, march5At1545 + 86400, zone, "en_US");
    EXPECT_EQ(nextDay, "Mar 5, 3:45\u202fPM");
    EXPECT_EQ(OpenDesignUpdateText::fromLabel("Studio iMac", nextDay), "From Studio iMac, Mar 5, 3:45\u202fPM");
    for (const auto& name : {std::optional<std::string>("   "), std::optional<std::string>(""),
                                                  std::optional<std::string>()}) {
        EXPECT_EQ(OpenDesignUpdateText::undoLabel(name), "Load changes from another device");
        EXPECT_EQ(OpenDesignUpdateText::beforeLabel(name), "Before update from another device");
    }
    EXPECT_EQ(OpenDesignUpdateText::device(std::string(" Studio\n")), "Studio");

    // 23:30 in New York is already the next day in UTC: the card's zone decides.
    const double lateEvening = march5At1545 + 7.75 * 3600;
    EXPECT_EQ(OpenDesignUpdateText::time(lateEvening, lateEvening + 3600, zone, "en_US"), "Mar 5, 11:30\u202fPM");
    EXPECT_EQ(OpenDesignUpdateText::time(lateEvening, lateEvening + 600, zone, "en_US"), "11:30\u202fPM");
}

} // namespace
} // namespace quarn
