// Every machine widget in one window, light and dark, for people to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

#include "QuarnCore/Machine/LaserMachine.h"
#include "QuarnUI/machine/widgets/ConnectionRow.h"
#include "QuarnUI/machine/widgets/HoldJog.h"
#include "QuarnUI/machine/widgets/JogPad.h"
#include "QuarnUI/machine/widgets/MachineConsole.h"
#include "QuarnUI/machine/widgets/MachineHeader.h"
#include "QuarnUI/machine/widgets/MachineLayout.h"
#include "QuarnUI/machine/widgets/RunCards.h"
#include "QuarnUI/machine/widgets/WifiHelpCards.h"
#include "QuarnUI/tests/Machine/MachineFixture.h"
#include "QuarnUI/tests/fixtures/ApplicationLook.h"
#include "QuarnUI/tests/fixtures/LayoutFaults.h"

namespace quarn {
namespace {

using machinetest::MachineHost;

// Lays the widgets out by hand in one column, checks them and saves the picture. The caller must
// already have brought the host's machine into a held state with a stopped job, since the stop
// card is expected to show.
void galleryOf(MachineHost& host, const std::string& name) {
    auto* object = host.object.get();
    // Has no parent until the scroll area takes it below. The widgets added to its layout become
    // its children, so they are freed with it and findChild can reach them.
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setSpacing(16);
    // Kept in a variable because it is needed twice, in the list of machines and as the chosen
    // one; nothing refers to the garage laser's id again.
    const Uuid shop = Uuid::random();
    layout->addWidget(new MachineHeader(*object, "Laser", {{shop, "Shop laser"}, {Uuid::random(), "Garage laser"}}, shop,
                                        "400 × 400 mm · GRBL 1.1 · 10 W diode", {new QPushButton("Edit…")}));
    layout->addWidget(new MachineCard(
        QString("Connection"),
        new MachineConnectionRow(*object, std::nullopt, "laser", [] {})));
    auto* position = new QWidget;
    auto* positionColumn = new QVBoxLayout(position);
    positionColumn->addWidget(new MachinePositionReadout(*object, true));
    positionColumn->addWidget(new JogPad(*object, 1, 0.5, 1000, true, "Go to the origin", [] {}));
    auto* pickers = new QHBoxLayout;
    pickers->addWidget(new JogStepPicker("Step", 1, Units::millimeters));
    pickers->addWidget(new JogFeedRow("Feed", 1000, Units::millimeters));
    positionColumn->addLayout(pickers);
    positionColumn->addWidget(new HoldJogHint(true, true));
    positionColumn->addWidget(machineFormRow("Work area", new QLabel("400 × 400 mm")));
    layout->addWidget(new MachineCard(QString("Position"), position));
    auto* cards = new QWidget;
    auto* cardColumn = new QVBoxLayout(cards);
    // Added although it should stay hidden: the check further down proves that it takes itself out
    // of sight when no travel was asked for.
    cardColumn->addWidget(new TravelPromptCard(*object));
    cardColumn->addWidget(new MachineStopCard(*object));
    cardColumn->addWidget(new ResumeOfferCard(*object, [] {}, [] {}));
    cardColumn->addWidget(new JobEmptyState("rays", new QLabel("Make a laser toolpath to run it here.")));
    layout->addWidget(new MachineCard(QString("Job"), cards));
    layout->addWidget(new MachineConsole(*object, true, {}, ControllerFamily::grbl, {}));
    layout->addWidget(new WifiHelpCard("laser", [] {}));
    layout->addStretch(1);
    auto* scroll = new QScrollArea(host.window.get());
    // Lets the column take the width of the scroll area; without it the column would keep its own
    // preferred size and the cards would not be laid out for this window.
    scroll->setWidgetResizable(true);
    scroll->setWidget(column);
    host.layout->addWidget(scroll);
    host.window->resize(640, 1500);
    // Must come before the checks, because isVisible() is false for every child until its window
    // is shown.
    host.showActive();
    host.settle();
    // What the picture is there to show: every card of a held, stopped
    // machine with its console, each text fitting and drawn.
    EXPECT_TRUE(column->findChild<MachineStopCard*>()->isVisible()) << name << ": the stopped job";
    EXPECT_FALSE(column->findChild<TravelPromptCard*>()->isVisible()) << name << ": no travel prompt was asked";
    EXPECT_TRUE(column->findChild<JobEmptyState*>()->isVisible()) << name;
    EXPECT_TRUE(column->findChild<MachineConsole*>()->isVisible()) << name;
    EXPECT_TRUE(column->findChild<WifiHelpCard*>()->isVisible()) << name;
    QStringList texts;
    // Hidden labels are left out, so a text that is set but not on show can't satisfy the check
    // below.
    for (QLabel* l : column->findChildren<QLabel*>())
        if (l->isVisible()) texts << l->text();
    // The list is searched for a whole label text, so "400 × 400 mm" is met by the work area row
    // and not by the header, whose line goes on after it. The × isn't ASCII, hence fromUtf8.
    for (const char* shown : {"400 × 400 mm", "Make a laser toolpath to run it here."})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(shown))) << name << ": " << shown;
    const auto faults = testing::layoutFaults(column);
    EXPECT_TRUE(faults.empty()) << name << ":\n" << testing::faultLines(faults);
    // Hands over the column and not the window, so the picture isn't bound to the part the scroll
    // area shows.
    testing::saveScreenshot(*column, name);
}

// The order of the deliveries makes the state that galleryOf() expects: connected, held, a job
// running, that job stopped, no job left.
TEST(MachineGallery, LightAndDark) {
    for (const std::string scheme : {"light", "dark"}) {
        const testing::ApplicationLook look(scheme);
        const std::string name = "machine-gallery-" + scheme;
        MachineHost host;
        auto laser = LaserMachine::generic();
        // The 400 × 400 mm texts in galleryOf() are fixed strings and don't follow this size.
        laser.width = laser.height = 100;
        host.controller().use(laser);
        host.connectIdentified();
        GrblStatus s;
        s.state = "Hold:0";
        // Y is a hair below zero: a readout with two decimals rounds it to 0.00, where a stray
        // minus sign would show in the picture.
        s.workPosition = Vec3{12.5, -0.001, 3};
        host.rig.deliver({GrblEvent::Status{s}});
        host.rig.deliver({GrblEvent::Job{GrblJobState::running, 1, 10}});
        // Called between the running job and the state of none, so the stop falls on a job that is
        // still under way.
        host.controller().jobStopped(2);
        host.rig.deliver({GrblEvent::Job{GrblJobState::none, 1, 10}});
        // Repeats the hold after the job has gone, so the last status the widgets hear is still
        // "Hold:0".
        host.rig.deliver({GrblEvent::Status{s}});
        // The typed command and the two replies give the console an exchange to show, with one
        // plain reply and one error.
        host.controller().sendTyped("$$");
        host.rig.local->console({"ok", ConsoleEntry::Kind::received, false});
        host.rig.local->console({"error:9", ConsoleEntry::Kind::error, false});
        galleryOf(host, name);
    }
}

// A form row's title names the enabled control beside it: it reads at 4.5:1
// or more, not in the dimmed grey of a note.
TEST(MachineGallery, FormRowTitlesReadBesideTheirControls) {
    for (const std::string scheme : {"light", "dark"}) {
        const testing::ApplicationLook look(scheme);
        MachineHost host;
        auto* card = new MachineCard(QString("Position"), machineFormRow("XY step", new QPushButton("1 mm")));
        host.layout->addWidget(card);
        host.showActive();
        // The layout and the first paint have to be done before the window is grabbed below.
        host.settle();
        auto* title = card->findChild<QLabel*>("formRowTitle");
        // Stops here because the title is dereferenced on the next line.
        ASSERT_TRUE(title) << scheme;
        // The whole window is grabbed, since the background behind a label may be painted by the
        // widgets around it. RGB32 has no transparency, so the contrast is measured between solid
        // colours.
        const QImage picture = title->window()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Empty when the title reads well; otherwise it holds the text that the failure prints.
        const auto faint = testing::lowContrast(title, picture);
        EXPECT_FALSE(faint) << scheme << ": " << faint.value_or(QString()).toStdString();
    }
}

} // namespace
} // namespace quarn
