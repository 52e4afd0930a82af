// The machine console, its macro buttons and editor, and the controller line.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "QuarnUI/look/OutsideText.h"
#include "QuarnUI/machine/widgets/MachineConsole.h"
#include "QuarnUI/tests/Machine/MachineFixture.h"

namespace quarn {
namespace {

using machinetest::MachineHost;
using Strings = std::vector<std::string>;

// A window that, like the machine windows, takes Return as its Connect when no field has it.
class ReturnWindow : public QWidget {
public:
    int returns = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return) ++returns;
        QWidget::keyPressEvent(event);
    }
};

struct ConsoleHost : MachineHost {
    explicit ConsoleHost(std::vector<Macro> macros = {}) {
        window = std::make_unique<ReturnWindow>();
        window->resize(560, 420);
        layout = new QVBoxLayout(window.get());
        console = new MachineConsole(*object, true, std::move(macros), ControllerFamily::grbl,
                                     [this](const std::vector<Macro>& all) { saved.push_back(all); });
        layout->addWidget(console);
        showActive();
    }
    int windowReturns() const { return static_cast<ReturnWindow*>(window.get())->returns; }
    void statusPoll(const std::string& text) {
        rig.local->console({text, ConsoleEntry::Kind::received, true});
        settle();
    }
    MachineConsole* console;
    std::vector<std::vector<Macro>> saved;
};

Strings names(const std::vector<Macro>& macros) {
    Strings out;
    for (const auto& m : macros) out.push_back(m.name);
    return out;
}

TEST(MachineConsole, MacroButtonsShowTheDefaultsAndEditingStoresAllFour) {
    ConsoleHost host;
    host.connectIdentified();
    host.settle();
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(host.console->macroButton(k)->text().toStdString(), Macro::defaults(ControllerFamily::grbl)[k].name);
        EXPECT_TRUE(host.console->macroButton(k)->isEnabled());
    }
    EXPECT_EQ(host.console->macroButton(0)->toolTip(), QString("$H \u2014 right-click or long-press to edit"));
    MacroEditor* editor = host.console->editMacro(1);
    editor->nameField()->setText("  Park ");
    editor->linesField()->setPlainText("G0 Z5\n  G0 X0 Y0");
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    ASSERT_EQ(host.saved.size(), 1u);
    EXPECT_EQ(names(host.saved[0]), (Strings{"Home", "Park", "Status", "Settings"}));
    EXPECT_EQ(host.saved[0][1].lines, (Strings{"G0 Z5", "G0 X0 Y0"}));
    EXPECT_EQ(host.console->macroButton(1)->toolTip(),
              QString("G0 Z5  G0 X0 Y0 \u2014 right-click or long-press to edit"));
    host.console->resetMacro(1);
    EXPECT_EQ(names(host.saved[1]), (Strings{"Home", "Unlock", "Status", "Settings"}));
}

TEST(MachineConsole, AnUnnamedSlotIsNumberedAndButtonsWaitForAConnectionAndARunningMacro) {
    ConsoleHost host({{"Home", {"$H"}}, {"Unlock", {"$X"}}, {"", {"G0 X0"}}});
    EXPECT_EQ(host.console->macroButton(2)->text(), QString("Macro 3"));
    EXPECT_EQ(host.console->macroButton(3)->text(), QString("Settings"));
    EXPECT_FALSE(host.console->macroButton(0)->isEnabled());
    host.connectIdentified();
    host.controller().run({"Slow", {"$H"}});
    host.settle();
    ASSERT_TRUE(host.controller().fields().macroRunning);
    for (int k = 0; k < 4; ++k) EXPECT_FALSE(host.console->macroButton(k)->isEnabled());
    EXPECT_TRUE(host.console->runningLabel()->isVisible());
    EXPECT_EQ(host.console->runningLabel()->text(), QString("Slow"));
}

TEST(MachineConsole, ReturnSendsFromTheFieldWithoutReachingTheWindow) {
    ConsoleHost host;
    QLineEdit* field = host.console->commandField();
    field->setFocus();
    QTest::keyClicks(field, "G0 X10");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(field->text(), QString("G0 X10")); // not connected: kept
    EXPECT_EQ(host.windowReturns(), 0);
    host.connectIdentified();
    host.settle();
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(field->text(), QString());
    EXPECT_EQ(host.rig.local->calls.back(), "send G0X10");
    const auto sent = host.rig.local->calls.size();
    QTest::keyClick(field, Qt::Key_Return); // empty
    EXPECT_EQ(host.rig.local->calls.size(), sent);
    EXPECT_EQ(host.controller().fields().history.entries(), Strings{"G0 X10"});
    EXPECT_EQ(host.windowReturns(), 0);
    // With the focus off the field, Return is the window's.
    host.console->clearButton()->setFocus();
    QTest::keyClick(host.console->clearButton(), Qt::Key_Return);
    EXPECT_EQ(host.windowReturns(), 1);
}

TEST(MachineConsole, ArrowsRecallHistoryAndNeverMoveTheCaret) {
    ConsoleHost host;
    QLineEdit* field = host.console->commandField();
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_EQ(field->text(), QString());
    host.connectIdentified();
    host.settle();
    for (const char* line : {"$$", "G0 X1"}) {
        field->setText(line);
        host.console->send();
    }
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_EQ(field->text(), QString("G0 X1"));
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_EQ(field->text(), QString("$$"));
    QTest::keyClick(field, Qt::Key_Down);
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(field->text(), QString());
}

TEST(MachineConsole, CopyAndClearCountHiddenPolls) {
    ConsoleHost host;
    host.connectIdentified();
    // Polls are kept only while shown; hiding them again leaves them in the log.
    host.console->statusPolls()->setChecked(true);
    host.statusPoll("<Idle|MPos:0,0,0>");
    EXPECT_EQ(host.console->lines()->rowCount(), 1);
    QTest::mouseClick(host.console->copyButton(), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), QString("<Idle|MPos:0,0,0>"));
    host.console->statusPolls()->setChecked(false);
    host.settle();
    EXPECT_EQ(host.console->lines()->rowCount(), 0);
    EXPECT_TRUE(host.console->clearButton()->isEnabled());
    EXPECT_TRUE(host.console->copyButton()->isEnabled());
    QApplication::clipboard()->setText("old");
    QTest::mouseClick(host.console->copyButton(), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), QString());
    QTest::mouseClick(host.console->clearButton(), Qt::LeftButton);
    host.settle();
    EXPECT_TRUE(host.controller().fields().console.lines().empty());
    EXPECT_FALSE(host.console->clearButton()->isEnabled());
    EXPECT_FALSE(host.console->copyButton()->isEnabled());
    // Ids go on after a clear.
    host.rig.local->console({"ok", ConsoleEntry::Kind::received, false});
    host.settle();
    EXPECT_EQ(host.controller().fields().console.lines().front().id, 1);
    EXPECT_EQ(host.console->lines()->rowCount(), 1);
}

TEST(MachineConsole, TheLogAppendsAndTrimsRowsWithoutRebuilding) {
    ConsoleHost host;
    host.connectIdentified();
    host.settle();
    const int resets = host.console->lines()->resets();
    for (std::size_t k = 0; k < ConsoleLog::limit + 10; ++k)
        host.rig.local->console({"ok " + std::to_string(k), ConsoleEntry::Kind::received, false});
    host.settle();
    EXPECT_EQ(host.console->lines()->rowCount(), static_cast<int>(ConsoleLog::limit));
    EXPECT_EQ(host.console->lines()->resets(), resets);
    const auto last = host.console->lines()->index(host.console->lines()->rowCount() - 1);
    EXPECT_EQ(last.data().toString().toStdString(), "ok " + std::to_string(ConsoleLog::limit + 9));
}

TEST(MachineConsole, RepliesAreInTheTextColourAndOnlySentAndErrorLinesAreTinted) {
    ConsoleHost host;
    host.connectIdentified();
    host.settle();
    const int before = host.console->lines()->rowCount();
    host.rig.local->console({"ok", ConsoleEntry::Kind::received, false});
    host.rig.local->console({"G0 X1", ConsoleEntry::Kind::sent, false});
    host.rig.local->console({"error:20", ConsoleEntry::Kind::error, false});
    host.settle();
    const QPalette palette = host.console->logView()->palette();
    const auto drawn = [&](int row) {
        const QVariant v = host.console->lines()->index(before + row).data(Qt::ForegroundRole);
        return v.isValid() ? v.value<QColor>() : palette.color(QPalette::Text);
    };
    EXPECT_EQ(drawn(0), palette.color(QPalette::Text));
    EXPECT_EQ(drawn(0).alpha(), 255);
    EXPECT_EQ(drawn(1), QColor("#1f6fd1"));
    EXPECT_EQ(drawn(2), QColor("#d12c2c"));
}

// A controller, or a job's comment, may send one character of a thousand
// marks or a line of joined emoji: the row shows it bounded, and neither the
// log nor the controller's line grows past the window.
TEST(MachineConsole, AControllersWordsReachTheRowsBounded) {
    std::string marks = "[MSG:a";
    for (int i = 0; i < 128 * 1024; ++i) marks += "\xCC\x81";
    std::string joined = "[VER:";
    for (int i = 0; i < 100'000; ++i) joined += "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9";
    std::string overrides;
    for (int i = 0; i < 10'000; ++i) overrides += "\xE2\x80\xAE";
    for (const std::string& hostile : {marks + "]", joined + "]", overrides + "ok"}) {
        ConsoleHost host;
        host.connectIdentified();
        host.settle();
        host.rig.local->console({hostile, ConsoleEntry::Kind::received, false});
        host.settle();
        const auto last = host.console->lines()->index(host.console->lines()->rowCount() - 1);
        const QString shown = last.data().toString();
        EXPECT_LE(shown.size(), OutsideText::mostLineCharacters * 63 + 1);
        EXPECT_LE(shown.count(QChar(0xFFFD)), 1);
        EXPECT_LT(shown.count(QChar(0x0301)), 31);
        EXPECT_LE(host.console->logView()->sizeHint().width(), 1280);
        EXPECT_LE(host.window->sizeHint().width(), 1280);
    }
}

TEST(MachineConsole, OpensAtLaunchByTheEnvironment) {
    struct Case {
        std::optional<QString> console, fake;
        bool open;
    };
    const std::vector<Case> cases{{QString("open"), std::nullopt, true},
                                  {QString("yes"), std::nullopt, false},
                                  {std::nullopt, QString(""), true},
                                  {QString("closed"), QString("1"), true},
                                  {std::nullopt, std::nullopt, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(MachineConsole::openAtLaunch([&](const char* name) {
                      return std::string(name) == "QUARN_CONSOLE" ? c.console : c.fake;
                  }),
                  c.open);
    }
}

TEST(MacroEditor, LinesAreSplitAtEveryBreakAndTrimmedOfBlanks) {
    EXPECT_EQ(MacroEditor::lines(QString::fromUtf16(u"a\r\n\n  G0 X0  \u2029$H")), (Strings{"a", "G0 X0", "$H"}));
    EXPECT_EQ(MacroEditor::lines(QString::fromUtf16(u"G1\rG2\u0085G3\u2028\tG4\u00a0\u000bG5\u000c")),
              (Strings{"G1", "G2", "G3", "G4", "G5"}));
    EXPECT_EQ(MacroEditor::lines(QString()), Strings{});
    std::optional<Macro> saved;
    MacroEditor editor({"Home", {"$H"}}, [&](const Macro& m) { saved = m; });
    EXPECT_TRUE(editor.saveButton()->isEnabled());
    editor.nameField()->setText(QString::fromUtf16(u" \t\u2003"));
    EXPECT_FALSE(editor.saveButton()->isEnabled());
    editor.nameField()->setText("Go");
    editor.linesField()->setPlainText("");
    QTest::mouseClick(editor.saveButton(), Qt::LeftButton);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->name, "Go");
    EXPECT_TRUE(saved->lines.empty());
}

TEST(ControllerLine, NamesTheControllerOrWhyNot) {
    MachineHost host;
    ControllerLine line(*host.object);
    EXPECT_EQ(line.value(), QString("Identifying\u2026"));
    host.rig.deliver({GrblEvent::Connected{}});
    host.rig.deliver({GrblEvent::Unidentified{ControllerNotice("laser", std::nullopt, std::nullopt)}});
    host.settle();
    EXPECT_EQ(line.value(), QString("Not identified"));
    ControllerIdentity identity;
    identity.version = "1.1h";
    host.rig.deliver({GrblEvent::Identified{identity}});
    host.settle();
    EXPECT_EQ(line.value().toStdString(), identity.name());
    EXPECT_EQ(line.objectName(), QString("controllerLine"));
}

// A controller found in a hold can't be identified until it is resumed or
// stopped: the line says so, and follows its reports.
TEST(ControllerLine, NamesAHoldThatKeepsItFromBeingIdentified) {
    MachineHost host;
    ControllerLine line(*host.object);
    host.rig.deliver({GrblEvent::Connected{}});
    GrblStatus status;
    status.state = "Hold:0";
    host.rig.deliver({GrblEvent::Status{status}});
    host.settle();
    EXPECT_EQ(line.value(),
              QString("In a hold from before Tavren connected: Resume or Stop it, then Tavren can identify it."));
    status.state = "Idle";
    host.rig.deliver({GrblEvent::Status{status}});
    host.settle();
    EXPECT_EQ(line.value(), QString("Identifying\u2026"));
}

} // namespace
} // namespace quarn
