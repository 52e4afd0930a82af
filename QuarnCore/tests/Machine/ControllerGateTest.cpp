/*
 * Pins down what may be sent while the controller is still unknown, and the exact words shown when
 * something is held back. Lines and realtime bytes are judged by separate calls that share no
 * state. The texts vary with the controller family and with what was heard, and a ControllerNotice
 * builds its message from the same function.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Machine/ControllerGate.h"

using namespace quarn;

namespace {

TEST(ControllerGate, ReadOnlyLines) {
    // Lines are compared after comments and outer spaces are dropped, in either case, so " $I ",
    // "$i" and "$I ; build" all pass. The match covers the whole command: "$Ix" and "$#=1" fail
    // although they begin like allowed ones, while $DL may carry text. "?" fails as a line; status
    // is allowed as a realtime byte instead.
    const std::pair<const char*, bool> rows[] = {
        {"", true},     {"(just a comment)", true},
        {"%", true},    {"$DL hello", true},
        {"$$ ", true},  {"$i", true},
        {" $I ", true}, {"$I ; build", true},
        {"$G", true},   {"$#=1", false},
        {"$Ix", false}, {"$H", false},
        {"$X", false},  {"G0 X1", false},
        {"?", false},
    };
    for (auto [line, readOnly] : rows)
        EXPECT_EQ(ControllerGate::isReadOnly(line), readOnly) << line;
}

TEST(ControllerGate, Realtime) {
    using RT = Grbl::Realtime;
    for (RT b : {RT::status, RT::feedHold, RT::softReset})
        EXPECT_TRUE(ControllerGate::allowsRealtime(b));
    // Cycle start can resume held motion, so it is refused. Being unable to start motion isn't
    // enough to pass, though: jogCancel is refused as well.
    for (RT b : {RT::cycleStart, RT::jogCancel, RT::feedPlus, RT::spindleReset, RT::toolChangeAck})
        EXPECT_FALSE(ControllerGate::allowsRealtime(b));
}

TEST(ControllerGate, Texts) {
    EXPECT_EQ(
        ControllerGate::refusedLine("$H"),
        "\u201C$H\u201D wasn't sent: Tavren doesn't know this controller yet, so the console is read-only.");
    // The heard text is inserted as it stands, so the caller supplies the curly quotes, as
    // heardSummary does in ControllerIdentifierTest.cpp.
    EXPECT_EQ(ControllerGate::message("machine", std::string("\u201CHello\u201D")),
              "Tavren moves a machine only once it knows its controller. It said \u201CHello\u201D, which "
              "isn't how "
              "GRBL, grblHAL or FluidNC name themselves. Until then the console is read-only: status (?), "
              "$I, $$, $# "
              "and $G. If it is one of those controllers, pick it in Edit\u2026 \u203A Controller, then "
              "connect again.");
    // With nothing heard only the sentence about the reply changes.
    EXPECT_EQ(ControllerGate::message("laser", std::nullopt),
              "Tavren moves a laser only once it knows its controller. It hasn't said which firmware it "
              "runs. Until "
              "then the console is read-only: status (?), $I, $$, $# and $G. If it is one of those "
              "controllers, pick "
              "it in Edit\u2026 \u203A Controller, then connect again.");
    // The family picks both the explanation and the list of permitted queries: Marlin gets its M
    // codes instead of the $ commands.
    EXPECT_EQ(
        ControllerGate::message(ControllerFamily::marlin, "machine", std::nullopt),
        "Tavren moves a machine only once it knows its controller. It didn't answer M115 at 250000 or 115200 "
        "baud. Until then the console is read-only: M115, M114, M503 and M119. Check the cable and that the "
        "board runs Marlin, or pick its controller in Edit\u2026 \u203A Controller, then connect again.");
    // This family gets no read-only console at all, so the text offers no queries.
    EXPECT_EQ(
        ControllerGate::message(ControllerFamily::buildbotics, "machine", std::string("\u201C404\u201D")),
        "Tavren moves a machine only once it knows its controller. It answered \u201C404\u201D, which isn't "
        "how an Onefinity or Buildbotics controller answers. Nothing is sent to it. Check the address in "
        "Edit\u2026 (the controller shows it on its screen), or pick its controller there, then connect "
        "again.");

    // The refused action is kept in its own field and leaves the message unchanged.
    const ControllerNotice notice("laser", std::nullopt, std::string("Start"));
    EXPECT_EQ(notice.headline, "Tavren doesn't know this controller yet");
    EXPECT_EQ(notice.message, ControllerGate::message("laser", std::nullopt));
    EXPECT_EQ(notice.refused, "Start");
    EXPECT_EQ(ControllerText::notSent("$H"), "Not sent: $H");
    EXPECT_STREQ(ControllerText::pickButton, "Pick the Controller\u2026");
}

} // namespace
