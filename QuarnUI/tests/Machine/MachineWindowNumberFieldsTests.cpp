// Every number field of a connected machine window (the jog speed, the
// spindle's speed, the frame speed) keeps keys typed right after a commit of
// itself or of another field; disconnected, the spindle's is off.
#include <gtest/gtest.h>

#include <iostream>

#include "QuarnCore/Machine/MachineLibrary.h"
#include "QuarnUI/machine/windows/CNCControlWindow.h"
#include "QuarnUI/machine/windows/LaserControlWindow.h"
#include "QuarnUI/tests/Machine/WindowRig.h"
#include "QuarnUI/tests/fixtures/NumberFieldProbe.h"
#include "QuarnUI/tests/fixtures/OutputViewFacets.h"

namespace quarn {
namespace {

using machinetest::WindowRig;

template <class W> void expectConnectedWindowKeepsKeys(const std::string& noun, const char* where) {
    WindowRig rig;
    if constexpr (std::is_same_v<W, CNCControlWindow>) rig.addRouter(RouterMachine::generic());
    W window(testing::windowFacets<W>(rig.m()));
    window.resize(W::defaultWidth, W::defaultHeight);
    window.show();
    rig.settle();
    rig.connect(noun);
    GrblStatus idle;
    idle.state = "Idle";
    rig.deliver(noun, {GrblEvent::Status{idle}});
    const testing::NumberFieldReport r = testing::typeRightAfterCommits(&window);
    std::cout << where << ": " << r.fields.join(", ").toStdString() << "\n";
    EXPECT_FALSE(r.fields.isEmpty()) << where;
    EXPECT_TRUE(r.lost.isEmpty()) << where << ":\n" << r.lost.join("\n").toStdString();
}

TEST(MachineWindowNumberFields, KeepKeysTypedRightAfterACommitWhenConnected) {
    expectConnectedWindowKeepsKeys<CNCControlWindow>("machine", "cnc machine window, connected");
    expectConnectedWindowKeepsKeys<LaserControlWindow>("laser", "laser machine window, connected");
}

} // namespace
} // namespace quarn
