/*
 * Drives the animation bar and its scrub track with synthetic mouse, wheel and key events and
 * checks the animation's time, playback and speed along with the bar's texts and layout.
 * BarHarness puts a bar in a shown window over the fixture's controller, whose builds and seeks
 * are held until a test runs them: a program has no duration before build(), and seek() has to run
 * before the status labels are read. The static helpers that turn widths, times and markers into
 * positions and texts are checked without a window. The closing tests grab pictures of the bar and
 * compare a live scheme switch with a newly made bar.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include "QuarnCore/Simulation/ScrubMapping.h"
#include "QuarnUI/preview/CutAnimationBar.h"
#include "QuarnUI/preview/ScrubInput.h"
#include "QuarnUI/tests/Preview/AnimationFixture.h"
#include "QuarnUI/shell/AppDelegate.h"
#include "QuarnUI/tests/fixtures/LayoutFaults.h"
#include "QuarnUI/tests/fixtures/SchemeSwitch.h"
#include "QuarnUI/tests/fixtures/ShellFixture.h"

namespace quarn {
namespace {

using testing::AnimationHarness;
using testing::animationProgram;
using testing::grooveText;
using testing::shortText;

TEST(ScrubSpeed, MeasuresAndSmoothsThePointer) {
    ScrubSpeed s;
    // The first sample has nothing to be compared with, so it gives no movement and no speed.
    EXPECT_EQ(s.move(100, 1.0), 0);
    EXPECT_EQ(s.pixelsPerSecond, 0);
    // 1 ms apart counts as 4 ms apart.
    EXPECT_EQ(s.move(104, 1.001), 4);
    // 4 pixels over the least interval of 0.004 s give 1000; the true 1 ms would give 4000. This
    // first speed is taken as it is, without blending it with the initial 0.
    EXPECT_DOUBLE_EQ(s.pixelsPerSecond, 1000);
    // Later samples blend 0.4 new to 0.6 old.
    EXPECT_EQ(s.move(94, 1.011), -10);
    // The movement keeps its sign but the speed doesn't: -10 pixels in 10 ms count as 1000.
    EXPECT_DOUBLE_EQ(s.pixelsPerSecond, 0.4 * 1000 + 0.6 * 1000);
    EXPECT_EQ(s.move(95, 1.111), 1);
    // 1 pixel in 100 ms is 10 pixels a second, so the smoothed speed falls only to 604.
    EXPECT_DOUBLE_EQ(s.pixelsPerSecond, 0.4 * 10 + 0.6 * 1000);
}

// A bar in a window over a loaded animation.
struct BarHarness {
    // Members are initialised in the order they are declared, and a QWidget needs the application
    // to exist, so this must stay above the window. The comma operator calls shellApp() and stores
    // true.
    bool ready = (testing::shellApp(), true);
    // Declared before the window so that it is destroyed after it: the bar refers to the
    // controller until the window deletes it.
    AnimationHarness h;
    QWidget window;
    // Owned by the window as its child, so nothing else may delete it.
    CutAnimationBar* bar = new CutAnimationBar(h.controller, &window);

    explicit BarHarness(std::vector<CutProgram> programs = {animationProgram("A", grooveText)}, int width = 700) {
        // load() only queues the build; build() runs it and delivers the result, after which the
        // animation has its timeline.
        h.load("a", std::move(programs));
        h.build();
        window.resize(width + 20, 300);
        bar->setGeometry(10, 10, width, 150);
        window.show();
        testing::settle();
    }
    // The widget that receives the track's mouse and wheel events. Its x coordinates are the ones
    // the tests reckon with.
    ScrubWheelCatcher* catcher() const { return bar->track()->catcher(); }
    void press(double x) {
        // sendEvent delivers at once, so a test can read the new time on the next line without
        // turning the event loop.
        QMouseEvent e(QEvent::MouseButtonPress, QPointF(x, 11), catcher()->mapToGlobal(QPointF(x, 11)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(catcher(), &e);
    }
    void wheel(QPoint pixels) {
        // The pixel delta is what the tests reckon with; the angle delta is eight times as large,
        // so a mix-up of the two would show in the resulting time.
        QWheelEvent e(QPointF(50, 11), catcher()->mapToGlobal(QPointF(50, 11)), pixels, pixels * 8, Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(catcher(), &e);
    }
};

TEST(ScrubTrack, AClickJumpsOnlyAwayFromTheKnob) {
    BarHarness b;
    const double d = b.h.anim.duration();
    const double usable = b.catcher()->trackWidth;
    ASSERT_EQ(usable, ScrubTrack::usable(b.bar->track()->width()));
    // The knob sits at x = 10 at time 0.
    b.h.anim.setPlaying(true);
    // At 22 the click is exactly 12 pixels from the knob and still counts as on it: playback stops
    // but the time stays. At 22.1 it is past that limit and jumps.
    b.press(22);
    EXPECT_EQ(b.h.anim.time(), 0);
    EXPECT_FALSE(b.h.anim.playing()) << "a click stops playback";
    b.press(22.1);
    // Positions count from the track's start at x = 10, so 22.1 stands for 12.1 pixels of the
    // usable length.
    EXPECT_DOUBLE_EQ(b.h.anim.time(), 12.1 / usable * d);
    // Clicks before the track's start and past its end hold to the ends.
    b.press(0);
    EXPECT_EQ(b.h.anim.time(), 0);
    // The track's width is 20 more than its usable length, so this click lies 10 pixels past the
    // end.
    b.press(b.bar->track()->width());
    EXPECT_EQ(b.h.anim.time(), d);
}

TEST(ScrubTrack, WithoutDurationAClickOnlyStopsPlayback) {
    // An empty program has no moves and so a duration of 0. Playback can still be switched on,
    // which gives the click something to stop.
    BarHarness b({animationProgram("Empty", "")});
    ASSERT_EQ(b.h.anim.duration(), 0);
    b.h.anim.togglePlay();
    ASSERT_TRUE(b.h.anim.playing());
    b.press(300);
    EXPECT_EQ(b.h.anim.time(), 0);
    EXPECT_FALSE(b.h.anim.playing());
}

TEST(ScrubTrack, TheWheelScrubsByItsLargerComponent) {
    struct Case {
        QPoint delta;
        double pixels; // along the track
    };
    // A vertical delta counts with its sign turned and a horizontal one as it is. For (2, -5) the
    // vertical part is larger and gives 5; for (6, -5) the horizontal one wins and gives 6.
    const Case cases[] = {{{0, 3}, -3}, {{0, -5}, 5}, {{2, -5}, 5}, {{6, -5}, 6}, {{-4, 1}, -4}};
    for (const Case& c : cases) {
        // A new bar for each case, so no speed smoothed in an earlier gesture flows into the next.
        BarHarness b;
        // Starting in the middle leaves room in both directions, so no case is held at an end.
        const double t0 = 0.5 * b.h.anim.duration();
        b.h.anim.setTime(t0);
        b.wheel(c.delta);
        // The first sample of a gesture reads 4 ms after its start.
        const double speed = std::abs(c.pixels) / 0.004;
        // The distance a pixel stands for depends on the speed, so the expected time needs the
        // same speed as the track worked out: 3 pixels in 0.004 s are 750 a second.
        EXPECT_DOUBLE_EQ(b.h.anim.time(), ScrubMapping::time(t0, c.pixels, speed, b.catcher()->trackWidth,
                                                            *b.h.anim.timeline(), false))
            << c.delta.x() << "," << c.delta.y();
    }
}

TEST(ScrubTrack, ANarrowTrackMapsWithLengthOne) {
    EXPECT_EQ(ScrubTrack::usable(20.9), 1);
    EXPECT_EQ(ScrubTrack::usable(15), 1);
    EXPECT_DOUBLE_EQ(ScrubTrack::usable(21), 1);
    EXPECT_DOUBLE_EQ(ScrubTrack::usable(300), 280);
    // Half of the time on a length of 1 puts the knob at 10 + 0.5. Without a duration it rests at
    // the start, 10.
    EXPECT_DOUBLE_EQ(ScrubTrack::knobX(15, 5, 10), 10.5);
    EXPECT_DOUBLE_EQ(ScrubTrack::knobX(300, 0, 0), 10);
}

TEST(ArrowKeys, NudgeAlongThePathUnlessAControlWantsTheKey) {
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool inField;
        double mm; // 0: the key is not the animation's
    };
    // Shift turns the step of 0.5 mm into 10 mm. Control, Alt and Meta leave the key to others, as
    // does a focused text field.
    const Case cases[] = {
        {Qt::Key_Right, Qt::NoModifier, false, 0.5},
        {Qt::Key_Left, Qt::NoModifier, false, -0.5},
        {Qt::Key_Right, Qt::ShiftModifier, false, 10},
        {Qt::Key_Left, Qt::ShiftModifier, false, -10},
        {Qt::Key_Right, Qt::ControlModifier, false, 0},
        {Qt::Key_Right, Qt::AltModifier, false, 0},
        {Qt::Key_Right, Qt::MetaModifier, false, 0},
        {Qt::Key_Right, Qt::NoModifier, true, 0},
        {Qt::Key_Up, Qt::NoModifier, false, 0},
    };
    for (const Case& c : cases) {
        BarHarness b;
        auto* field = new QLineEdit(QStringLiteral("abcdef"), &b.window);
        field->setGeometry(10, 200, 100, 24);
        field->show();
        // A focused widget that isn't a text field, so the arrow is free for the animation.
        auto* other = new QToolButton(&b.window);
        other->setGeometry(200, 200, 40, 24);
        other->show();
        QWidget* target = c.inField ? static_cast<QWidget*>(field) : other;
        target->setFocus();
        // In the middle of the text, so that Right has somewhere to go: from 3 to 4.
        field->setCursorPosition(3);
        const double t0 = 0.5 * b.h.anim.duration();
        b.h.anim.setTime(t0);
        const CutTimeline& tl = *b.h.anim.timeline();
        QTest::keyClick(target, c.key, c.modifiers);
        // The step is a distance along the path, not a time: the time is turned into a distance,
        // the step added and the sum turned back. The same key therefore moves the time further
        // where the feed is slow.
        const double expected = c.mm == 0 ? t0 : tl.timeAtDistance(tl.distance(t0) + c.mm);
        EXPECT_DOUBLE_EQ(b.h.anim.time(), expected) << c.key << " " << c.modifiers.toInt() << " " << c.inField;
        if (c.inField) {
            EXPECT_EQ(field->cursorPosition(), 4) << "the field got its key";
        }
    }
    // Without the bar in a shown window nothing is caught.
    BarHarness b;
    // Hiding the window hides the bar with it, and the key then goes to a button in a window of
    // its own. The time is 0 here, so a caught Right would have moved it forward.
    b.window.hide();
    auto* loose = new QToolButton;
    loose->show();
    const double t0 = b.h.anim.time();
    QTest::keyClick(loose, Qt::Key_Right);
    EXPECT_EQ(b.h.anim.time(), t0);
    // The button has no parent, so nothing else deletes it.
    delete loose;
}

TEST(CutAnimationBar, FitClockSpeedsAndMarkers) {
    EXPECT_EQ(CutAnimationBar::fit(660), CutAnimationBar::Fit::wide);
    EXPECT_EQ(CutAnimationBar::fit(440), CutAnimationBar::Fit::medium);
    EXPECT_EQ(CutAnimationBar::fit(439.9), CutAnimationBar::Fit::narrow);
    // Comparisons with NaN are false, so narrow has to be the case that is left when no lower
    // limit is met.
    EXPECT_EQ(CutAnimationBar::fit(std::numeric_limits<double>::quiet_NaN()), CutAnimationBar::Fit::narrow);
    struct Clock {
        double seconds;
        const char* text;
    };
    // Seconds are cut off, not rounded, so 59.9 still reads 0:59. Hours appear from 3600 on, and
    // the minutes then take two digits: 3725 = 3600 + 2 * 60 + 5 reads 1:02:05.
    for (const Clock& c : {Clock{0, "0:00"}, Clock{59.9, "0:59"}, Clock{61, "1:01"}, Clock{3599.99, "59:59"},
                           Clock{3600, "1:00:00"}, Clock{3725, "1:02:05"}, Clock{36000, "10:00:00"}})
        EXPECT_EQ(CutAnimationBar::clock(c.seconds), c.text) << c.seconds;
    // A width of 220 leaves 200 usable pixels, and half the duration puts the marker at 110.
    EXPECT_DOUBLE_EQ(ScrubTrack::markerX(220, 5, 10), 10 + 200 * 0.5);
    EXPECT_DOUBLE_EQ(ScrubTrack::markerX(220, 0.0005, 0), 10 + 200 * 0.5) << "a zero duration divides by 0.001";
    // Compared in full, so a change to the wording or to the step it quotes has to be made here as
    // well.
    EXPECT_EQ(CutAnimationBar::microHelp().toStdString(),
              "Micro-adjust: dragging or scrolling the timeline moves the bit 0.010000 mm a pixel however fast you "
              "drag, to follow a cut line smoothly. Off, a slow drag is this fine and a fast one flies through the job.");
}

TEST(CutAnimationBar, TheSpeedMenuIsInNumericOrder) {
    BarHarness b;
    // Widgets and menus are found by object name, so renaming one in the bar breaks these tests at
    // run time and not when they are compiled.
    auto* menu = b.bar->findChild<QMenu*>("barSpeedMenu");
    ASSERT_TRUE(menu);
    QStringList labels;
    for (QAction* a : menu->actions()) labels << a->text();
    EXPECT_EQ(labels, (QStringList{"\u00BC\u00D7", "\u00BD\u00D7", "1\u00D7", "2\u00D7", "5\u00D7", "10\u00D7",
                                   "25\u00D7", "50\u00D7", "100\u00D7", "250\u00D7", "1000\u00D7"}));
    // Index 1 is the second entry of the order checked above. The button's text has to follow
    // without the event loop turning.
    menu->actions()[1]->trigger();
    EXPECT_EQ(b.h.anim.speed(), 0.5);
    EXPECT_EQ(b.bar->findChild<QToolButton*>("barSpeed")->text(), "Speed \u00BD\u00D7");
}

TEST(CutAnimationBar, LayoutFollowsTheWidth) {
    struct Case {
        int width;
        CutAnimationBar::Fit fit;
        bool pickerBelow;
    };
    for (const Case& c : {Case{700, CutAnimationBar::Fit::wide, false}, Case{500, CutAnimationBar::Fit::medium, false},
                          Case{400, CutAnimationBar::Fit::narrow, true}}) {
        // The widths lie on either side of the limits at 660 and 440, one in each fit.
        BarHarness b({animationProgram("A", grooveText)}, c.width);
        b.bar->setPlay(MachineKind::router);
        b.bar->setMachines("Shapeoko · xTool");
        testing::settle();
        EXPECT_EQ(b.bar->currentFit(), c.fit) << c.width;
        auto* micro = b.bar->findChild<QToolButton*>("barMicro");
        EXPECT_EQ(micro->toolButtonStyle(),
                  c.fit == CutAnimationBar::Fit::wide ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
        auto* picker = b.bar->findChild<QWidget*>("barMachinePicker");
        auto* speed = b.bar->findChild<QWidget*>("barSpeed");
        // The two may sit in different parents, so both are mapped to the bar first. Half a
        // button's height is allowed for, so that a slightly different alignment within one row
        // doesn't count as a row below.
        const bool below = picker->mapTo(b.bar, QPoint()).y() > speed->mapTo(b.bar, QPoint()).y() + speed->height() / 2;
        EXPECT_EQ(below, c.pickerBelow) << c.width;
    }
}

// The speed and toolpath menus' arrows stay clear of their texts at every fit.
TEST(CutAnimationBar, MenuArrowsKeepClearOfTheirTexts) {
    testing::shellApp();
    // Fixes the scheme so that the result doesn't depend on the desktop's setting.
    AppDelegate::applyAppearance({{"QUARN_APPEARANCE", "light"}});
    for (int width : {700, 500, 400}) {
        BarHarness b({animationProgram("A", grooveText)}, width);
        b.bar->setPlay(MachineKind::router);
        b.h.anim.setSpeed(10);
        testing::settle();
        for (const char* name : {"barSpeed", "barToolpaths"}) {
            auto* button = b.bar->findChild<QToolButton*>(name);
            ASSERT_TRUE(button) << name;
            // Holds a description only when the arrow and the text overlap, which then goes into
            // the failure message.
            const auto overlap = testing::menuArrowOverText(button);
            EXPECT_FALSE(overlap) << width << " " << name << ": " << overlap.value_or(QString()).toStdString();
        }
    }
}

TEST(CutAnimationBar, MenusMessagesAndPickers) {
    // With two programs the toolpath entries carry their program's title.
    const std::vector<CutTimeline::Marker> markers{{"Pocket", 0, 0}, {"Outline", 1, 5}};
    // A marker's second value is the index of its program, used to look up the title. With a
    // single title no suffix is added, even for a marker of program 1.
    EXPECT_EQ(CutAnimationBar::toolpathTitles(markers, {"CNC file"}),
              (std::vector<std::string>{"Pocket", "Outline"}));
    EXPECT_EQ(CutAnimationBar::toolpathTitles(markers, {"CNC file", "Laser file"}),
              (std::vector<std::string>{"Pocket  (CNC file)", "Outline  (Laser file)"}));

    BarHarness b({animationProgram("CNC file", grooveText, testing::animationMill(), {"Pocket"}),
                  animationProgram("Laser file", shortText, testing::animationLaser(), {"Outline"})});
    auto* menu = b.bar->findChild<QMenu*>("barToolpathsMenu");
    ASSERT_TRUE(menu);
    QStringList entries;
    for (QAction* a : menu->actions()) entries << a->text();
    EXPECT_EQ(entries, (QStringList{"Pocket  (CNC file)", "Outline  (Laser file)"}));
    menu->actions()[1]->trigger();
    // Choosing a toolpath moves the time to exactly where its marker stands.
    EXPECT_EQ(b.h.anim.time(), b.h.anim.markers()[1].time);

    // Without a play binding there is no CNC/Laser picker; with one there is.
    auto* playPicker = b.bar->findChild<QWidget*>("barPlayPicker");
    b.bar->setPlay(std::nullopt);
    // isVisibleTo asks about the path up to the bar only, so the state of the window doesn't
    // matter.
    EXPECT_FALSE(playPicker->isVisibleTo(b.bar));
    b.bar->setPlay(MachineKind::laser);
    EXPECT_TRUE(playPicker->isVisibleTo(b.bar));
    b.bar->setWholeJob(std::nullopt);
    EXPECT_FALSE(b.bar->findChild<QWidget*>("barWholeJob")->isVisibleTo(b.bar));

    // A message hides the transport, the settings and the status and keeps the machine picker.
    b.h.anim.load(std::vector<CutAnimation::Render>{}, testing::animationJob(), "none", 1000, 64, 1000,
                  std::string("This job has laser toolpaths but no laser: choose one in Job Setup."));
    // With nothing to render, the message shows without build() being run; settling lets the bar
    // lay itself out anew.
    testing::settle();
    for (const char* hidden : {"barTransport", "barSettings", "barStatus"})
        EXPECT_FALSE(b.bar->findChild<QWidget*>(hidden)->isVisibleTo(b.bar)) << hidden;
    EXPECT_TRUE(b.bar->findChild<QWidget*>("barMessage")->isVisibleTo(b.bar));
    EXPECT_TRUE(b.bar->findChild<QWidget*>("barMachinePicker")->isVisibleTo(b.bar));
    EXPECT_TRUE(b.bar->findChild<QWidget*>("barMachinesButton")->isVisibleTo(b.bar));
}

TEST(CutAnimationBar, TransportButtonsDriveTheController) {
    BarHarness b;
    const double d = b.h.anim.duration();
    // click() acts at once, so the time and playback can be read right after it.
    auto click = [&](const char* name) { b.bar->findChild<QToolButton*>(name)->click(); };
    click("barEnd");
    EXPECT_EQ(b.h.anim.time(), d);
    click("barStart");
    EXPECT_EQ(b.h.anim.time(), 0);
    click("barPlay");
    EXPECT_TRUE(b.h.anim.playing());
    EXPECT_EQ(b.bar->findChild<QToolButton*>("barPlay")->toolTip(), "Pause (Space)");
    click("barPlay");
    EXPECT_FALSE(b.h.anim.playing());
    click("barNext");
    // From time 0 the next stop is the end of the first segment.
    EXPECT_EQ(b.h.anim.time(), b.h.anim.timeline()->segment(0).endTime());
    b.h.anim.setTime(d * 0.5);
    // Setting the time only queues a seek. It is run here and its result delivered, and then the
    // bar gets its turn to update the labels.
    b.h.seek();
    testing::settle();
    EXPECT_EQ(b.bar->findChild<QLabel*>("barTime")->text().toStdString(), CutAnimationBar::clock(d * 0.5));
    // Half the duration falls within the groove's cutting moves, not in the rapid that opens the
    // program.
    EXPECT_EQ(b.bar->findChild<QLabel*>("barMoving")->text(), "Cutting");
    EXPECT_TRUE(b.bar->findChild<QLabel*>("barLine")->text().startsWith("Line "));
}

} // namespace
} // namespace quarn

namespace quarn {
namespace {

// Pictures of the bar at each fit and with a message, for people to look at.
TEST(CutAnimationBar, Screenshots) {
    struct Shot {
        int width;
        const char* file;
        bool message;
    };
    // 760, 520 and 400 give one picture of each fit.
    for (const Shot& s : {Shot{760, "cut-animation-bar-wide.png", false}, Shot{520, "cut-animation-bar-medium.png", false},
                          Shot{400, "cut-animation-bar-narrow.png", false},
                          Shot{620, "cut-animation-bar-message.png", true}}) {
        BarHarness b({testing::animationProgram("Router file", testing::grooveText, testing::animationMill(), {"Pocket"}),
                      testing::animationProgram("Laser file", testing::shortText, testing::animationLaser(), {"Outline"})},
                     s.width);
        b.bar->setMachines("Shapeoko 4 \u00B7 xTool D1");
        b.bar->setWholeJob(false);
        b.bar->setPlay(MachineKind::router);
        b.h.anim.setTime(b.h.anim.duration() * 0.3);
        // Replaces the loaded programs, so the pickers set above are drawn together with the
        // message.
        if (s.message)
            b.h.anim.load(std::vector<CutAnimation::Render>{}, testing::animationJob(), "none", 1000, 64, 1000,
                          std::string("This job has laser toolpaths but no laser: choose one in Job Setup."));
        testing::settle();
        // A layout that doesn't derive its height from its width reports -1 here, and the size
        // hint is used instead. The first settle must come before this, as the message changes
        // what the layout holds.
        const int h = b.bar->layout()->totalHeightForWidth(s.width);
        b.bar->resize(s.width, h > 0 ? h : b.bar->sizeHint().height());
        testing::settle();
        const QImage shot = b.bar->grab().toImage();
        EXPECT_FALSE(shot.isNull());
#ifdef QUARN_SCREENSHOT_DIR
        // Written only when the build defines the directory; otherwise the test just checks that
        // the bar can be grabbed.
        shot.save(QStringLiteral(QUARN_SCREENSHOT_DIR "/") + QLatin1String(s.file));
#endif
    }
}

// A bar made light and switched live to dark and back draws as a bar made in
// that scheme, its moving line (cutting and travelling) included.
TEST(CutAnimationBar, FollowsALiveSchemeSwitch) {
    // Time 0 lies in the opening rapid and 0.3 of the duration in a cutting move, so both looks of
    // the moving line are compared.
    for (const double at : {0.0, 0.3}) {
        BarHarness b({testing::animationProgram("Router file", testing::grooveText, testing::animationMill(), {"Pocket"})});
        b.h.anim.setTime(b.h.anim.duration() * at);
        testing::settle();
        // Takes a function that makes a window, one that lets it settle and a name, and returns
        // one text for each difference found.
        const QStringList faults = testing::liveSwitchFaults(
            [&] {
                auto window = std::make_unique<QWidget>();
                window->resize(720, 300);
                // Each window gets its own bar on the shared controller, so the bars that are
                // compared show the same time. The window owns the bar and must be gone before the
                // harness is.
                auto* bar = new CutAnimationBar(b.h.controller, window.get());
                bar->setGeometry(10, 10, 700, 150);
                window->show();
                testing::settle();
                return window;
            },
            [] { testing::settle(); }, "cut-animation-bar");
        EXPECT_TRUE(faults.isEmpty()) << "at " << at << "\n" << faults.join("\n").toStdString();
    }
}

} // namespace
} // namespace quarn
