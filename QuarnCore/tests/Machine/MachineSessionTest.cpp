/*
 * Runs MachineSession's default methods against a bare session that records lines instead of
 * sending them, then checks the capability sets of the controller families, the text names of
 * features and the order of GrblEvent's alternatives. A default counts as correct when the
 * recorded list holds exactly the expected lines, so a default that should stay silent is checked
 * by the list not growing.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Machine/MachineSession.h"

using namespace quarn;

namespace {

// A session that provides only what it must.
class MinimalSession : public MachineSession {
  public:
    // Lines passed to send, plus a text form of each jog, in call order.
    std::vector<std::string> sent;
    void setOnEvent(EventHandler h) override { handler = std::move(h); }
    EventHandler onEvent() const override { return handler; }
    MachineCapabilities capabilities() const override { return MachineCapabilities::grbl(); }
    void disconnect() override {}
    void send(const std::string& line) override { sent.push_back(line); }
    void realtime(Grbl::Realtime) override {}
    // Records only the sum of the four numbers, so 1, 2, 0 and 100 become "jog 103.000000". The
    // sum can't show which argument was which.
    void jog(double dx, double dy, double dz, double feed) override {
        sent.push_back("jog " + std::to_string(dx + dy + dz + feed));
    }
    void jogPress(const JogDirection&, double, double, const JogLimits&) override {}
    void jogRelease(const std::optional<JogDirection>&, JogStopReason) override {}
    void start(const std::vector<std::string>&, const std::string&) override {}
    void pause() override {}
    void resume() override {}
    void stop() override {}

  private:
    EventHandler handler;
};

TEST(MachineSession, DefaultsGoThroughSend) {
    MinimalSession s;
    // The calls go through the base type because the four-argument jog above hides other jog
    // overloads, so s.jog(1, 2, 100) would not compile.
    MachineSession& session = s;
    session.home();
    session.unlock();
    // With no axis given nothing is sent, not even a bare G10, which is why the list below has no
    // entry for this call.
    session.setWorkPosition(std::nullopt, std::nullopt, std::nullopt);
    // An axis set to 0.0 still counts as given, so X is written and the two empty axes are left
    // out.
    session.setWorkPosition(0.0, std::nullopt, std::nullopt);
    session.jog(1, 2, 100);
    EXPECT_EQ(s.sent, (std::vector<std::string>{"$H", "$X", "G10L20P1X0", "jog 103.000000"}));
    const auto a = session.addConsoleListener([](const ConsoleEntry&) {});
    const auto b = session.addConsoleListener([](const ConsoleEntry&) {});
    EXPECT_NE(a, b);
    session.removeConsoleListener(a);
    // These two defaults send nothing, so the count stays at the four lines from above.
    session.setHoldLift(std::nullopt);
    session.setArcPositionCheck(3);
    EXPECT_EQ(s.sent.size(), 4u);
}

TEST(MachineCapabilities, Families) {
    for (MachineFeature f : allMachineFeatures) {
        EXPECT_TRUE(MachineCapabilities::grbl().has(f));
        EXPECT_FALSE(MachineCapabilities::grbl().reason(f));
    }
    // A family that lacks a feature has to give a reason the user can read; grbl, which has them
    // all, gives none.
    const auto& marlin = MachineCapabilities::of(ControllerFamily::marlin);
    EXPECT_EQ(marlin.family, ControllerFamily::marlin);
    EXPECT_TRUE(marlin.has(MachineFeature::unlock));
    EXPECT_FALSE(marlin.has(MachineFeature::home));
    EXPECT_EQ(
        marlin.reason(MachineFeature::home),
        "Marlin homes with G28 only where the machine has endstops. If yours does, type G28 in the console.");
    EXPECT_EQ(marlin.missing.size(), 8u);
    const auto& bb = MachineCapabilities::of(ControllerFamily::buildbotics);
    for (MachineFeature f : {MachineFeature::home, MachineFeature::unlock, MachineFeature::spindleControl})
        EXPECT_TRUE(bb.has(f));
    EXPECT_EQ(bb.reason(MachineFeature::jogCancel), "Each step finishes; Stop halts the machine.");
    EXPECT_EQ(bb.reason(MachineFeature::jogHold), "From Tavren the controller moves one step per press.");
    // Compares addresses, not contents: both calls must return a reference to the same object.
    EXPECT_EQ(&MachineCapabilities::of(ControllerFamily::grbl), &MachineCapabilities::grbl());
}

TEST(MachineFeature, RawValues) {
    // The raw name must match exactly, so "card_run" finds nothing.
    EXPECT_EQ(machineFeatureFromRaw("cardRun"), MachineFeature::cardRun);
    EXPECT_FALSE(machineFeatureFromRaw("card_run"));
    for (MachineFeature f : allMachineFeatures)
        EXPECT_EQ(machineFeatureFromRaw(rawValue(f)), f);
}

TEST(GrblEvent, VocabularyInOrder) {
    using E = GrblEvent;
    ControllerIdentity identity{ControllerFirmware::grbl, "1.1h", {}, {}, ControllerIdentity::Source::banner};
    // Listed in the order of the variant's alternatives, because the loop below expects events[i]
    // to hold alternative i. An alternative inserted in the middle shifts the ones after it.
    const std::vector<GrblEvent> events = {
        {E::Disconnected{std::nullopt}},
        {E::Welcome{"Grbl 1.1h"}},
        {E::Status{GrblStatus{}}},
        {E::Settings{GrblSettings{}}},
        {E::Console{"ok", false}},
        {E::Job{GrblJobState::running, 3, 10}},
        {E::JobEnded{"Stopped."}},
        {E::LineError{"G1X", 2, "A number is missing or badly formatted."}},
        {E::Alarm{1}},
        {E::JobInfo{"job.nc", 12.5}},
        {E::Problem{"Oops."}},
        {E::PositionUnits{Units::inches}},
        {E::Identified{identity}},
        {E::Unidentified{ControllerNotice("machine", std::nullopt, std::nullopt)}},
        {E::Connected{}},
        {E::JobFinished{}},
        {E::ProgramPause{}},
        {E::ToolChange{}},
    };
    for (std::size_t i = 0; i < events.size(); ++i)
        EXPECT_EQ(events[i].value.index(), i);
    // Catches an alternative added at the end, which the loop alone would not notice.
    EXPECT_EQ(std::variant_size_v<decltype(GrblEvent::value)>, 18u);
    EXPECT_EQ(events[5].as<E::Job>()->acknowledged, 3);
    EXPECT_EQ(events[7].as<E::LineError>()->code, 2);
}

} // namespace
