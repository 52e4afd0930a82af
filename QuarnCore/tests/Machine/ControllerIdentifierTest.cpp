#include <gtest/gtest.h>

#include "QuarnCore/Machine/ControllerIdentifier.h"

using namespace quarn;
using Firmware = ControllerFirmware;
using Source = ControllerIdentity::Source;

namespace {

struct Heard {
    std::vector<std::string> lines;    // to hear
    bool infoEnds = false;             // infoAnswered after them
    std::vector<std::string> statuses = {}; // to hearStatus
};

TEST(ControllerIdentifier, DecisionTable) {
    struct Row {
        const char* what;
        GrblFlavor flavor;
        // The user's pick can override the banner. For the same "Grbl 1.1h" line, grblHAL changes
        // the firmware itself, while shapeoko keeps grbl and only changes the name to "Shapeoko
        // (GRBL 1.1h)".
        std::optional<ControllerModel> chosen;
        Heard heard;
        // nullopt means the evidence doesn't settle anything; the name is then not compared.
        std::optional<ControllerIdentity> expected;
        std::string name;
    };
    // "Grbl 3.6" is taken for FluidNC by its number alone, but the version stays empty because 3.6
    // isn't the FluidNC release, which only the bracketed "v3.7.8" gives. A Next Wave flavor turns
    // the same 0.9j banner into nextWave with version "0.9". A status report names no firmware: it
    // settles the identity for a Next Wave flavor with the 0.9 layout, or through a chosen model
    // with source choice, and otherwise leaves it empty.
    const std::vector<Row> rows = {
        {"grbl 1.1h",
         GrblFlavor::grbl11,
         {},
         {{"Grbl 1.1h ['$' for help]"}},
         ControllerIdentity{Firmware::grbl, "1.1h", {}, {}, Source::banner},
         "GRBL 1.1h"},
        {"grbl 0.9j",
         GrblFlavor::grbl11,
         {},
         {{"Grbl 0.9j ['$' for help]"}},
         ControllerIdentity{Firmware::grbl, "0.9j", {}, {}, Source::banner},
         "GRBL 0.9j"},
        {"next wave banner",
         GrblFlavor::nextWave,
         {},
         {{"Grbl 0.9j ['$' for help]"}},
         ControllerIdentity{Firmware::nextWave, "0.9", {}, {}, Source::banner},
         "Next Wave Shark (GRBL 0.9)"},
        {"grblHAL",
         GrblFlavor::grbl11,
         {},
         {{"GrblHAL 1.1f ['$' or '$HELP' for help]"}},
         ControllerIdentity{Firmware::grblHAL, "1.1f", {}, {}, Source::banner},
         "grblHAL 1.1f"},
        {"FluidNC named",
         GrblFlavor::grbl11,
         {},
         {{"Grbl 3.7 [FluidNC v3.7.8 (wifi) '$' for help]"}},
         ControllerIdentity{Firmware::fluidNC, "v3.7.8", "wifi", {}, Source::banner},
         "FluidNC v3.7.8 (wifi)"},
        {"FluidNC by version",
         GrblFlavor::grbl11,
         {},
         {{"Grbl 3.6 ['$' for help]"}},
         ControllerIdentity{Firmware::fluidNC, {}, {}, {}, Source::banner},
         "FluidNC"},
        {"grbl chosen grblHAL",
         GrblFlavor::grbl11,
         ControllerModel::grblHAL,
         {{"Grbl 1.1h ['$' for help]"}},
         ControllerIdentity{Firmware::grblHAL, "1.1h", {}, ControllerModel::grblHAL, Source::banner},
         "grblHAL 1.1h"},
        {"grbl chosen shapeoko",
         GrblFlavor::grbl11,
         ControllerModel::shapeoko,
         {{"Grbl 1.1h ['$' for help]"}},
         ControllerIdentity{Firmware::grbl, "1.1h", {}, ControllerModel::shapeoko, Source::banner},
         "Shapeoko (GRBL 1.1h)"},
        {"$I says grblHAL",
         GrblFlavor::grbl11,
         {},
         {{"Grbl 1.1f ['$' for help]", "[VER:1.1f.20230917:]", "[FIRMWARE:grblHAL]"}, true},
         ControllerIdentity{Firmware::grblHAL, "1.1f", {}, {}, Source::info},
         "grblHAL 1.1f"},
        {"0.9 status on next wave",
         GrblFlavor::nextWave,
         {},
         {{}, false, {"<Idle,MPos:0.000,0.000,0.000,WPos:0.000,0.000,0.000>"}},
         ControllerIdentity{Firmware::nextWave, "0.9", {}, {}, Source::status},
         "Next Wave Shark (GRBL 0.9)"},
        {"status with chosen FluidNC",
         GrblFlavor::grbl11,
         ControllerModel::fluidNC,
         {{}, false, {"<Idle|MPos:0.000,0.000,0.000|FS:0,0>"}},
         ControllerIdentity{Firmware::fluidNC, {}, {}, ControllerModel::fluidNC, Source::choice},
         "FluidNC"},
        {"status only",
         GrblFlavor::grbl11,
         {},
         {{}, false, {"<Idle|MPos:0.000,0.000,0.000|FS:0,0>"}},
         {},
         ""},
        {"untrimmed banner",
         GrblFlavor::grbl11,
         {},
         {{"  Grbl 1.1h ['$' for help]\r"}},
         ControllerIdentity{Firmware::grbl, "1.1h", {}, {}, Source::banner},
         "GRBL 1.1h"},
    };
    for (const Row& r : rows) {
        // A new identifier for each row, since what it has heard carries over from call to call.
        ControllerIdentifier id(r.flavor, r.chosen);
        for (const auto& l : r.heard.lines)
            id.hear(l);
        if (r.heard.infoEnds)
            id.infoAnswered();
        for (const auto& s : r.heard.statuses)
            id.hearStatus(s);
        EXPECT_EQ(id.identity(), r.expected) << r.what;
        if (r.expected) {
            EXPECT_EQ(id.identity()->name(), r.name) << r.what;
        }
    }
}

TEST(ControllerIdentifier, HeardLines) {
    ControllerIdentifier id(GrblFlavor::grbl11, std::nullopt);
    EXPECT_FALSE(id.heardSummary());
    // Plain acknowledgements say nothing about the firmware and would fill the short list.
    id.hear("ok");
    EXPECT_TRUE(id.heard().empty());
    const std::string hundred(100, 'a');
    // Long lines are cut to 80 characters plus an ellipsis, so this one loses its last 20.
    id.hear(hundred);
    id.hear("hello");
    // A repeat takes no second place in the list.
    id.hear("hello");
    id.hearStatus("<Idle|MPos:0,0,0>");
    // The list holds the first three different lines, status reports included, so this one is
    // dropped. The earliest output is what the summary quotes.
    id.hear("fourth");
    ASSERT_EQ(id.heard().size(), 3u);
    EXPECT_EQ(id.heard()[0], std::string(80, 'a') + "\u2026");
    EXPECT_EQ(id.heard()[2], "<Idle|MPos:0,0,0>");
    EXPECT_EQ(id.heardSummary(), "\u201C" + std::string(80, 'a') +
                                     "\u2026\u201D, \u201Chello\u201D, \u201C<Idle|MPos:0,0,0>\u201D");
}

TEST(ControllerIdentifier, SettlingMergesAndReportsOnlyChanges) {
    ControllerIdentifier id(GrblFlavor::grbl11, std::nullopt);
    // hear returns a value only when the identity changed. The same banner again returns none, so
    // a caller can treat any result as news.
    EXPECT_TRUE(id.hear("Grbl 3.7 [FluidNC v3.7.8 (wifi) '$' for help]"));
    EXPECT_FALSE(id.hear("Grbl 3.7 [FluidNC v3.7.8 (wifi) '$' for help]"));
    // A later FluidNC banner without version or board keeps both.
    EXPECT_FALSE(id.hear("Grbl 3.6"));
    EXPECT_EQ(id.identity()->version, "v3.7.8");
    EXPECT_EQ(id.identity()->board, "wifi");
    // A $I reply that only says GRBL keeps the settled firmware and board.
    id.hear("[VER:1.1h.20190825:]");
    // The version line is cut to "1.1h" and replaces "v3.7.8", although the firmware stays
    // fluidNC. The new version and source make this a change worth returning.
    auto changed = id.infoAnswered();
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->firmware, Firmware::fluidNC);
    EXPECT_EQ(changed->version, "1.1h");
    EXPECT_EQ(changed->board, "wifi");
    EXPECT_EQ(changed->source, Source::info);
    // A banner after the $I reply keeps the source info.
    id.hear("Grbl 3.6");
    EXPECT_EQ(id.identity()->source, Source::info);
}

TEST(ControllerIdentifier, ReadingTheInfoReply) {
    ControllerIdentifier id(GrblFlavor::grbl11, std::nullopt);
    // Without its closing bracket the line isn't accepted as part of the reply.
    id.hear("[VER:1.1f.20230917:");
    EXPECT_FALSE(id.info().seen);
    // The value is trimmed and matched in any case. likelyFirmware can use it at once, before the
    // reply is complete.
    id.hear("[FIRMWARE: GrblHAL ]");
    EXPECT_EQ(id.info().firmware, Firmware::grblHAL);
    EXPECT_EQ(id.likelyFirmware(), Firmware::grblHAL);
    id.hear("[BOARD:]");
    id.hear("[PRODUCER:Sienci]");
    // A reply without a version settles nothing, and its collected fields are cleared. Otherwise
    // grblHAL and "Sienci" would leak into the next reply, which has to come out as plain grbl
    // with "Maker".
    EXPECT_FALSE(id.infoAnswered()); // no version line seen
    EXPECT_EQ(id.info(), ControllerIdentifier::Info{});

    // Older firmware sends the bare version without the VER tag. The producer then fills the board
    // field.
    id.hear("[0.9j.20160303:]");
    id.hear("[PRODUCER:Maker]");
    auto legacy = id.infoAnswered();
    ASSERT_TRUE(legacy);
    EXPECT_EQ(*legacy, (ControllerIdentity{Firmware::grbl, "0.9j", "Maker", {}, Source::info}));
    EXPECT_TRUE(legacy->isLegacy());

    ControllerIdentifier fluid(GrblFlavor::grbl11, std::nullopt);
    // For FluidNC the release after its name wins over the leading 3.7, and the text in
    // parentheses becomes the board.
    fluid.hear("[VER:3.7 FluidNC v3.7.8 (Bob):]");
    auto f = fluid.infoAnswered();
    ASSERT_TRUE(f);
    EXPECT_EQ(*f, (ControllerIdentity{Firmware::fluidNC, "v3.7.8", "Bob", {}, Source::info}));
}

// Whether homing sets the origin, which decides the soft-limit space of an axis
// homed to its low end: only Grbl 1.1's option letters tell ("Z" when built so).
TEST(ControllerIdentifier, TheInfoReplyTellsWhetherHomingSetsTheOrigin) {
    struct Row {
        std::vector<std::string> reply;
        std::optional<bool> setsOrigin;
    };
    // Only the letters before the first comma count. "V" without Z is a known no, while a reply
    // without an OPT line leaves the answer open. grblHAL and FluidNC give nullopt even with a Z
    // among their letters, because the letter is trusted for Grbl 1.1 alone.
    const Row rows[] = {
        {{"[VER:1.1h.20190830:]", "[OPT:V,15,128]"}, false}, // grbl-sim's own reply
        {{"[VER:1.1h.20190830:]", "[OPT:VZL,15,128]"}, true},
        {{"[VER:1.1f.20170801:]", "[OPT:Z,15,128]"}, true},
        {{"[VER:1.1h.20190830:]"}, std::nullopt},
        {{"[VER:1.1f.20230129:]", "[OPT:VNMZL,35,1024,3,0]", "[FIRMWARE:grblHAL]"}, std::nullopt},
        {{"[VER:3.7 FluidNC v3.7.8:]", "[OPT:PHZ]"}, std::nullopt},
        {{"[0.9j.20160303:]"}, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reply.back());
        ControllerIdentifier id(GrblFlavor::grbl11, std::nullopt);
        // Lines come with their line ends, as from a port. The "ok" after them doesn't close the
        // reply: infoAnswered still has the identity to return.
        for (const auto& line : row.reply) id.hear(line + "\r\n");
        id.hear("ok");
        const auto identity = id.infoAnswered();
        ASSERT_TRUE(identity);
        EXPECT_EQ(identity->homingSetsOrigin(), row.setsOrigin);
    }
    // A banner after the reply keeps what the reply said.
    ControllerIdentifier id(GrblFlavor::grbl11, std::nullopt);
    id.hear("[VER:1.1h.20190830:]");
    id.hear("[OPT:VZ,15,128]");
    id.infoAnswered();
    id.hear("Grbl 1.1h ['$' for help]");
    EXPECT_EQ(id.identity()->homingSetsOrigin(), true);
}

TEST(ControllerIdentifier, PureHelpers) {
    // Takes digits, a dot, digits and an optional letter from the start, and drops the rest:
    // "3.7.8" gives "3.7". "1" and "1.h" lack the second number, and "v1.1" doesn't start with a
    // digit.
    EXPECT_EQ(ControllerIdentifier::infoVersion("1.1h.20190825:"), "1.1h");
    EXPECT_EQ(ControllerIdentifier::infoVersion("0.9j.20160303:"), "0.9j");
    EXPECT_EQ(ControllerIdentifier::infoVersion("3.7.8"), "3.7");
    EXPECT_FALSE(ControllerIdentifier::infoVersion("1"));
    EXPECT_FALSE(ControllerIdentifier::infoVersion("v1.1"));
    EXPECT_FALSE(ControllerIdentifier::infoVersion("1.h"));
    // The name has to be a whole word followed by a version, so neither "Grblx 1.1" nor a lone
    // "Grbl" counts.
    EXPECT_FALSE(ControllerIdentifier::identify("Grblx 1.1"));
    EXPECT_FALSE(ControllerIdentifier::identify("Grbl"));
    EXPECT_FALSE(ControllerIdentifier::identify("Marlin 2.0"));
    using L = ControllerIdentifier::StatusLayout;
    // Bars mean the 1.1 layout and commas the 0.9 one, but only with a position field;
    // "<Idle|FS:0,0>" has none and stays undecided.
    EXPECT_EQ(ControllerIdentifier::statusLayout("<Idle|MPos:0,0,0>"), L::grbl11);
    EXPECT_EQ(ControllerIdentifier::statusLayout("<Idle,WPos:0,0,0>"), L::grbl09);
    EXPECT_FALSE(ControllerIdentifier::statusLayout("<Idle|FS:0,0>"));
}

TEST(ControllerIdentity, NamesAndLegacy) {
    // The board "X" is left out of the Shapeoko name but shown for grblHAL below.
    EXPECT_EQ((ControllerIdentity{Firmware::grbl, {}, "X", ControllerModel::shapeoko, Source::banner}.name()),
              "Shapeoko (GRBL)");
    EXPECT_EQ((ControllerIdentity{Firmware::grblHAL, "1.1f", "X", {}, Source::info}.name()),
              "grblHAL 1.1f (X)");
    EXPECT_EQ((ControllerIdentity{Firmware::onefinity, {}, {}, {}, Source::choice}.name()), "Onefinity");
    // Legacy means firmware grbl with a version below 1.1: 1.0c is, 1.1 itself isn't. A version
    // that can't be read doesn't count as old, and grblHAL is never legacy, even at 0.9.
    EXPECT_TRUE((ControllerIdentity{Firmware::grbl, "1.0c", {}, {}, Source::banner}.isLegacy()));
    EXPECT_FALSE((ControllerIdentity{Firmware::grbl, "1.1", {}, {}, Source::banner}.isLegacy()));
    EXPECT_FALSE((ControllerIdentity{Firmware::grbl, "x", {}, {}, Source::banner}.isLegacy()));
    EXPECT_FALSE((ControllerIdentity{Firmware::grblHAL, "0.9", {}, {}, Source::banner}.isLegacy()));
    EXPECT_EQ(ControllerIdentity::sourceFromRaw("choice"), Source::choice);
    EXPECT_FALSE(ControllerIdentity::sourceFromRaw("Choice"));
}

TEST(ControllerIdentifier, ChosenModelIsKeptOnlyForGrblFamilies) {
    // A model that doesn't fit the flavor is dropped at construction, so it can't steer the
    // identification later. The Next Wave flavor drops even grblHAL, and controller::choice
    // follows the same rule.
    EXPECT_FALSE(ControllerIdentifier(GrblFlavor::grbl11, ControllerModel::marlin).chosen());
    EXPECT_FALSE(ControllerIdentifier(GrblFlavor::grbl11, ControllerModel::buildbotics).chosen());
    EXPECT_FALSE(ControllerIdentifier(GrblFlavor::nextWave, ControllerModel::grblHAL).chosen());
    EXPECT_EQ(ControllerIdentifier(GrblFlavor::grbl11, ControllerModel::fluidNC).chosen(),
              ControllerModel::fluidNC);
    EXPECT_EQ(controller::choice(GrblFlavor::nextWave, ControllerModel::grblHAL), ControllerChoice::nextWave);
}

} // namespace
