// Hand jogging: the shared start and end rules, the hold-to-jog arrows and
// the keyboard, over a real controller and a recording session.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QLineEdit>
#include <QTest>

#include "QuarnUI/machine/widgets/HoldJog.h"
#include "QuarnUI/tests/Machine/MachineFixture.h"

namespace quarn {
namespace {

using controllertest::ControllerRig;
using machinetest::MachineHost;
using Strings = std::vector<std::string>;

GrblEvent statusOf(const std::string& state) {
    GrblStatus s;
    s.state = state;
    return {GrblEvent::Status{s}};
}

// startJog() gives only the first reason that applies: not connected, unidentified, job running,
// alarm. The cases for the second and third also set up the later ones, so a changed order of
// checks shows as a wrong reason.
TEST(JogRules, RefusalsComeInTheirOrderAndChangeNothing) {
    struct Case {
        const char* name;
        std::function<void(ControllerRig&)> setUp;
        const char* reason;
    };
    const std::vector<Case> cases{
        {"not connected", [](ControllerRig&) {}, "not connected"},
        {"unidentified before a job and an alarm",
         [](ControllerRig& rig) {
             rig.deliver({GrblEvent::Connected{}});
             rig.deliver({GrblEvent::Unidentified{ControllerNotice("laser", std::nullopt, std::nullopt)}});
             rig.deliver({GrblEvent::Job{GrblJobState::running, 1, 10}});
             rig.deliver(statusOf("Alarm"));
         },
         "the controller isn't identified"},
        {"job before an alarm",
         [](ControllerRig& rig) {
             controllertest::connectIdentified(rig);
             rig.deliver({GrblEvent::Job{GrblJobState::running, 1, 10}});
             rig.deliver(statusOf("Alarm"));
         },
         "a job is running"},
        {"alarm",
         [](ControllerRig& rig) {
             controllertest::connectIdentified(rig);
             // The state carries a number after the colon and must still be taken for an alarm.
             rig.deliver(statusOf("Alarm:1"));
         },
         "the controller is in alarm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerRig rig;
        c.setUp(rig);
        // A hold in another direction is planted first, so a refused jog that overwrote or cleared
        // it would be seen.
        rig.controller->setHeldJog(JogDirection(0, 1, 0));
        // Drops what the set-up logged, so the first line left is the refusal.
        rig.log.clear();
        EXPECT_FALSE(rig.controller->startJog(JogDirection(1, 0, 0), 1, 1000));
        // front() on an empty log is undefined, so the test has to stop here.
        ASSERT_FALSE(rig.log.empty());
        // Only the first line is compared, because an unidentified controller logs a second one.
        EXPECT_EQ(rig.log.front(), std::string("jog X+ refused: ") + c.reason);
        EXPECT_EQ(rig.controller->fields().heldJog, JogDirection(0, 1, 0));
        EXPECT_TRUE(rig.local->jogs.empty());
    }
}

// Here the refusal is told twice, once by the jog rules and once for the controller, and the
// notice keeps "jog" as what was refused.
TEST(JogRules, AnUnidentifiedControllerRecordsTheRefusedJog) {
    ControllerRig rig;
    rig.deliver({GrblEvent::Connected{}});
    rig.deliver({GrblEvent::Unidentified{ControllerNotice("laser", std::nullopt, std::nullopt)}});
    rig.log.clear();
    rig.controller->startJog(JogDirection(0, 0, -1), 1, 1000);
    EXPECT_EQ(rig.log, (Strings{"jog Z- refused: the controller isn't identified",
                                "controller: \u201Cjog\u201D refused: the controller isn't identified"}));
    ASSERT_TRUE(rig.controller->fields().controllerNotice);
    EXPECT_EQ(rig.controller->fields().controllerNotice->refused, "jog");
}

// endJog() clears the hold when the direction matches it or when none is given, and passes every
// end on to the session, even one that matches nothing.
TEST(JogRules, EndingClearsOnlyItsOwnHoldButAlwaysTellsTheSession) {
    ControllerRig rig;
    controllertest::connectIdentified(rig);
    ASSERT_TRUE(rig.controller->startJog(JogDirection(1, 0, 0), 0.5, 800));
    EXPECT_EQ(rig.controller->fields().heldJog, JogDirection(1, 0, 0));
    // Y+ isn't the held direction, so X+ stays held while the session still hears of the release.
    rig.controller->endJog(JogDirection(0, 1, 0), JogStopReason::release);
    EXPECT_EQ(rig.controller->fields().heldJog, JogDirection(1, 0, 0));
    // No direction means whichever is held, and the session records it as "any".
    rig.controller->endJog(std::nullopt, JogStopReason::focusLost);
    EXPECT_FALSE(rig.controller->fields().heldJog);
    EXPECT_EQ(rig.local->jogs, (Strings{"press X+ 0.5 800", "release Y+ release", "release any focus lost"}));
}

TEST(JogRules, AHoldIsRenewedEveryFifthOfASecondUntilItEnds) {
    ControllerRig rig;
    controllertest::connectIdentified(rig);
    ASSERT_TRUE(rig.controller->startJog(JogDirection(0, -1, 0), 1, 1000));
    // Renewals fall at 0.2, 0.4 and 0.6 s, so three are due. 0.65 lies between the third and the
    // fourth, which keeps the count clear of a rounding edge.
    rig.main.advance(0.65);
    rig.controller->endJog(JogDirection(0, -1, 0), JogStopReason::release);
    // A timer still running would add five more renewals in this second.
    rig.main.advance(1);
    EXPECT_EQ(rig.local->jogs, (Strings{"press Y- 1 1000", "renew Y-", "renew Y-", "renew Y-", "release Y- release"}));
}

// An arrow in the host window over a connected controller.
struct ArrowHost : MachineHost {
    // Connects before the arrow is pressed, so its jogs are accepted; the tests of refusals build
    // on a bare MachineHost instead.
    ArrowHost() {
        connectIdentified();
        right = new HoldJogButton(*object, "arrow.right", 1, 0, 0, 1, 1000, 44, 36);
        layout->addWidget(right);
        showActive();
    }
    // The window owns it through the layout. A test may still delete it, since Qt then takes it
    // out of its parent and it isn't freed twice.
    HoldJogButton* right;
};

// The pointer wanders from x 11 to 27 and lets go at 60. None of these moves may end the hold or
// start a second one.
TEST(HoldJogButton, ATapPressesAndReleasesOnceWhateverThePointerDoes) {
    ArrowHost host;
    QTest::mousePress(host.right, Qt::LeftButton, {}, {10, 10});
    for (int x = 11; x < 30; x += 4) QTest::mouseMove(host.right, {x, 12});
    EXPECT_TRUE(host.right->lit());
    QTest::mouseRelease(host.right, Qt::LeftButton, {}, {60, 12});
    EXPECT_EQ(host.jogs(), (Strings{"press X+ 1 1000", "release X+ release"}));
    EXPECT_FALSE(host.right->lit());
}

// Lit shows that the button is down, not that the machine moves. The refused press never reaches
// the session, but its release does, so a stop is sent even when the two sides disagree about the
// hold.
TEST(HoldJogButton, ARefusedPressStaysLitAndItsReleaseStillReachesTheSession) {
    MachineHost host;
    auto* up = new HoldJogButton(*host.object, "arrow.up", 0, 1, 0, 1, 1000, 44, 36);
    host.layout->addWidget(up);
    host.showActive();
    QTest::mousePress(up, Qt::LeftButton, {}, {10, 10});
    EXPECT_TRUE(up->lit());
    EXPECT_EQ(host.rig.log, Strings{"jog Y+ refused: not connected"});
    QTest::mouseRelease(up, Qt::LeftButton, {}, {10, 10});
    EXPECT_EQ(host.jogs(), Strings{"release Y+ release"});
}

TEST(HoldJogButton, DisablingHidingAndDestroyingEndTheHoldWithTheirReasons) {
    struct Case {
        const char* name;
        std::function<void(ArrowHost&)> end;
        const char* reason;
    };
    // The first two act on the window and not on the button, so they prove that the arrow notices
    // a change made to its parent. Hiding and deleting share one reason.
    const std::vector<Case> cases{
        {"disabled", [](ArrowHost& h) { h.window->setEnabled(false); }, "jogging disabled"},
        {"hidden", [](ArrowHost& h) { h.window->hide(); }, "panel closed"},
        {"destroyed", [](ArrowHost& h) { delete h.right; }, "panel closed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own host, since all three leave the window or the arrow unusable for
        // the next.
        ArrowHost host;
        QTest::mousePress(host.right, Qt::LeftButton, {}, {10, 10});
        c.end(host);
        EXPECT_EQ(host.jogs(), (Strings{"press X+ 1 1000", std::string("release X+ ") + c.reason}));
    }
}

// A status that arrives during a hold refreshes the widgets. That refresh must not press again or
// let go, or each report from the machine would disturb the motion.
TEST(HoldJogButton, AModelRefreshWhileHeldSendsNothing) {
    ArrowHost host;
    QTest::mousePress(host.right, Qt::LeftButton, {}, {10, 10});
    host.rig.deliver(statusOf("Jog"));
    host.settle();
    EXPECT_EQ(host.jogs(), Strings{"press X+ 1 1000"});
    EXPECT_TRUE(host.right->lit());
}

TEST(HoldJogButton, AKeyHoldLightsTheMatchingArrowAndALateReleaseLeavesItAlone) {
    ArrowHost host;
    // The jog starts on the controller, without the button. lit() follows the controller's held
    // direction, while pressed() is about the button itself and stays false.
    host.controller().startJog(JogDirection(1, 0, 0), 1, 1000);
    host.settle();
    EXPECT_TRUE(host.right->lit());
    EXPECT_FALSE(host.right->pressed());
    // The button pressed, then a key takes over another direction.
    QTest::mousePress(host.right, Qt::LeftButton, {}, {10, 10});
    host.controller().startJog(JogDirection(0, 1, 0), 1, 1000);
    // The arrow's late release names X+, which no longer matches the held Y+, so the key's jog
    // goes on. The session is told all the same.
    QTest::mouseRelease(host.right, Qt::LeftButton, {}, {10, 10});
    EXPECT_EQ(host.controller().fields().heldJog, JogDirection(0, 1, 0));
    EXPECT_EQ(host.jogs().back(), "release X+ release");
}

// A screen reader's press has no moment of letting go, so the action has to send its own release;
// without it the hold would go on with nothing to end it.
TEST(HoldJogButton, TheAccessibilityActionIsOneStep) {
    ArrowHost host;
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(host.right);
    // Both pointers are dereferenced below, so a missing one ends the test here.
    ASSERT_TRUE(face);
    ASSERT_TRUE(face->actionInterface());
    EXPECT_EQ(face->text(QAccessible::Name), "Jog right");
    face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(host.jogs(), (Strings{"press X+ 1 1000", "release X+ release"}));
    EXPECT_FALSE(host.right->pressed());
    EXPECT_FALSE(host.controller().fields().heldJog);
}

TEST(HoldJogButton, TooltipNameAndHints) {
    MachineHost host;
    HoldJogButton z(*host.object, "arrow.up", 0, 0, 1, 1, 300, 52, 36, "Z");
    EXPECT_EQ(z.toolTip(), "Tap to move one step; hold to keep moving");
    EXPECT_EQ(z.accessibleName(), "Jog Z up");
    EXPECT_EQ(z.direction(), JogDirection(0, 0, 1));
    // The first flag says whether letting go stops the jog, the second adds the page keys for Z. A
    // given note takes the place of the whole sentence about holding, as the last case shows.
    EXPECT_EQ(HoldJogHint::text(true, true, std::nullopt),
              "Tap an arrow to move one step; hold it to keep moving, and let go to stop. The arrow keys work too, "
              "with Page Up and Page Down for Z.");
    EXPECT_EQ(HoldJogHint::text(false, false, std::nullopt),
              "Tap an arrow to move one step; hold it to keep moving. This controller has no jog cancel, so it "
              "travels a moment further after you let go. The arrow keys work too.");
    EXPECT_EQ(HoldJogHint::text(true, false, QString("Holding is off over the relay.")),
              "Tap an arrow to move one step. Holding is off over the relay. The arrow keys work too.");
}

// Keyboard jogging on the host window.
struct KeyHost : MachineHost {
    // The field is there to take arrow keys as text and the other widget to leave them for
    // jogging. That one gets the focus, so keys jog unless a test moves it.
    explicit KeyHost(bool z = false) {
        connectIdentified();
        field = new QLineEdit(window.get());
        layout->addWidget(field);
        other = new QWidget(window.get());
        other->setFocusPolicy(Qt::StrongFocus);
        layout->addWidget(other);
        // Jogging on, Z as asked, steps of 1 and 0.5, and a feed of 1000.
        keys = new JogKeys(*object, *window, {true, z, 1, 0.5, 1000});
        showActive();
        other->setFocus();
        testing::settle();
    }
    // As the window system delivers a key, repeats marked.
    void key(QEvent::Type type, int code, bool repeat = false) {
        // Built by hand because a key event has to be marked as a repeat. sendEvent() returns only
        // when the event has been handled, so the caller can check at once.
        QKeyEvent e(type, code, {}, QString(), repeat);
        QApplication::sendEvent(other, &e);
    }
    QLineEdit* field;
    QWidget* other;
    JogKeys* keys;
};

TEST(JogKeys, HoldingRightJogsOnceAndTheRealReleaseEndsIt) {
    KeyHost host;
    host.key(QEvent::KeyPress, Qt::Key_Right);
    // A held key can arrive as pairs of release and press, each marked as a repeat. Taking those
    // releases for real would stop and restart the jog with every pair.
    for (int k = 0; k < 3; ++k) {
        host.key(QEvent::KeyRelease, Qt::Key_Right, true);
        host.key(QEvent::KeyPress, Qt::Key_Right, true);
    }
    host.key(QEvent::KeyPress, Qt::Key_Right); // a press not marked as a repeat, while held
    EXPECT_EQ(host.keys->heldKey(), Qt::Key_Right);
    host.key(QEvent::KeyRelease, Qt::Key_Right);
    EXPECT_EQ(host.jogs(), (Strings{"press X+ 1 1000", "release X+ release"}));
    // Only the unmarked release above lets go of the key.
    EXPECT_FALSE(host.keys->heldKey());
}

TEST(JogKeys, TextFieldsAndCommandModifiersKeepTheirArrowsWhileShiftJogs) {
    KeyHost host;
    host.field->setText("G0 X1");
    host.field->setFocus();
    host.field->setCursorPosition(5);
    QTest::keyClick(host.field, Qt::Key_Left);
    // The caret moves from 5 to 4, which shows that the key reached the text field and wasn't
    // taken for a jog.
    EXPECT_EQ(host.field->cursorPosition(), 4);
    host.other->setFocus();
    // With Control, Alt or Meta held, the arrow belongs to a shortcut, so neither its press nor
    // its release may reach the session.
    for (auto mod : {Qt::ControlModifier, Qt::AltModifier, Qt::MetaModifier}) {
        QTest::keyPress(host.other, Qt::Key_Up, mod);
        QTest::keyRelease(host.other, Qt::Key_Up, mod);
    }
    EXPECT_TRUE(host.jogs().empty());
    QTest::keyPress(host.other, Qt::Key_Up, Qt::ShiftModifier);
    QTest::keyRelease(host.other, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(host.jogs(), (Strings{"press Y+ 1 1000", "release Y+ release"}));
}

TEST(JogKeys, PageKeysJogZOnlyWhenAllowed) {
    {
        // Lives in a block of its own, so its window and key catcher are gone before the second
        // host opens.
        KeyHost host(false);
        QTest::keyClick(host.other, Qt::Key_PageUp);
        EXPECT_TRUE(host.jogs().empty());
    }
    KeyHost host(true);
    QTest::keyClick(host.other, Qt::Key_PageUp);
    QTest::keyClick(host.other, Qt::Key_PageDown);
    // The page keys use the Z step of 0.5 and not the 1 of the arrows.
    EXPECT_EQ(host.jogs(), (Strings{"press Z+ 0.5 1000", "release Z+ release", "press Z- 0.5 1000",
                                    "release Z- release"}));
}

// The second press takes the jog over without a release of the first. Right is then no longer the
// held key, so letting it go must send nothing; otherwise it would end the jog that Up has
// started.
TEST(JogKeys, SwitchingKeysHandsTheJogOverAndTheFirstReleaseDoesNothing) {
    KeyHost host;
    QTest::keyPress(host.other, Qt::Key_Right);
    QTest::keyPress(host.other, Qt::Key_Up);
    QTest::keyRelease(host.other, Qt::Key_Right);
    EXPECT_EQ(host.jogs(), (Strings{"press X+ 1 1000", "press Y+ 1 1000"}));
    EXPECT_EQ(host.controller().fields().heldJog, JogDirection(0, 1, 0));
    QTest::keyRelease(host.other, Qt::Key_Up);
    EXPECT_EQ(host.jogs().back(), "release Y+ release");
    EXPECT_FALSE(host.controller().fields().heldJog);
}

// Losing the focus or the whole application ends "any" hold, so an arrow held by the pointer ends
// with it. Disabling, hiding and deleting the catcher end only the direction its own key had
// started.
TEST(JogKeys, LosingTheKeysEndsKeyAndButtonHolds) {
    struct Case {
        const char* name;
        std::function<void(KeyHost&)> lose;
        const char* expected;
    };
    const std::vector<Case> cases{
        {"deactivated",
         [](KeyHost& h) {
             QEvent e(QEvent::WindowDeactivate);
             // Sent straight to the window, so the test doesn't depend on a window manager taking
             // the focus away.
             QApplication::sendEvent(h.window.get(), &e);
         },
         "release any focus lost"},
        {"background",
         [](KeyHost&) {
             // Raised by hand, as a test can't count on the desktop to put the application in the
             // background.
             Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive);
         },
         "release any app in background"},
        {"disabled",
         [](KeyHost& h) {
             // Read, changed and set again, so nothing but the enabled flag differs.
             auto s = h.keys->settings();
             s.enabled = false;
             h.keys->setSettings(s);
         },
         "release X+ jogging disabled"},
        {"window hidden", [](KeyHost& h) { h.window->hide(); }, "release X+ panel closed"},
        {"catcher removed", [](KeyHost& h) { delete h.keys; }, "release X+ panel closed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KeyHost host;
        QTest::keyPress(host.other, Qt::Key_Right);
        c.lose(host);
        // One press and exactly one end, so an event that is noticed in two ways must not be
        // reported twice. It also guards the index below.
        ASSERT_EQ(host.jogs().size(), 2u);
        EXPECT_EQ(host.jogs()[1], c.expected);
        EXPECT_FALSE(host.controller().fields().heldJog);
    }
    // A button's hold ends on going to the background too.
    KeyHost host;
    // No key is held here. The end comes all the same, because it is given without a direction and
    // so fits the button's X- too.
    auto* left = new HoldJogButton(*host.object, "arrow.left", -1, 0, 0, 1, 1000, 44, 36);
    host.layout->addWidget(left);
    host.settle();
    QTest::mousePress(left, Qt::LeftButton, {}, {5, 5});
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_EQ(host.jogs(), (Strings{"press X- 1 1000", "release any app in background"}));
    EXPECT_FALSE(host.controller().fields().heldJog);
}

// The keys belong to one window: a key sent to another must not move the machine. Once disabled,
// the catcher starts no jog from its own window either.
TEST(JogKeys, OtherWindowsKeysPassAndDisabledKeysGoOn) {
    KeyHost host;
    QWidget elsewhere;
    elsewhere.setFocusPolicy(Qt::StrongFocus);
    elsewhere.show();
    QKeyEvent e(QEvent::KeyPress, Qt::Key_Right, {});
    e.ignore();
    QApplication::sendEvent(&elsewhere, &e);
    EXPECT_TRUE(host.jogs().empty());
    auto s = host.keys->settings();
    s.enabled = false;
    host.keys->setSettings(s);
    QTest::keyClick(host.other, Qt::Key_Right);
    EXPECT_TRUE(host.jogs().empty());
}

TEST(JogKeys, ARefusedKeyIsStillHeldAndReleased) {
    MachineHost host;
    auto* other = new QWidget(host.window.get());
    other->setFocusPolicy(Qt::StrongFocus);
    host.layout->addWidget(other);
    // Default settings already have jogging on, as the refusal logged below shows. Declared after
    // the host, so it is destroyed before the window it watches.
    JogKeys keys(*host.object, *host.window, {});
    host.showActive();
    other->setFocus();
    QTest::keyPress(other, Qt::Key_Left);
    // The key counts as held although the jog was refused; that is how its release is recognised
    // and passed on.
    EXPECT_EQ(keys.heldKey(), Qt::Key_Left);
    EXPECT_EQ(host.rig.log, Strings{"jog X- refused: not connected"});
    QTest::keyRelease(other, Qt::Key_Left);
    // No press was recorded, only the release: as with the arrows, a stop is sent even when the
    // start was refused.
    EXPECT_EQ(host.jogs(), Strings{"release X- release"});
}

} // namespace
} // namespace quarn
