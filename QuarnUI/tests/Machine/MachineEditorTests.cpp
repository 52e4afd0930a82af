// The router and laser machine editors, their sections and rules, offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "QuarnCore/Laser/LaserPreset.h"
#include "QuarnCore/Machine/ControllerIdentifier.h"
#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"
#include "QuarnCore/Wifi/WifiNetworkJoiner.h"
#include "QuarnUI/machine/editors/EditorForm.h"
#include "QuarnUI/machine/editors/MachineEditorRules.h"
#include "QuarnUI/machine/editors/MachineEditorSheet.h"
#include "QuarnUI/machine/editors/MachineSections.h"
#include "QuarnUI/machine/widgets/ConnectionRow.h"
#include "QuarnKit/Widgets/SmallFields.h"
#include "QuarnUI/machine/widgets/WifiHelpCards.h"
#include "QuarnUI/tests/Inspector/WidgetSupport.h"

namespace quarn {
namespace editortest {
namespace {

namespace R = MachineEditorRules;

// Values stay text, keyed by setting number, and a number given twice keeps its last value. An
// empty list still makes a GrblSettings, which the editors treat as settings that were read,
// unlike a missing optional.
GrblSettings settingsOf(std::initializer_list<std::pair<int, const char*>> values) {
    GrblSettings s;
    for (const auto& [n, v] : values) s.values[n] = v;
    return s;
}

// Keeps the order of the items, so comparing the result with a list checks the display order as
// well as the labels.
template <class T, class L> std::vector<std::string> labelsOf(const std::vector<T>& items, L label) {
    std::vector<std::string> out;
    for (const T& item : items) out.push_back(label(item));
    return out;
}

// Matches a whole text, not a part of one. Tests that look for a fragment use QStringList::filter
// instead.
bool has(const QStringList& texts, const QString& text) { return texts.contains(text); }

// A joiner that says whether it can scan.
class ScanJoiner : public WifiNetworkJoiner {
public:
    // The answer to canScan() is fixed at construction. scan() and join() drop their callbacks, so
    // a test that waits for either result would never get one.
    ScanJoiner(TaskQueue& main, bool scans) : WifiNetworkJoiner(main), scans_(scans) {}
    bool canScan() const override { return scans_; }
    void scan(ScanDone) override {}
    void join(const std::string&, const std::string&, JoinDone) override {}
    bool canJoinByPrefix() const override { return false; }

private:
    bool scans_;
};

// Shared state behind the editors of one test. The inputs point at its joiner and defaults, and
// the save and delete callbacks capture its address, so a rig must be declared before its sheets,
// outlive them and stay where it is. Within it, main must come before joiner, which is built from
// it.
struct EditorRig {
    MemorySettingsStore defaults;
    ManualTaskQueue main{"com.quarn.test.editors", 0, 0};
    ScanJoiner joiner{main, false};
    std::optional<RouterMachine> savedRouter;
    std::optional<LaserMachine> savedLaser;
    int deletes = 0;

    // Leaving settings out means that no machine has been read, and the editors then ask to
    // connect. The identity and anything else not set here keep the defaults of EditorInputs.
    EditorInputs inputs(std::optional<GrblSettings> settings = {}, Units units = Units::millimeters) {
        EditorInputs in;
        in.settings = std::move(settings);
        in.units = units;
        in.joiner = &joiner;
        in.defaults = &defaults;
        return in;
    }
    // The callbacks only record: savedRouter stays empty until the sheet saves, so an empty
    // optional is the tests' proof that an edit touched nothing but the sheet's own copy.
    std::unique_ptr<RouterMachineEditor> router(RouterMachine m, std::optional<GrblSettings> settings = {},
                                                Units units = Units::millimeters) {
        return std::make_unique<RouterMachineEditor>(
            std::move(m), inputs(std::move(settings), units), [this](const RouterMachine& r) { savedRouter = r; },
            [this] { ++deletes; });
    }
    // Works like router() but always in the default units. With no materials builder the editor
    // leaves out its material settings row.
    std::unique_ptr<LaserMachineEditor> laser(LaserMachine m, std::optional<GrblSettings> settings = {},
                                              LaserMachineEditor::MaterialsBuilder materials = {}) {
        return std::make_unique<LaserMachineEditor>(
            std::move(m), inputs(std::move(settings)), std::move(materials),
            [this](const LaserMachine& l) { savedLaser = l; }, [this] { ++deletes; });
    }
};

// Chooses an entry as a user would. setCurrentIndex() doesn't send activated(), which Qt keeps for
// user actions, so it is sent by hand. The ASSERTs leave this helper but not the calling test,
// which goes on after a failed pick.
void pick(QWidget& sheet, const char* name, const QString& label) {
    auto* combo = sheet.findChild<QComboBox*>(name);
    ASSERT_NE(combo, nullptr) << name;
    const int index = combo->findText(label);
    // findText() gives -1 for an unknown label. Stopping here keeps a misspelt label from clearing
    // the combo's selection and passing that on as a choice.
    ASSERT_GE(index, 0) << label.toStdString();
    combo->setCurrentIndex(index);
    Q_EMIT combo->activated(index);
}

// A missing combo gives an empty list, so the caller's comparison fails with a readable difference
// instead of a crash.
QStringList comboItems(QWidget& sheet, const char* name) {
    QStringList out;
    if (auto* combo = sheet.findChild<QComboBox*>(name))
        for (int i = 0; i < combo->count(); ++i) out << combo->itemText(i);
    return out;
}

// Pickers -------------------------------------------------------------------------------------------

TEST(MachineEditorRules, PickersListTheirLabelsInDisplayOrderWithTheAutomaticChoiceFirst) {
    auto choice = [](ControllerChoice c) { return controller::label(c); };
    // After the automatic choice the labels run alphabetically without regard to case, which is
    // why grblHAL stands between GRBL 1.1 and Marlin.
    EXPECT_EQ(labelsOf(R::routerChoices(), choice),
              (std::vector<std::string>{"Automatic (Tavren identifies it)", "FluidNC", "GRBL 1.1",
                                        "grblHAL (LongMill SLB and others)", "Marlin (MPCNC, LowRider)",
                                        "Next Wave Shark (Piranha, GRBL 0.9)", "Onefinity / Buildbotics",
                                        "Shapeoko / Nomad (Carbide)"}));
    // The router's list without Onefinity / Buildbotics and Shapeoko / Nomad, in the same order.
    EXPECT_EQ(labelsOf(R::laserChoices(), choice),
              (std::vector<std::string>{"Automatic (Tavren identifies it)", "FluidNC", "GRBL 1.1",
                                        "grblHAL (LongMill SLB and others)", "Marlin (MPCNC, LowRider)",
                                        "Next Wave Shark (Piranha, GRBL 0.9)"}));
    EXPECT_EQ(labelsOf(R::spindleChoices(), [](auto s) { return RouterMachine::label(s); }),
              (std::vector<std::string>{"Switched by hand (trim router)", "Switched by the controller (M3)"}));
    EXPECT_EQ(labelsOf(R::airAssistChoices(), [](auto a) { return LaserMachine::label(a); }),
              (std::vector<std::string>{"None", "M7 (mist output)", "M8 (flood output)"}));
    EXPECT_EQ(labelsOf(R::codesChoices(), [](auto c) { return LaserModule::label(c); }),
              (std::vector<std::string>{"GRBL laser (M3/M4 with S power)", "Next Wave laser (.tap)"}));
    EXPECT_EQ(labelsOf(R::connectionKinds(), [](auto k) { return MachineConnection::label(k); }),
              (std::vector<std::string>{"Tavren Laser Server (Raspberry Pi)", "USB cable", "Wi-Fi"}));
    // 9600 is left out for Marlin, though the general USB list of the connection section has it.
    EXPECT_EQ(R::marlinBaudRates(), (std::vector<std::int64_t>{57600, 115200, 230400, 250000}));
}

// Summaries -----------------------------------------------------------------------------------------

TEST(MachineEditorRules, RouterSummaryTable) {
    struct Case {
        GrblSettings settings;
        Units units;
        std::string summary;
    };
    // Each part of the summary depends on its own setting. Without $132 the travel has two axes,
    // and without $130 it is left out even though $131 is there. $32 is mentioned when it is 1 and
    // passed over when it is 0. A missing $22 reads like 0, so even empty settings give "no
    // homing". Inches get four decimals: 254 mm / 25.4 = 10.0000 in.
    const Case cases[] = {
        {settingsOf({{130, "800"}, {131, "800"}, {132, "100"}, {30, "1000"}, {22, "1"}}), Units::millimeters,
         "Travel 800.00 \u00d7 800.00 \u00d7 100.00 mm, full speed S1000, homing on"},
        {settingsOf({{130, "800"}, {131, "800"}, {132, "100"}, {30, "1000"}}), Units::millimeters,
         "Travel 800.00 \u00d7 800.00 \u00d7 100.00 mm, full speed S1000, no homing"},
        {settingsOf({{130, "800"}, {131, "400"}, {22, "0"}}), Units::millimeters, "Travel 800.00 \u00d7 400.00 mm, no homing"},
        {settingsOf({{130, "254"}, {131, "127"}, {32, "1"}, {22, "1"}}), Units::inches,
         "Travel 10.0000 \u00d7 5.0000 in, laser mode is ON ($32=1) \u2014 turn it off for a router, homing on"},
        {settingsOf({{131, "800"}, {32, "0"}}), Units::millimeters, "no homing"},
        {settingsOf({}), Units::millimeters, "no homing"},
    };
    for (const Case& c : cases) EXPECT_EQ(R::routerSummary(c.settings, c.units), c.summary);
}

TEST(MachineEditorRules, LaserSummaryTable) {
    // The work area needs both sides: the last case has $130 alone, so it starts with the full
    // power. That case also lacks $32 and so says nothing of laser mode, while homing is always
    // stated. Sizes are whole millimetres here, unlike the router's two decimals.
    const std::pair<GrblSettings, std::string> cases[] = {
        {settingsOf({{130, "400"}, {131, "300"}, {30, "1000"}, {32, "1"}}),
         "Work area 400 \u00d7 300 mm, full power S1000, laser mode on, no homing"},
        {settingsOf({{32, "2"}, {22, "1"}}), "laser mode off ($32=0), homing on"},
        {settingsOf({{130, "400"}, {30, "255"}}), "full power S255, no homing"},
    };
    for (const auto& [settings, summary] : cases) EXPECT_EQ(R::laserSummary(settings), summary);
}

TEST(MachineEditorRules, OptionalFeedsAreShownAndStoredInTheJobsUnits) {
    // Feeds are kept in mm/min and shown per minute in the job's unit: 2540 / 25.4 = 100 in/min.
    // An unknown feed stays unknown and doesn't turn into 0.
    EXPECT_EQ(R::shownFeed(2540.0, Units::inches), 100.0);
    EXPECT_EQ(R::shownFeed(std::nullopt, Units::inches), std::nullopt);
    EXPECT_EQ(R::shownFeed(0.01, Units::inches), 0.0); // rounds to zero at one decimal
    // The way back: 50 in/min x 25.4 = 1270 mm/min is what gets stored.
    EXPECT_DOUBLE_EQ(*R::committedFeed(50.0, Units::inches), 1270.0);
    // Zero, a negative number and an empty field all mean that the feed isn't known, so no stored
    // feed can be zero or less and reach a later calculation as a real limit.
    EXPECT_EQ(R::committedFeed(0.0, Units::millimeters), std::nullopt);
    EXPECT_EQ(R::committedFeed(-3.0, Units::millimeters), std::nullopt);
    EXPECT_EQ(R::committedFeed(std::nullopt, Units::millimeters), std::nullopt);
}

TEST(MachineEditorRules, LaserSaveTidiesTheCopy) {
    LaserMachine m = LaserMachine::generic();
    // Every value here is out of range in its own way. Sizes rise to 10 and power to 1, while the
    // optional watts and acceleration become empty, because 0 there means unknown and not a small
    // value.
    m.width = 0;
    // NaN compares false with every number, so a plain clamp could let it through. It must end at
    // the lower bound, just as 0 does.
    m.height = std::nan("");
    m.maxPower = 0;
    m.ratedWatts = 0.0;
    m.acceleration = 0.0;
    m.focusDepth = 0;
    m.name = " \t ";
    LaserMachine saved = R::normalizedForSave(m);
    EXPECT_EQ(saved.width, 10);
    EXPECT_EQ(saved.height, 10);
    EXPECT_EQ(saved.maxPower, 1);
    EXPECT_EQ(saved.ratedWatts, std::nullopt);
    EXPECT_EQ(saved.acceleration, std::nullopt);
    EXPECT_EQ(saved.focusDepth, 0.2);
    // A name of nothing but spaces and tabs counts as empty and gets the default name.
    EXPECT_EQ(saved.name, "GRBL Laser");
    // The second round changes the same m, which still holds the untidy values above, to try the
    // other end of the focus range: 80 comes down to 50, as 0 went up to 0.2.
    m.focusDepth = 80;
    m.name = " Shop laser ";
    m.ratedWatts = 5.0;
    saved = R::normalizedForSave(m);
    EXPECT_EQ(saved.focusDepth, 50);
    // Trimming serves to decide whether the name is empty. A name with letters in it is stored
    // with its outer spaces as typed.
    EXPECT_EQ(saved.name, " Shop laser ");
    EXPECT_EQ(saved.ratedWatts, 5.0);
    m.focusDepth = std::nan("");
    EXPECT_EQ(R::normalizedForSave(m).focusDepth, 0.2);
}

// The router editor ---------------------------------------------------------------------------------

// What each controller choice shows, picked in the real sheet.
TEST(RouterMachineEditor, EachControllerChoiceShowsItsRows) {
    // One row of expectations for each controller choice. The flags are compared with equality, so
    // a row that shows up where it shouldn't fails just like one that is missing.
    struct Case {
        ControllerChoice choice;
        bool spindlePicker;
        bool fullSpeed;
        bool moduleSection;
        const char* connectionMark; // a text only that connection section shows
        const char* settingsText;   // with settings read
    };
    const char* marlinSettings = "Marlin lists its settings with M503 in the console. Enter the travel by hand.";
    const char* bbSettings = "The controller's settings are in its own web page. Enter the travel by hand.";
    // A null settingsText means that the sheet has neither the button nor a hint to enter the
    // travel by hand. Next Wave is that case even though settings were passed in. Buildbotics
    // keeps the spindle rows but has no module section, and its connection is marked by a user
    // name field.
    const Case cases[] = {
        {ControllerChoice::automatic, true, true, true, "115200 for almost every GRBL machine.", "Use Machine's Settings"},
        {ControllerChoice::grbl, true, true, true, "115200 for almost every GRBL machine.", "Use Machine's Settings"},
        {ControllerChoice::shapeoko, true, true, true, "115200 for almost every GRBL machine.", "Use Machine's Settings"},
        {ControllerChoice::grblHAL, true, true, true, "115200 for almost every GRBL machine.", "Use Machine's Settings"},
        {ControllerChoice::fluidNC, true, true, true, "115200 for almost every GRBL machine.", "Use Machine's Settings"},
        {ControllerChoice::nextWave, true, true, true, "115200 for almost every GRBL machine.", nullptr},
        {ControllerChoice::marlin, false, false, false, "USB cable", marlinSettings},
        {ControllerChoice::buildbotics, true, true, false, "User name", bbSettings},
    };
    EditorRig rig;
    const GrblSettings read = settingsOf({{130, "800"}, {131, "800"}, {132, "100"}, {30, "1000"}, {22, "1"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(controller::label(c.choice));
        // Each choice starts from a new sheet, because choices leave traces: after Marlin the
        // spindle stays manual, which would hide the full speed rows of the choices that follow.
        RouterMachine m = RouterMachine::generic();
        auto sheet = rig.router(m, read);
        pick(*sheet, "controller", QString::fromStdString(controller::label(c.choice)));
        EXPECT_EQ(sheet->machine().controllerChoice(), c.choice);
        const QStringList texts = sheet->shownTexts();
        // Looks for the picker itself and not for a label, since Marlin shows the spindle as fixed
        // text with no combo box at all.
        EXPECT_EQ(sheet->findChild<QComboBox*>("spindle") != nullptr, c.spindlePicker);
        EXPECT_EQ(has(texts, "Full speed S value"), c.fullSpeed);
        EXPECT_EQ(has(texts, "Spin-up wait"), c.fullSpeed);
        EXPECT_EQ(has(texts, "Fitted"), c.moduleSection);
        // The explanation and the module rows exclude each other, so exactly one of "Fitted" and
        // this text is on the sheet.
        EXPECT_EQ(has(texts, "Laser modules are for GRBL and Shark CNCs: their laser codes aren't Marlin's or the "
                             "Onefinity's, so this machine has none."),
                  !c.moduleSection);
        EXPECT_TRUE(has(texts, c.connectionMark));
        // The expected note comes from the rule function for the edited copy. This checks that the
        // sheet refreshes its note after the pick, without repeating the wording here.
        EXPECT_TRUE(has(texts, QString::fromStdString(R::routerControllerNote(sheet->machine()))));
        // The null must be caught before has(), which would turn it into an empty string and look
        // for that.
        if (c.settingsText) EXPECT_TRUE(has(texts, c.settingsText));
        else
            EXPECT_FALSE(has(texts, "Use Machine's Settings") || has(texts, "Connected machine") ||
                         texts.filter("Enter the travel by hand").size() > 0);
    }
}

TEST(RouterMachineEditor, MarlinSwitchesTheSpindleToManualAndKeepsTheModule) {
    EditorRig rig;
    RouterMachine m = RouterMachine::generic();
    m.laserModule = LaserModule::starting(GrblFlavor::grbl11);
    // A value unlike the module's usual one, so the check after two controller changes can tell a
    // kept module from one built anew.
    m.laserModule->maxPower = 777;
    auto sheet = rig.router(m);
    pick(*sheet, "controller", "Marlin (MPCNC, LowRider)");
    // Choosing Marlin changes the copy itself and not just the rows shown. That is why the spindle
    // is still manual after the later change to GRBL.
    EXPECT_EQ(sheet->machine().spindle, RouterMachine::Spindle::manual);
    QStringList texts = sheet->shownTexts();
    EXPECT_TRUE(has(texts, "Switched by hand (trim router)"));
    EXPECT_TRUE(has(texts, "On Marlin the router is switched by hand: M3 can fire a laser output on Marlin builds."));
    EXPECT_TRUE(has(texts, "Marlin lists its settings with M503 in the console. Enter the travel by hand."));
    EXPECT_EQ(comboItems(*sheet, "baudRate"), (QStringList{"57600", "115200", "230400", "250000"}));
    // Another choice afterwards leaves the spindle alone; the module was never touched.
    pick(*sheet, "controller", "GRBL 1.1");
    EXPECT_EQ(sheet->machine().spindle, RouterMachine::Spindle::manual);
    EXPECT_EQ(sheet->machine().laserModule->maxPower, 777);
    // Going back to GRBL returns the spindle picker, but the full speed row depends on a spindle
    // switched by the controller and stays away while the spindle is manual.
    texts = sheet->shownTexts();
    EXPECT_FALSE(has(texts, "Full speed S value"));
    EXPECT_TRUE(sheet->findChild<QComboBox*>("spindle"));
    // Nothing is stored until Save.
    EXPECT_FALSE(rig.savedRouter);
    // save() hands the edited copy to the rig's callback, the first moment at which savedRouter
    // can hold anything.
    sheet->save();
    ASSERT_TRUE(rig.savedRouter);
    EXPECT_EQ(rig.savedRouter->controllerModel, ControllerModel::grbl);
}

TEST(RouterMachineEditor, UseMachinesSettingsChangesOnlyTheCopy) {
    EditorRig rig;
    RouterMachine m = RouterMachine::generic();
    m.maxPlunge = 600;
    // One usable number of each kind: the slower of $110 and $111 becomes the rapid rate and the
    // top feed, min(5000, 4000) = 4000. $112 = 0 gives no plunge limit, so the 600 set above
    // survives, and $130 replaces the width.
    auto sheet = rig.router(m, settingsOf({{110, "5000"}, {111, "4000"}, {112, "0"}, {130, "810"}}));
    EXPECT_TRUE(has(sheet->shownTexts(), "Connected machine"));
    sheet->findChild<QPushButton*>("adoptSettings")->click();
    EXPECT_EQ(sheet->machine().rapidRate, 4000);
    EXPECT_EQ(sheet->machine().maxFeed, 4000.0);
    EXPECT_EQ(sheet->machine().maxPlunge, 600.0);
    EXPECT_EQ(sheet->machine().width, 810);
    // Adopting the settings edits the sheet's copy, so the caller has still received nothing.
    EXPECT_FALSE(rig.savedRouter);
    // No settings read: the note asks to connect.
    auto fresh = rig.router(RouterMachine::generic());
    EXPECT_TRUE(has(fresh->shownTexts(), "Connect to the machine to read its travel and spindle settings."));
}

TEST(RouterMachineEditor, OptionalFeedFieldsWorkInInches) {
    EditorRig rig;
    RouterMachine m = RouterMachine::generic();
    m.maxFeed = 2540;
    auto sheet = rig.router(m, {}, Units::inches);
    auto* feed = sheet->findChild<OptionalNumberField*>("maxFeed");
    ASSERT_TRUE(feed);
    // The field shows the stored 2540 mm/min in the sheet's units, 2540 / 25.4 = 100, with no
    // needless decimals.
    EXPECT_EQ(feed->text(), "100");
    feed->setText("50");
    // Setting the text alone isn't relied on to change the machine. commit() ends the edit and
    // stores 50 x 25.4 = 1270.
    feed->commit();
    EXPECT_DOUBLE_EQ(*sheet->machine().maxFeed, 1270);
    // Clearing the field must store no value rather than 0. The prompt "Unknown" then tells the
    // user what an empty field means.
    feed->setText("");
    feed->commit();
    EXPECT_EQ(sheet->machine().maxFeed, std::nullopt);
    EXPECT_EQ(feed->placeholderText(), "Unknown");
    EXPECT_TRUE(has(sheet->shownTexts(), "in/min"));
}

TEST(RouterMachineEditor, IdentityDeleteAndCancel) {
    EditorRig rig;
    // Built without rig.router(), which has no way to pass in the identity of a connected
    // controller. The callbacks record into the rig as usual.
    EditorInputs in = rig.inputs();
    ControllerIdentity identity;
    identity.firmware = ControllerFirmware::grblHAL;
    identity.version = "1.1f";
    in.identity = identity;
    RouterMachineEditor sheet(RouterMachine::generic(), in, [&](const RouterMachine& r) { rig.savedRouter = r; },
                              [&] { ++rig.deletes; });
    EXPECT_TRUE(has(sheet.shownTexts(), "Connected controller"));
    EXPECT_TRUE(has(sheet.shownTexts(), QString::fromStdString(identity.name())));
    // Cancelling must call neither callback, which is checked before the delete button is tried.
    sheet.reject();
    EXPECT_FALSE(rig.savedRouter);
    EXPECT_EQ(rig.deletes, 0);
    // The sheet lives on the stack, so its button still works after the cancel. Deleting reports
    // once and must not save the machine on the way.
    sheet.deleteButton()->click();
    EXPECT_EQ(rig.deletes, 1);
    EXPECT_FALSE(rig.savedRouter);
}

// The laser module section ---------------------------------------------------------------------------

TEST(LaserModuleSection, FittingStartsFromTheControllersModuleAndKeepsValuesWhenOff) {
    EditorRig rig;
    // Runs once for each family of laser codes, since the module that fitting creates depends on
    // the controller of the machine.
    for (const bool shark : {false, true}) {
        SCOPED_TRACE(shark ? "Next Wave" : "GRBL");
        RouterMachine m = shark ? RouterMachine::nextWaveShark() : RouterMachine::generic();
        // Removes a module the machine may come with, so both passes start with the box unticked
        // and a click always means fitting.
        m.laserModule.reset();
        auto sheet = rig.router(m);
        QStringList texts = sheet->shownTexts();
        EXPECT_TRUE(has(texts, "Fitted"));
        // With no module fitted the box is there but the rows that describe the module aren't.
        EXPECT_FALSE(has(texts, "Codes"));
        sheet->findChild<QCheckBox*>("moduleFitted")->click();
        ASSERT_TRUE(sheet->machine().laserModule);
        texts = sheet->shownTexts();
        // The combo is looked up after the click, since it isn't there before the module is
        // fitted. Its text shows that the codes follow the controller.
        EXPECT_EQ(sheet->findChild<QComboBox*>("moduleCodes")->currentText(),
                  shark ? "Next Wave laser (.tap)" : "GRBL laser (M3/M4 with S power)");
        EXPECT_EQ(has(texts, "Focus height"), !shark);
        EXPECT_EQ(has(texts, "Dynamic power (M4)"), !shark);
        if (!shark) {
            EXPECT_EQ(sheet->machine().laserModule->focusHeight, 20);
            // Dynamic power starts on. It is then switched off so that the trip through the Next
            // Wave codes carries a value that differs from the starting one; a module built anew
            // would come back ticked.
            EXPECT_TRUE(sheet->findChild<QCheckBox*>("moduleDynamicPower")->isChecked());
            // Codes to Next Wave hides the GRBL rows and keeps their values.
            sheet->findChild<QCheckBox*>("moduleDynamicPower")->click();
            pick(*sheet, "moduleCodes", "Next Wave laser (.tap)");
            EXPECT_FALSE(has(sheet->shownTexts(), "Focus height"));
            pick(*sheet, "moduleCodes", "GRBL laser (M3/M4 with S power)");
            EXPECT_FALSE(sheet->findChild<QCheckBox*>("moduleDynamicPower")->isChecked());
        }
        // A copy and not a reference: the machine's module may be gone while the box is off, and
        // the value is needed afterwards for the comparison.
        const LaserModule before = *sheet->machine().laserModule;
        sheet->findChild<QCheckBox*>("moduleFitted")->click();
        EXPECT_FALSE(has(sheet->shownTexts(), "Codes"));
        sheet->findChild<QCheckBox*>("moduleFitted")->click();
        // Compares the whole module, so unticking and ticking again must bring back every value,
        // including the dynamic power switched off above, and not start a new module.
        EXPECT_EQ(*sheet->machine().laserModule, before);
    }
}

// The connection sections ---------------------------------------------------------------------------

TEST(MachineConnectionSection, KindsKeepTheirValuesAndTheHelpCardGoesForGood) {
    EditorRig rig;
    RouterMachine m = RouterMachine::generic();
    auto sheet = rig.router(m);
    EXPECT_EQ(comboItems(*sheet, "connectionKind"),
              (QStringList{"Tavren Laser Server (Raspberry Pi)", "USB cable", "Wi-Fi"}));
    // The general USB list begins with 9600, which the Marlin list doesn't have.
    EXPECT_EQ(comboItems(*sheet, "baudRate"), (QStringList{"9600", "57600", "115200", "230400", "250000"}));
    pick(*sheet, "connectionKind", "Wi-Fi");
    ASSERT_TRUE(sheet->findChild<WifiHelpCard*>("wifiHelpCard"));
    // Fields are fetched again after each pick. A change of kind or mode may rebuild the rows, and
    // a pointer kept from before could then be dangling.
    auto* address = sheet->findChild<QLineEdit*>("address");
    ASSERT_TRUE(address);
    address->setText("10.0.0.7");
    // setText() sends textChanged() but not textEdited(), which Qt keeps for typing. The editor
    // hears about the address through this signal.
    Q_EMIT address->textEdited("10.0.0.7");
    pick(*sheet, "wifiMode", "The laser's own network");
    // The joiner can't scan: no "Choose…".
    EXPECT_FALSE(sheet->findChild<QPushButton*>("chooseNetwork"));
    auto* ssid = sheet->findChild<QLineEdit*>("ssid");
    // The name goes in through the signal alone, without setText(). When the field shows it again
    // later, the text must have come from the edited machine and not from the old widget.
    Q_EMIT ssid->textEdited("MKS_DLC32");
    auto* password = sheet->findChild<QLineEdit*>("password");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    // Leaves Wi-Fi and returns, which must keep what was entered for it.
    pick(*sheet, "connectionKind", "USB cable");
    pick(*sheet, "connectionKind", "Wi-Fi");
    EXPECT_EQ(sheet->findChild<QLineEdit*>("ssid")->text(), "MKS_DLC32");
    pick(*sheet, "wifiMode", "My Wi-Fi network");
    // The address belongs to the home network mode. It was entered before the mode was changed,
    // and must outlast both that change and the trip to USB.
    EXPECT_EQ(sheet->findChild<QLineEdit*>("address")->text(), "10.0.0.7");
    // Got it: gone here and from every later editor.
    sheet->findChild<WifiHelpCard*>("wifiHelpCard")->gotIt()->click();
    EXPECT_FALSE(sheet->findChild<WifiHelpCard*>("wifiHelpCard"));
    // The dismissal is stored under this key in the shared settings and not in the sheet, which is
    // how later editors learn of it.
    EXPECT_EQ(rig.defaults.boolean("wifi.helpSeen"), true);
    LaserMachine l = LaserMachine::generic();
    l.connection.kind = MachineConnection::Kind::wifi;
    // A different kind of editor, opened on Wi-Fi from the start and given the same rig and so the
    // same stored flag. The card stays away while a single short hint to join the network remains.
    auto laser = rig.laser(l);
    EXPECT_FALSE(laser->findChild<WifiHelpCard*>("wifiHelpCard"));
    EXPECT_TRUE(laser->shownTexts().filter("Join the laser to your Wi-Fi first").size() == 1);
}

TEST(MachineConnectionSection, ChooseAndFindFollowTheJoinerAndTheFinder) {
    EditorRig rig;
    // The rig's own joiner can't scan, and without scanning there is no "Choose…" button to click.
    // This one says it can.
    ScanJoiner scanning(rig.main, true);
    // The factories are shared by the whole program, so both are saved here and put back at the
    // end. The checks in this body are EXPECTs, which don't return early; an ASSERT would skip the
    // restoring and leave the fakes to later tests.
    auto savedChoice = NetworkChoiceSheet::factory();
    auto savedFinder = WifiJoinHelpCard::finderFactory();
    // Answers at once and gives back null in place of a window, so the chosen name is already in
    // the machine when click() returns.
    NetworkChoiceSheet::factory() = [](const NetworkChoiceSheet::Request& request, QWidget*) -> QWidget* {
        request.done(std::string("Mecpow-X3"));
        return nullptr;
    };
    std::optional<std::uint16_t> port;
    // Holds port by reference, so the same fake finder can answer first without a port and then
    // with one. The variable must live until the old factory is back.
    WifiJoinHelpCard::finderFactory() = [&port](WifiJoinHelpCard::Found found, QWidget*) -> QWidget* {
        found("laser.local", port);
        return nullptr;
    };
    LaserMachine l = LaserMachine::generic();
    // Starts on the laser's own network with an empty name, and with a port other than the 23
    // found later, so a changed port and a kept one can be told apart.
    l.connection = MachineConnection::laserNetwork("", "", 8080);
    EditorInputs in = rig.inputs();
    in.joiner = &scanning;
    LaserMachineEditor sheet(l, in, {}, {}, {});
    sheet.findChild<QPushButton*>("chooseNetwork")->click();
    EXPECT_EQ(sheet.machine().connection.ssid, "Mecpow-X3");
    pick(sheet, "wifiMode", "My Wi-Fi network");
    sheet.findChild<QPushButton*>("findOnWifi")->click(); // no port: only the address
    EXPECT_EQ(sheet.machine().connection.address, "laser.local");
    // A finder that reports no port must not reset the one already set: 8080 stays although the
    // address has changed.
    EXPECT_EQ(sheet.machine().connection.port, 8080);
    port = 23;
    sheet.findChild<QPushButton*>("findOnWifi")->click();
    // With a port in the answer both parts are taken over, and 23 replaces 8080.
    EXPECT_EQ(sheet.machine().connection.port, 23);
    NetworkChoiceSheet::factory() = savedChoice;
    WifiJoinHelpCard::finderFactory() = savedFinder;
}

TEST(NetworkControllerSection, AnEmptyControllerIsStoredAsNone) {
    EditorRig rig;
    RouterMachine m = RouterMachine::onefinityMachine();
    // Begins with no stored controller, so the first letter typed has to create one.
    m.networkController.reset();
    auto sheet = rig.router(m);
    // Types into a field by name, with the signal sent by hand because setText() doesn't send it.
    // The field is looked up each time in case an edit rebuilds the rows. The ASSERT leaves just
    // this lambda.
    auto type = [&](const char* name, const QString& text) {
        auto* field = sheet->findChild<QLineEdit*>(name);
        ASSERT_TRUE(field) << name;
        field->setText(text);
        Q_EMIT field->textEdited(text);
    };
    type("controllerAddress", "onefinity.local");
    ASSERT_TRUE(sheet->machine().networkController);
    // An address alone is enough to create the controller. The user is left empty and isn't filled
    // with a default name.
    EXPECT_EQ(sheet->machine().networkController->user, "");
    type("controllerAddress", "");
    // With the address cleared and no user, every part is empty again, so the machine stores no
    // controller rather than an empty one.
    EXPECT_FALSE(sheet->machine().networkController);
    // Now the user name is set first. Typing an address and clearing it again must leave the
    // controller in place, because one part still holds something.
    type("controllerUser", "admin");
    type("controllerAddress", "x");
    type("controllerAddress", "");
    ASSERT_TRUE(sheet->machine().networkController);
    EXPECT_EQ(sheet->machine().networkController->address, "");
    EXPECT_EQ(sheet->findChild<QLineEdit*>("controllerPassword")->echoMode(), QLineEdit::Password);
}

TEST(MarlinConnectionSection, AnUnlistedRateSelectsNothingAndStays) {
    EditorRig rig;
    RouterMachine m = RouterMachine::marlinMachine();
    // A rate the Marlin list doesn't offer. The general list has it, so a machine can arrive here
    // with it.
    m.baudRate = 9600;
    auto sheet = rig.router(m);
    auto* rate = sheet->findChild<QComboBox*>("baudRate");
    ASSERT_TRUE(rate);
    // An index of -1 means no selection. Showing the first entry instead would display 57600 for a
    // machine that is set to 9600.
    EXPECT_EQ(rate->currentIndex(), -1);
    sheet->save();
    // Opening and saving without touching the combo must not replace the rate with one from the
    // list.
    EXPECT_EQ(rig.savedRouter->baudRate, 9600);
}

TEST(UnavailableNotes, ShowTheReasonsOfTheFamilyInTheCallersOrder) {
    const std::vector<MachineFeature> features{MachineFeature::home, MachineFeature::probe};
    // The GRBL family can do both features, so there is nothing to explain.
    EXPECT_TRUE(UnavailableNotes::reasons(MachineCapabilities::grbl(), features).empty());
    // Two missing features give two reasons, in the order in which the caller listed the features:
    // homing first, then probing.
    EXPECT_EQ(UnavailableNotes::reasons(MachineCapabilities::marlin(), features),
              (std::vector<std::string>{
                  "Marlin homes with G28 only where the machine has endstops. If yours does, type G28 in the console.",
                  "Marlin builds often leave probing (G38.2) out, so touch the bit off by hand and zero Z."}));
    // A feature the family has adds no entry, not even an empty one. Homing is available here, so
    // the list holds the probing reason alone.
    EXPECT_EQ(UnavailableNotes::reasons(MachineCapabilities::buildbotics(), features),
              (std::vector<std::string>{"Probe with the controller's own tool-change routine or its web page."}));
    UnavailableNotes none(MachineCapabilities::grbl(), features);
    EXPECT_TRUE(none.isHidden());
    UnavailableNotes marlin(MachineCapabilities::marlin(), features);
    EXPECT_EQ(marlin.objectName(), "unavailableNotes");
    // One shown text for each reason, so the widget adds no heading or other label of its own.
    EXPECT_EQ(EditorForm::shownTexts(&marlin).size(), 2);
}

// The laser editor ----------------------------------------------------------------------------------

TEST(LaserMachineEditor, EachControllerChoiceShowsItsRows) {
    struct Case {
        ControllerChoice choice;
        const char* powerMode; // fixed row value, or null for the picker
        const char* connectionMark;
        const char* settingsText; // with settings read
    };
    // For two of the controllers the power mode is fixed and shown as text; the rest offer the
    // picker. Next Wave has a note about its settings here, unlike in the router editor, where
    // that section is missing altogether.
    const Case cases[] = {
        {ControllerChoice::automatic, nullptr, "115200 for almost every GRBL laser.", "Use Laser's Settings"},
        {ControllerChoice::grbl, nullptr, "115200 for almost every GRBL laser.", "Use Laser's Settings"},
        {ControllerChoice::grblHAL, nullptr, "115200 for almost every GRBL laser.", "Use Laser's Settings"},
        {ControllerChoice::fluidNC, nullptr, "115200 for almost every GRBL laser.", "Use Laser's Settings"},
        {ControllerChoice::nextWave, "Constant (M3)", "115200 for almost every GRBL laser.",
         "The Shark's controller doesn't report its settings, so enter the work area by hand."},
        {ControllerChoice::marlin, "Inline (M3 I)", "USB cable",
         "Marlin lists its settings with M503 in the console. Enter the work area by hand."},
    };
    EditorRig rig;
    for (const Case& c : cases) {
        SCOPED_TRACE(controller::label(c.choice));
        // A new sheet for each choice, so no row depends on the choice before it. Settings are
        // passed in every time, and whether they can be adopted is then up to the controller.
        auto sheet = rig.laser(LaserMachine::generic(), settingsOf({{130, "400"}, {131, "300"}}));
        EXPECT_EQ(comboItems(*sheet, "controller").size(), 6);
        pick(*sheet, "controller", QString::fromStdString(controller::label(c.choice)));
        const QStringList texts = sheet->shownTexts();
        // The picker must be absent, not just disabled, where the mode is fixed.
        EXPECT_EQ(sheet->findChild<QComboBox*>("powerMode") != nullptr, c.powerMode == nullptr);
        if (c.powerMode) {
            EXPECT_TRUE(has(texts, c.powerMode));
        }
        EXPECT_TRUE(has(texts, c.connectionMark));
        EXPECT_TRUE(has(texts, c.settingsText));
        // The heading belongs to the button and must not stand above a note to enter values by
        // hand. Building a std::string makes this compare the characters; two plain pointers would
        // compare addresses.
        EXPECT_EQ(has(texts, "Connected laser"), c.settingsText == std::string("Use Laser's Settings"));
        EXPECT_TRUE(has(texts, QString::fromStdString(R::laserControllerNote(sheet->machine()))));
    }
    // The automatic laser without settings asks to connect.
    auto plain = rig.laser(LaserMachine::generic());
    EXPECT_TRUE(has(plain->shownTexts(), "Connect to the laser to read its work area and full power setting."));
    // The automatic choice joins two sentences: the general GRBL note, taken from its constant,
    // and the one on identifying the firmware. The joined text must be a single label, since has()
    // matches whole texts.
    EXPECT_TRUE(has(plain->shownTexts(), QString(LaserMachineText::grblController) +
                                             " Tavren asks the controller which firmware it runs (GRBL, grblHAL or "
                                             "FluidNC) and only moves the machine once it knows."));
}

TEST(LaserMachineEditor, SaveTidiesTheCopyAndPresetsAndAdoptionEditIt) {
    EditorRig rig;
    LaserMachine m = LaserMachine::generic();
    m.width = 0;
    m.focusDepth = 0;
    m.maxPower = 0;
    m.name = "";
    m.rapidRate = 3000;
    // Each value tests a limit of adopting: $110 comes without $111, $130 is zero and $30 isn't a
    // whole number.
    auto sheet = rig.laser(m, settingsOf({{110, "9000"}, {130, "0"}, {30, "999.5"}}));
    // The preset's object name ends in its depth. Clicking it replaces the invalid 0 with 5, which
    // saving then has no reason to change.
    sheet->findChild<QPushButton*>("focusPreset.5")->click();
    EXPECT_EQ(sheet->machine().focusDepth, 5);
    sheet->findChild<QPushButton*>("adoptSettings")->click();
    EXPECT_EQ(sheet->machine().width, 0);       // $130 = 0 keeps it
    EXPECT_EQ(sheet->machine().rapidRate, 3000); // only $110 present
    // 999.5 is rounded to the nearest whole power, 1000, and not cut off to 999.
    EXPECT_EQ(sheet->machine().maxPower, 1000);
    EXPECT_FALSE(rig.savedLaser);
    // Tidying happens on the way out. The width was still 0 in the sheet just before, and the
    // saved copy has 10, the smallest size allowed.
    sheet->saveButton()->click();
    ASSERT_TRUE(rig.savedLaser);
    EXPECT_EQ(rig.savedLaser->width, 10);
    EXPECT_EQ(rig.savedLaser->name, "GRBL Laser");
    EXPECT_EQ(rig.savedLaser->focusDepth, 5);
}

TEST(LaserMachineEditor, MaterialSettingsShowOnlyWithABuilder) {
    EditorRig rig;
    auto without = rig.laser(LaserMachine::generic());
    EXPECT_FALSE(has(without->shownTexts(), "Material settings"));
    int built = 0;
    // The dialog belongs to the parent handed to the builder. A QPointer turns null if the dialog
    // is deleted, where a plain pointer would be left dangling.
    QPointer<QDialog> opened;
    auto with = rig.laser(LaserMachine::generic(), {}, [&](QWidget* parent) {
        ++built;
        opened = new QDialog(parent);
        // open() returns at once, unlike exec(), so the click below comes back while the dialog is
        // still up and the test can look at the editor in that state.
        opened->open();
        return opened.data();
    });
    EXPECT_TRUE(has(with->shownTexts(), "Material settings"));
    with->findChild<QPushButton*>("materialSettings")->click();
    EXPECT_EQ(built, 1);
    // The editor counts as editing materials for as long as the dialog that the builder returned
    // is open. Closing it must be noticed without any further call.
    EXPECT_TRUE(with->editingMaterials());
    opened->reject();
    EXPECT_FALSE(with->editingMaterials());
}

TEST(LaserMachineEditor, APresetNameBringsItsConnectionNoteAsItIsTyped) {
    EditorRig rig;
    auto sheet = rig.laser(LaserMachine::generic());
    // Found by type alone, so this relies on the name being the first WrappingField in the sheet.
    // Another one placed before it would be picked instead.
    auto* name = sheet->findChild<WrappingField*>();
    ASSERT_TRUE(name);
    const auto note = LaserPreset::noteForMachineNamed("Mecpow X3");
    // Makes sure this preset has a note at all. Without one there would be nothing to look for on
    // the sheet.
    ASSERT_TRUE(note);
    // No save and no end of editing follows: the note must come with the change of text alone, and
    // go again as soon as the name no longer matches a preset.
    name->setPlainText("Mecpow X3");
    EXPECT_TRUE(has(sheet->shownTexts(), QString::fromStdString(*note)));
    name->setPlainText("Bench laser");
    EXPECT_FALSE(has(sheet->shownTexts(), QString::fromStdString(*note)));
}


// The prompt of an empty number field reads whole while the field has the
// focus: the text cursor beside it must not cover its last letter. The oracle is
// the same field drawn without the focus, where no cursor is drawn.
TEST(MachineEditors, AnEmptyNumberFieldsPromptReadsWholeWithTheFocus) {
    EditorRig rig;
    QApplication::setCursorFlashTime(0); // the cursor always drawn, never mid-blink
    struct Editor {
        const char* name;
        std::function<std::unique_ptr<QWidget>()> make;
    };
    // The sheets are built when the loop calls make(), so each exists for its own pass only.
    // Inches are tried as well because the unit can change what stands beside a field.
    const std::vector<Editor> editors = {
        {"router, mm", [&] { return std::unique_ptr<QWidget>(rig.router(RouterMachine::generic())); }},
        {"router, inches",
         [&] { return std::unique_ptr<QWidget>(rig.router(RouterMachine::generic(), {}, Units::inches)); }},
        {"laser", [&] { return std::unique_ptr<QWidget>(rig.laser(LaserMachine::generic())); }},
    };
    for (const Editor& e : editors) {
        auto sheet = e.make();
        sheet->show();
        // Qt gives the keyboard focus to widgets of the active window, so without this the
        // setFocus() calls below could have no effect.
        QApplication::setActiveWindow(sheet.get());
        const auto fields = sheet->findChildren<OptionalNumberField*>();
        // An empty list would let the loop pass without having tested anything.
        ASSERT_FALSE(fields.empty()) << e.name;
        for (OptionalNumberField* f : fields) {
            SCOPED_TRACE(std::string(e.name) + ": " + f->objectName().toStdString());
            // The prompt is drawn only while the field is empty, so any value the machine brought
            // has to go first.
            f->setText({});
            sheet->setFocus();
            QApplication::processEvents();
            // If the field still had the focus, both pictures would contain the cursor and agree
            // even where it covers a letter.
            ASSERT_FALSE(f->hasFocus());
            const QImage idle = f->grab().toImage();
            f->setFocus();
            QApplication::processEvents();
            ASSERT_TRUE(f->hasFocus());
            const QImage focused = f->grab().toImage();
            // The loop below reads both images at the same coordinates, which must lie inside each
            // of them.
            ASSERT_EQ(idle.size(), focused.size());
            // Inside the frame, whose rim the focus recolours, every pixel of the
            // prompt's ink stays as it was.
            const QRgb paper = idle.pixel(idle.width() / 2, 4);
            // The paper colour is taken from one point in the middle of the width, four pixels
            // down, where the field is expected to be blank above the text.
            int ink = 0, covered = 0;
            for (int x = 4; x < idle.width() - 4; ++x)
                for (int y = 4; y < idle.height() - 4; ++y) {
                    // Blank pixels are passed over, so the cursor may be drawn on bare paper. What
                    // counts is a change to a pixel that was already part of the prompt, soft
                    // letter edges included.
                    if (idle.pixel(x, y) == paper) continue;
                    ++ink;
                    if (focused.pixel(x, y) != idle.pixel(x, y)) ++covered;
                }
            // Guards the next check: a field with no prompt drawn has no ink to cover and would
            // pass with 0.
            EXPECT_GT(ink, 20) << "the prompt is drawn";
            EXPECT_EQ(covered, 0) << "of " << ink << " pixels of the prompt's ink";
        }
    }
    // The flash time belongs to the whole application, so the cursor is set blinking again for
    // whatever runs next.
    QApplication::setCursorFlashTime(1000);
}

} // namespace
} // namespace editortest
} // namespace quarn
