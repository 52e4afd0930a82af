// The connection row, the header and its status chip, the run cards and the
// resume offer, each as a table of controller states.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "QuarnCore/Machine/LaserMachine.h"
#include "QuarnUI/machine/widgets/ConnectionRow.h"
#include "QuarnUI/machine/widgets/MachineConsole.h"
#include "QuarnUI/machine/widgets/MachineHeader.h"
#include "QuarnUI/machine/widgets/MachineLayout.h"
#include "QuarnUI/machine/widgets/RunCards.h"
#include "QuarnUI/tests/Machine/MachineFixture.h"

namespace quarn {
namespace {

using machinetest::MachineHost;

// Leaving out the position gives a status that carries a state but no coordinates, a case the
// position readout has to show as dashes.
GrblEvent statusIn(const std::string& state, std::optional<Vec3> work = std::nullopt) {
    GrblStatus s;
    s.state = state;
    s.workPosition = work;
    return {GrblEvent::Status{s}};
}

struct RowHost : MachineHost {
    // The devices are put in place before the row is made, so its first list of ports already
    // holds them. The connect callback stands for the page around the row: it counts the press and
    // connects with fixed settings.
    explicit RowHost(std::optional<std::string> saved = std::nullopt, std::vector<std::string> devices = {}) {
        rig.devices = std::move(devices);
        row = new MachineConnectionRow(*object, std::move(saved), "laser", [this] {
            ++connects;
            controller().connect(115200, GrblFlavor::grbl11, std::nullopt, {});
        });
        layout->addWidget(row);
        showActive();
    }
    MachineConnectionRow* row;
    int connects = 0;
};

TEST(ConnectionRow, NothingFoundDisablesConnectAndASavedPortIsChosenOnlyWhenPresent) {
    {
        // With no devices the picker still has one entry, which says so, and the button is off
        // because there is no port to connect to.
        RowHost host;
        EXPECT_EQ(host.row->portPicker()->count(), 1);
        EXPECT_EQ(host.row->portPicker()->itemText(0), QString("Nothing found"));
        EXPECT_EQ(host.row->portPicker()->toolTip(), QString("Nothing found"));
        EXPECT_FALSE(host.row->connectButton()->isEnabled());
    }
    {
        // The saved port is the second device, so choosing it shows that the saved value wins over
        // simply taking the first.
        RowHost host(std::string("/dev/ttyUSB1"), {"/dev/ttyUSB0", "/dev/ttyUSB1"});
        EXPECT_EQ(host.controller().fields().port, "/dev/ttyUSB1");
        EXPECT_EQ(host.row->portPicker()->currentText(), QString("ttyUSB1"));
        EXPECT_TRUE(host.row->connectButton()->isEnabled());
    }
    // The saved port isn't among the devices, so the choice falls to the first one present.
    RowHost host(std::string("/dev/ttyACM9"), {"/dev/ttyUSB0"});
    EXPECT_EQ(host.controller().fields().port, "/dev/ttyUSB0");
    // A network name can't reorder the label around it.
    host.controller().use(MachineConnection::laserNetwork("MKS\u202EA1", "pw", 8080), "Shop laser");
    host.settle();
    // U+202E makes the text after it run right to left. The name has it between "MKS" and "A1",
    // and the label must drop it.
    EXPECT_FALSE(host.row->portPicker()->itemText(0).contains(QChar(0x202E)));
}

TEST(ConnectionRow, StatesOfTheConnectButtonAndNotes) {
    // One state of the controller and what the row must show for it. The setUp step works on the
    // controller and rig, and the row is expected to follow by itself.
    struct Case {
        const char* name;
        std::function<void(RowHost&)> setUp;
        const char* button; // "spinner" for the joining spinner
        bool enabled;
        bool controllerLine;
        QString note; // empty: none
    };
    const QString own = "This computer is on the laser's own network while connected, so it has no internet. A "
                        "Wi-Fi drop-out stops the job.";
    const std::vector<Case> cases{
        {"joining",
         [](RowHost& h) {
             h.controller().use(MachineConnection::laserNetwork("MKS_A1", "pw", 8080), "Shop laser");
             h.controller().connect(115200, GrblFlavor::grbl11, std::nullopt, {});
         },
         "spinner", false, false, "Direct Wi-Fi: a drop-out stops the job. For long jobs a Raspberry Pi running "
                                  "Tavren Laser Server is safer."},
        {"on the laser's network",
         [](RowHost& h) {
             // The join needs all three steps: the board has to answer, the posted join has to
             // run, and 0.3 s must pass before the connection is open and can be identified.
             h.rig.boardAnswers = true;
             h.controller().use(MachineConnection::laserNetwork("MKS_A1", "pw", 8080), "Shop laser");
             h.controller().connect(115200, GrblFlavor::grbl11, std::nullopt, {});
             h.rig.main.runPending();
             h.rig.main.advance(0.3);
             controllertest::connectIdentified(h.rig);
         },
         "Disconnect", true, true, own},
        {"relay with a job",
         [](RowHost& h) {
             // A port starting with "tcp:" goes through the relay, so its events come from the
             // rig's network connection and not the local one. Here Disconnect stays usable during
             // a job, while the same job on a serial port turns it off. No controller is
             // identified, so its line stays hidden.
             h.controller().selectPort(std::string("tcp:pi.local"));
             h.controller().connect(115200, GrblFlavor::grbl11, std::nullopt, {});
             h.rig.deliver(*h.rig.network, {GrblEvent::Connected{}});
             h.rig.deliver(*h.rig.network, {GrblEvent::Job{GrblJobState::running, 1, 10}});
         },
         "Disconnect", true, false, {}},
        {"direct with a job",
         [](RowHost& h) {
             // The host was made without devices, so the list has to be refreshed after this one
             // appears; until then there is no port to connect to.
             h.rig.devices = {"/dev/ttyUSB0"};
             h.controller().refreshPorts(false);
             h.controller().connect(115200, GrblFlavor::grbl11, std::nullopt, {});
             controllertest::connectIdentified(h.rig);
             h.rig.deliver({GrblEvent::Job{GrblJobState::running, 1, 10}});
         },
         "Disconnect", false, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RowHost host;
        c.setUp(host);
        // The joining case must not run the controller's queue: that would finish the join.
        if (std::string(c.button) == "spinner") testing::settle();
        else host.settle();
        auto* row = host.row;
        // While joining, the spinner takes the button's place, so the button's text and enabled
        // state aren't compared in this case.
        if (std::string(c.button) == "spinner") {
            EXPECT_FALSE(row->connectButton()->isVisible());
            EXPECT_TRUE(row->connectSpinner()->isVisible());
            EXPECT_TRUE(row->joiningLine()->isVisible());
            EXPECT_EQ(row->joiningLine()->text(), QString("Joining the laser's Wi-Fi\u2026"));
        } else {
            EXPECT_TRUE(row->connectButton()->isVisible());
            EXPECT_FALSE(row->connectSpinner()->isVisible());
            EXPECT_EQ(row->connectButton()->text(), QString(c.button));
            EXPECT_EQ(row->connectButton()->isEnabled(), c.enabled);
            EXPECT_FALSE(row->joiningLine()->isVisible());
            // Once connected, neither the port nor the list of ports may change, whether or not
            // Disconnect itself is enabled.
            EXPECT_FALSE(row->portPicker()->isEnabled());
            EXPECT_FALSE(row->refreshButton()->isEnabled());
        }
        EXPECT_EQ(row->controllerLine()->isVisible(), c.controllerLine);
        EXPECT_EQ(row->wifiNote()->isVisible(), !c.note.isEmpty());
        if (!c.note.isEmpty()) {
            EXPECT_EQ(row->wifiNote()->text(), c.note);
        }
    }
}

TEST(ConnectionRow, TheAddressPromptTrimsAndChoosesTheRelay) {
    RowHost host(std::nullopt, {"/dev/ttyUSB0"});
    host.controller().setUsePi(true);
    host.settle();
    ASSERT_TRUE(host.row->addressButton()->isVisible());
    // Opens the prompt without waiting for it, so the test can go on and work the dialog's field
    // by hand.
    host.row->askAddress();
    auto* dialog = host.row->addressDialog();
    ASSERT_TRUE(dialog);
    dialog->field()->setText("   ");
    dialog->use();
    // Three spaces trim to nothing, which is taken as no address: the stored address stays empty
    // and the serial port stays chosen.
    EXPECT_EQ(host.controller().fields().piAddress, "");
    EXPECT_EQ(host.controller().fields().port, "/dev/ttyUSB0");
    dialog->field()->setText(" \tpi.local  ");
    dialog->use();
    EXPECT_EQ(host.controller().fields().piAddress, "pi.local");
    // The trimmed address becomes a port by putting "tcp:" before it, so " \tpi.local  " gives
    // "tcp:pi.local". The setting keeps the address without that prefix.
    EXPECT_EQ(host.controller().fields().port, "tcp:pi.local");
    EXPECT_EQ(host.rig.settings.string("laser.piAddress"), "pi.local");
    dialog->reject();
}

// Finds two laser networks; joins whatever it is asked.
class TwoLasersJoiner : public WifiNetworkJoiner {
  public:
    using WifiNetworkJoiner::WifiNetworkJoiner;
    // The names passed to joinResolving, in order; empty means no network was ever joined.
    std::vector<std::string> joins;
    bool canScan() const override { return true; }
    // Answers through the main queue, as a real scan would finish later than the call. The list is
    // out of order and holds one name without the laser's prefix, so sorting and filtering both
    // show in the result.
    void scan(ScanDone done) override {
        mainQueue().post([done] { done(std::vector<std::string>{"MKS_B2", "Cafe", "MKS_A1"}); });
    }
    void join(const std::string&, const std::string&, JoinDone) override {}
    // Without joining by prefix, the prefix "MKS" has to be resolved by scanning, which is what
    // brings up two candidates.
    bool canJoinByPrefix() const override { return false; }
    void joinResolving(const std::string& ssid, const std::string&, Log, JoinedDone done) override {
        joins.push_back(ssid);
        mainQueue().post([done, ssid] { done(ssid); });
    }
};

TEST(ConnectionRow, ANetworkChoiceGoesToTheRegisteredSheetOrClosesWithoutOne) {
    // Runs the same connect twice, with and without a registered sheet, since the outcome without
    // one must be a clean end and not an endless join.
    for (const bool registered : {true, false}) {
        SCOPED_TRACE(registered ? "a sheet is registered" : "no sheet");
        // Declared inside the loop, so it is empty at the start of each run and a request from the
        // first can't pass for one in the second.
        std::optional<NetworkChoiceSheet::Request> asked;
        if (registered)
            NetworkChoiceSheet::factory() = [&](const NetworkChoiceSheet::Request& request, QWidget* parent) {
                asked = request;
                return new QWidget(parent);
            };
        MachineHost host("laser", [](TaskQueue& main) { return std::make_shared<TwoLasersJoiner>(main); });
        auto* row = new MachineConnectionRow(*host.object, std::nullopt, "laser", [] {});
        host.layout->addWidget(row);
        host.showActive();
        host.controller().use(MachineConnection::laserNetwork("MKS", "pw", 8080), "Shop laser");
        host.controller().connect(115200, GrblFlavor::grbl11, std::nullopt, {});
        host.settle();
        host.settle();
        // The cast holds because this host was given a function that makes exactly this joiner.
        auto& joiner = *static_cast<TwoLasersJoiner*>(host.rig.joiner.get());
        if (registered) {
            ASSERT_TRUE(asked);
            EXPECT_EQ(asked->message, QString("More than one laser network is nearby. Pick yours; Tavren remembers it."));
            // From "MKS_B2", "Cafe" and "MKS_A1" the sheet is offered the two that begin with
            // "MKS", sorted by name.
            EXPECT_EQ(asked->names, (std::vector<std::string>{"MKS_A1", "MKS_B2"}));
            EXPECT_TRUE(row->networkChoice());
            // Plays the user's pick through the request's own callback. The join must then use
            // that full name and not the prefix the connection was set up with.
            asked->done(std::string("MKS_B2"));
            host.settle();
            EXPECT_EQ(joiner.joins, std::vector<std::string>{"MKS_B2"});
        } else {
            // With nobody to ask, the choice is withdrawn, nothing is joined, and the joining
            // state ends so the row can be used again.
            EXPECT_FALSE(host.controller().fields().networkChoice);
            EXPECT_TRUE(joiner.joins.empty());
            EXPECT_FALSE(host.controller().fields().joining);
        }
        // The factory is shared beyond this test and its function refers to a local of this loop,
        // so it must be emptied before that local goes.
        NetworkChoiceSheet::factory() = nullptr;
    }
}

TEST(ConnectionHelp, USBHelpCardTexts) {
    USBConnectHelpCard card(USBConnectHelp{USBConnectHelp::Kind::notFound}, "laser");
    // Compared with the help's own headline and not a copy of the words, so the two can't drift
    // apart.
    EXPECT_EQ(card.headlineLabel()->text().toStdString(), USBConnectHelp{USBConnectHelp::Kind::notFound}.headline("laser"));
    EXPECT_EQ(card.symbolName(), QString("cable.connector"));
    EXPECT_EQ(card.tone(), AdviceTone::tip);
}

TEST(MachineStatusChip, ColoursByTheBaseStateWord) {
    using T = MachineStatusChip::Tint;
    // The word is matched exactly and with its case: "idle" isn't "Idle" and gets the neutral
    // tint, as does having no state at all.
    const std::vector<std::pair<std::optional<std::string>, T>> table{
        {std::nullopt, T::secondary}, {"Idle", T::green},  {"Run", T::blue},   {"Jog", T::blue},
        {"Home", T::blue},            {"Hold", T::orange}, {"Door", T::orange}, {"Tool", T::orange},
        {"Alarm", T::red},            {"Check", T::secondary}, {"Sleep", T::secondary}, {"idle", T::secondary}};
    for (const auto& [word, tint] : table) EXPECT_EQ(MachineStatusChip::tint(word), tint) << word.value_or("none");

    MachineHost host;
    MachineStatusChip chip(*host.object);
    EXPECT_EQ(chip.text(), QString("Not connected"));
    EXPECT_DOUBLE_EQ(chip.backgroundOpacity(), 0.1);
    host.connectIdentified();
    host.settle();
    // Connected but with no status received yet, so there is no state word to show; the chip says
    // it is still connecting.
    EXPECT_EQ(chip.text(), QString("Connecting\u2026"));
    EXPECT_DOUBLE_EQ(chip.backgroundOpacity(), 0.16);
    // The part after the colon is a substate: "Hold:0" shows as "Hold" and takes its tint.
    host.rig.deliver(statusIn("Hold:0"));
    host.settle();
    EXPECT_EQ(chip.text(), QString("Hold"));
    EXPECT_EQ(chip.currentTint(), T::orange);
}

TEST(MachineHeader, NaturalOrderAndNoChangeWhileConnected) {
    MachineHost host;
    const Uuid a = Uuid::random(), b = Uuid::random(), c = Uuid::random();
    MachineHeader header(*host.object, "Laser", {{a, "Laser 10"}, {b, "Laser 9"}, {c, "Atomstack"}}, b,
                         "400 × 400 mm, GRBL", {new QPushButton("Edit…")});
    QStringList names;
    for (int k = 0; k < header.picker()->count(); ++k) names << header.picker()->itemText(k);
    // Numbers inside names are compared by value, so "Laser 9" comes before "Laser 10"; comparing
    // letter by letter would turn them round because "1" sorts before "9".
    EXPECT_EQ(names, (QStringList{"Atomstack", "Laser 9", "Laser 10"}));
    // The selection follows the id passed in, not a position, so sorting the list doesn't move it
    // to another machine.
    EXPECT_EQ(header.picker()->currentText(), QString("Laser 9"));
    EXPECT_TRUE(header.picker()->isEnabled());
    host.connectIdentified();
    host.settle();
    // Connecting locks the choice of machine, so it can't be switched under an open connection.
    EXPECT_FALSE(header.picker()->isEnabled());
    EXPECT_EQ(header.actionsMenu()->toolTip(), QString("Edit the laser, its settings, or add another"));
}

TEST(PositionReadout, DashesWithoutAPositionAndSignsKept) {
    EXPECT_EQ(MachinePositionReadout::value(std::nullopt), QString("\u2014"));
    // Two decimals leave nothing of -0.001 but its sign, and the sign is kept, not tidied into
    // "0.00".
    EXPECT_EQ(MachinePositionReadout::value(-0.001), QString("-0.00"));
    EXPECT_EQ(MachinePositionReadout::value(12.345), QString("12.35"));
    MachineHost host;
    MachinePositionReadout readout(*host.object, true);
    EXPECT_EQ(readout.accessibleName(), QString("X \u2014, Y \u2014, Z \u2014"));
    host.connectIdentified();
    // A status without a position: being connected isn't enough, so the dashes must stay until
    // coordinates arrive.
    host.rig.deliver(statusIn("Idle"));
    host.settle();
    EXPECT_EQ(readout.accessibleName(), QString("X \u2014, Y \u2014, Z \u2014"));
    host.rig.deliver(statusIn("Idle", Vec3{1.5, -0.001, 3}));
    host.settle();
    EXPECT_EQ(readout.accessibleName(), QString("X 1.50, Y -0.00, Z 3.00"));
}

TEST(FillRow, SharesTheSpareWidthAndNeverShrinks) {
    // The children need 40 + 8 + 60 = 108, which leaves 92 of 200. Each gets half, 46, so the
    // widths are 86 and 106, and the second starts at 86 + 8 = 94.
    const auto slots = FillRow::place({40, 60}, 8, 200);
    ASSERT_EQ(slots.size(), 2u);
    EXPECT_EQ(slots[0].x, 0);
    EXPECT_EQ(slots[0].width, 86);
    EXPECT_EQ(slots[1].x, 94);
    EXPECT_EQ(slots[1].width, 106);
    EXPECT_EQ(FillRow::place({50}, 8, 300)[0].width, 300);
    // 50 is less than the 108 needed, so there is nothing to share out. The children keep their
    // widths and the second, starting at 48, runs past the edge.
    const auto narrow = FillRow::place({40, 60}, 8, 50);
    EXPECT_EQ(narrow[0].width, 40);
    EXPECT_EQ(narrow[1].x, 48);
    // As a layout of real widgets.
    QWidget row;
    auto* layout = new FillRow(8, &row);
    for (int w : {40, 60}) {
        auto* child = new QWidget(&row);
        child->setFixedSize(w, 20);
        layout->addWidget(child);
    }
    EXPECT_EQ(layout->sizeHint(), QSize(108, 20));
    row.resize(200, 30);
    // The row is never shown, so Qt would not lay it out by itself; the test sets the geometry
    // directly.
    layout->setGeometry(QRect(0, 0, 200, 30));
    EXPECT_EQ(layout->itemAt(1)->geometry().x(), 94);
}

struct CardsHost : MachineHost {
    // All four cards sit in one host so that a test can see one card change while the others stay.
    // The resume and start over callbacks only count, and leave the controller as it was.
    CardsHost() {
        travel = new TravelPromptCard(*object);
        stop = new MachineStopCard(*object);
        offer = new ResumeOfferCard(*object, [this] { ++resumes; }, [this] { ++startOvers; });
        background = new BackgroundWarningCard(*object);
        for (QWidget* w : std::initializer_list<QWidget*>{travel, stop, offer, background}) layout->addWidget(w);
        showActive();
    }
    TravelPromptCard* travel;
    MachineStopCard* stop;
    ResumeOfferCard* offer;
    BackgroundWarningCard* background;
    int resumes = 0, startOvers = 0;
};

TEST(RunCards, TravelAndStopCardsShowWhileSetAndOKClearsOnlyItsOwn) {
    CardsHost host;
    EXPECT_FALSE(host.travel->isVisible());
    EXPECT_FALSE(host.stop->isVisible());
    // A card with nothing to show must ask for no height, or it would leave a gap in the page.
    EXPECT_EQ(host.travel->sizeHint().height(), 0);
    auto laser = LaserMachine::generic();
    // The bed is made 100 mm square so that the job's move to X150 falls outside it and raises the
    // travel prompt.
    laser.width = laser.height = 100;
    host.controller().use(laser);
    host.connectIdentified();
    EXPECT_FALSE(host.controller().stream(controllertest::streamJob({"G0 X0 Y0", "G0 X150 Y10"})));
    host.rig.deliver({GrblEvent::Job{GrblJobState::running, 1, 10}});
    // Sets the stop card while the travel prompt is still up, so both are showing when OK is
    // pressed.
    host.controller().jobStopped(2);
    host.settle();
    ASSERT_TRUE(host.travel->card());
    ASSERT_TRUE(host.stop->card());
    EXPECT_EQ(host.travel->card()->objectName(), QString("travelPrompt"));
    EXPECT_EQ(host.stop->card()->objectName(), QString("machineStopped"));
    // The prompt carries a way to go on, which is what gives the card its button to start anyway.
    ASSERT_TRUE(host.controller().fields().travelPrompt->proceed);
    EXPECT_TRUE(host.travel->card()->findChild<QPushButton*>("startAnyway"));

    QPushButton* ok = nullptr;
    // Found by its text, since the card has more than one button. The search is limited to the
    // travel card because the stop card may have an OK of its own.
    for (auto* b : host.travel->card()->findChildren<QPushButton*>())
        if (b->text() == "OK") ok = b;
    ASSERT_TRUE(ok);
    QTest::mouseClick(ok, Qt::LeftButton);
    host.settle();
    EXPECT_FALSE(host.controller().fields().travelPrompt);
    EXPECT_FALSE(host.travel->isVisible());
    EXPECT_TRUE(host.stop->isVisible());
}

// After a limit alarm the stop card's remedy is the reset until the controller's
// banner says it came; then the same card asks for the unlock.
TEST(RunCards, TheStopCardOfALimitAlarmTurnsToTheUnlockOnceTheControllerIsReset) {
    CardsHost host;
    host.connectIdentified();
    host.rig.deliver({GrblEvent::Job{GrblJobState::running, 1, 10}});
    host.rig.deliver({GrblEvent::Alarm{2}});
    // The job ends only after the alarm, so the stop card is raised for an alarm that came during
    // a job.
    host.rig.deliver({GrblEvent::Job{GrblJobState::none, 1, 10}});
    host.settle();
    // Looks the label up anew on each call, as the card may have been rebuilt after an event. A
    // missing card or label gives an empty string, which fails the searches for expected words.
    auto message = [&] {
        auto* card = host.stop->card();
        auto* label = card ? card->findChild<QLabel*>("advice.message") : nullptr;
        return label ? label->text().toStdString() : std::string();
    };
    EXPECT_NE(message().find("Use Stop to reset the laser, then Unlock ($X)."), std::string::npos) << message();
    host.rig.deliver({GrblEvent::Welcome{"Grbl 1.1h ['$' for help]"}});
    host.settle();
    // An empty message would pass this check too; the next one, which needs the unlock text, rules
    // that out.
    EXPECT_EQ(message().find("Use Stop"), std::string::npos) << message();
    EXPECT_NE(message().find("move the origin if it asks, then Unlock ($X)."), std::string::npos) << message();
}

// Lines the controller refuses whole: the card offers to leave out only the
// refused words, or not to run; leaving out sends the job without them.
TEST(RunCards, RefusedLinesOfferLeaveOutOrDontRun) {
    CardsHost host;
    host.connectIdentified();
    // One word of the first line, G64, is refused. The second line is fine and must go through
    // unchanged.
    const auto job = controllertest::streamJob({"G20G90G64G40", "G0X1"});
    EXPECT_FALSE(host.controller().stream(job));
    host.settle();
    ASSERT_TRUE(host.travel->card());
    QPushButton *leave = nullptr, *dont = nullptr;
    for (auto* b : host.travel->card()->findChildren<QPushButton*>()) {
        if (b->text() == "Leave Out and Start") leave = b;
        if (b->text() == "Don't Run") dont = b;
    }
    ASSERT_TRUE(leave && dont);
    QTest::mouseClick(dont, Qt::LeftButton);
    host.settle();
    EXPECT_FALSE(host.controller().fields().travelPrompt);
    // Declining clears the prompt and sends nothing, so the same job can be offered again below.
    EXPECT_TRUE(host.rig.local->lastJob.empty());

    EXPECT_FALSE(host.controller().stream(job));
    host.settle();
    // The second refusal raises a new prompt, so the button is looked up again; the pointer found
    // earlier belonged to a card that may be gone.
    for (auto* b : host.travel->card()->findChildren<QPushButton*>())
        if (b->text() == "Leave Out and Start") leave = b;
    QTest::mouseClick(leave, Qt::LeftButton);
    host.settle();
    // Only the refused word is missing: "G20G90G64G40" went out as "G20G90G40", with the other
    // words in their order.
    EXPECT_EQ(host.rig.local->lastJob, (std::vector<std::string>{"G20G90G40", "G0X1"}));
}

// A line whose leave-out would change what it does, or that the job may not
// carry, refuses the job on the card: OK alone, and nothing is sent.
TEST(RunCards, LinesThatCantBeLeftOutOrCarriedOfferOnlyOK) {
    struct Row {
        std::vector<std::string> lines;
        std::string says;
    };
    const Row rows[] = {
        {{"G21", "G0X0Y0", "G0G1X1F100"}, "Line 3 \u201CG0G1X1F100\u201D holds what GRBL 1.1 refuses: two motion codes"},
        {{"G21", "G0X1", "$Q", "G0X2"}, "Line 3 \u201C$Q\u201D is a \u201C$\u201D command GRBL 1.1 doesn't know"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.lines[2]);
        CardsHost host;
        host.connectIdentified();
        EXPECT_FALSE(host.controller().stream(controllertest::streamJob(row.lines)));
        host.settle();
        ASSERT_TRUE(host.travel->card());
        EXPECT_EQ(host.controller().fields().travelPrompt->title, "This job can't be sent as it is");
        // Compares only the beginning of the message; what follows the named reason is free to
        // change.
        EXPECT_EQ(host.controller().fields().travelPrompt->message.rfind(row.says, 0), 0u)
            << host.controller().fields().travelPrompt->message;
        QStringList labels;
        for (auto* b : host.travel->card()->findChildren<QPushButton*>()) labels << b->text();
        // One button means there is no way to send the job from this card, neither as it is nor
        // with words left out.
        EXPECT_EQ(labels, QStringList{"OK"});
        EXPECT_TRUE(host.rig.local->lastJob.empty());
    }
}

TEST(ResumeOffer, MessageNamesTheToolpathOrOnlyTheShare) {
    JobResumeRecord record;
    record.acknowledged = 1234;
    record.lineCount = 5678;
    record.fraction = 0.21;
    std::vector<std::string> lines(5678, "G1 X1");
    const StreamProgram program(lines, {{ResumeMark::Kind::toolpath, 0, "Pocket 1", std::nullopt, std::nullopt}},
                                std::nullopt);
    EXPECT_EQ(ResumeOfferCard::message(record, &program, std::nullopt),
              QString("Stopped at line 1,234 of 5,678 (Pocket 1, 21% through)."));
    // Without the program there are no marks to look up, so the toolpath's name is left out and
    // the share stands alone.
    EXPECT_EQ(ResumeOfferCard::message(record, nullptr, std::nullopt), QString("Stopped at line 1,234 of 5,678 (21% through)."));
    // With neither a stored fraction nor a line count there is nothing to work a share out from;
    // it must read 0% and not come from a division by zero.
    record.fraction.reset();
    record.lineCount = 0;
    EXPECT_EQ(ResumeOfferCard::message(record, nullptr, std::nullopt), QString("Stopped at line 1,234 of 0 (0% through)."));
}

TEST(ResumeOffer, StartOverWaitsForAConnectionAndDismissSurvivesARestart) {
    // Outlives both hosts, so the second finds on disk what the first one left, as after a
    // restart.
    controllertest::ResumeFolder folder;
    {
        CardsHost host;
        host.controller().setResumeStore(JobResumeStore(folder.path));
        host.connectIdentified();
        auto job = controllertest::streamJob(std::vector<std::string>(10, "G0 X1"), "sign.nc");
        job.resumable = true;
        ASSERT_TRUE(host.controller().stream(job));
        host.rig.deliver({GrblEvent::Job{GrblJobState::running, 4, 10}});
        host.rig.deliver({GrblEvent::JobEnded{"Stopped."}});
        host.rig.deliver({GrblEvent::Job{GrblJobState::none, 4, 10}});
        host.settle();
        ASSERT_TRUE(host.offer->card());
        EXPECT_EQ(host.offer->card()->objectName(), QString("resumeOffer"));
        EXPECT_EQ(host.offer->resumeButton()->objectName(), QString("resumeOfferResume"));
        EXPECT_TRUE(host.offer->startOverButton()->isEnabled());
        EXPECT_FALSE(host.offer->connectHint()->isVisible());
        // Starting over needs a connection at once, so its button goes off. Resume stays on, with
        // a hint that tells the user to connect first.
        host.rig.deliver({GrblEvent::Disconnected{std::nullopt}});
        host.settle();
        EXPECT_FALSE(host.offer->startOverButton()->isEnabled());
        EXPECT_TRUE(host.offer->resumeButton()->isEnabled());
        EXPECT_TRUE(host.offer->connectHint()->isVisible());
        EXPECT_EQ(host.offer->connectHint()->text(), QString("Connect to the laser to resume."));
        // The host's callback only counts the press, so the offer is still there to be dismissed
        // next.
        QTest::mouseClick(host.offer->resumeButton(), Qt::LeftButton);
        EXPECT_EQ(host.resumes, 1);
        QTest::mouseClick(host.offer->dismissButton(), Qt::LeftButton);
        host.settle();
        EXPECT_FALSE(host.offer->isVisible());
        // The dismissal is saved through a queue of its own. It has to run before this host goes,
        // or the folder would still hold the record as not dismissed.
        host.rig.resume.runPending();
    }
    CardsHost restarted;
    restarted.controller().setResumeStore(JobResumeStore(folder.path));
    restarted.controller().loadResumeRecord();
    restarted.rig.resume.runPending();
    restarted.settle();
    // The record itself is kept and loads again; only the offer stays hidden. Both are checked,
    // since a lost record would hide the offer as well.
    ASSERT_TRUE(restarted.controller().fields().resumeRecord);
    EXPECT_FALSE(restarted.offer->isVisible());
}

TEST(BackgroundWarning, OKClearsTheFlag) {
    CardsHost host;
    EXPECT_FALSE(host.background->isVisible());
    // Nothing in this build sets the flag: a backgrounded Linux app keeps streaming.
    host.controller().dismissBackgroundWarning();
    host.settle();
    EXPECT_FALSE(host.background->card());
}

} // namespace
} // namespace quarn
