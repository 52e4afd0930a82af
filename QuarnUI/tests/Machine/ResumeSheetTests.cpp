// The resume-from sheet in a real dialog over a stopped job.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "QuarnUI/machine/resume/ResumeFromSheet.h"
#include "QuarnUI/tests/Machine/MachineFixture.h"
#include "QuarnUI/toolpaths/AdviceCard.h"

namespace quarn {
namespace {

using machinetest::MachineHost;
using Choice = ResumeSheetModel::Choice;

struct SheetHost : MachineHost {
    SheetHost(std::vector<std::pair<std::string, StreamProgram>> programs) {
        connectIdentified();
        settle();
        ResumeSheetModel::Request request{Uuid::random(), {}, programs.front().first};
        for (const auto& [id, program] : programs)
            request.sources.push_back({id, id, id + ".nc", {}, [program = program] {
                                           return std::optional(ResumeSheetModel::Program{program, 5.0, 300.0});
                                       }});
        sheet = new ResumeFromSheet(
            *object, request, Units::millimeters,
            [](std::optional<double> safeZ, std::optional<double> plunge) {
                ResumeMachine m;
                m.safeZ = safeZ;
                m.plungeRate = plunge;
                return m;
            },
            [this](const ResumePlan& plan, const StreamProgram&, const ResumeSheetModel::Source&) {
                events.push_back(std::string(sheet->isVisible() ? "start while shown" : "start after closing") +
                                 " at " + std::to_string(plan.line));
            },
            rig.main, work, window.get());
        window->show();
        sheet->show();
        run();
    }
    void run() {
        for (int k = 0; k < 4; ++k) {
            work.runPending();
            rig.main.runPending();
            testing::settle();
        }
    }
    ManualTaskQueue work{"com.quarn.resume-sheet"};
    ResumeFromSheet* sheet;
    std::vector<std::string> events;
};

StreamProgram passes(int toolpaths, int passCount) {
    std::vector<std::string> lines;
    std::vector<ResumeMark> marks;
    for (int t = 0; t < toolpaths; ++t) {
        marks.push_back({ResumeMark::Kind::toolpath, static_cast<int>(lines.size()), "Pocket " + std::to_string(t + 1),
                         std::nullopt, std::nullopt});
        for (int p = 0; p < passCount; ++p) {
            lines.push_back("G0 Z5");
            lines.push_back("G0 X0 Y0");
            lines.push_back("G1 Z-" + std::to_string(p + 1) + " F300");
            lines.push_back("G1 X10 F600");
            lines.push_back("G1 Y10");
        }
    }
    return StreamProgram(lines, marks, std::nullopt);
}

TEST(ResumeFromSheet, ListsPassesUpToTheLimitAndPicksAtOnce) {
    SheetHost host({{"hundred", passes(1, 100)}, {"more", passes(1, 101)}});
    auto* rows = host.sheet->boundaryRows();
    EXPECT_EQ(rows->rowCount(), 101);
    EXPECT_TRUE(host.sheet->boundaryList()->isVisible());
    EXPECT_EQ(host.sheet->filePicker()->count(), 2);
    EXPECT_EQ(host.sheet->filePicker()->itemText(0), QString("hundred"));
    // A pick builds its plan without waiting.
    host.sheet->boundaryList()->clicked(rows->index(5));
    host.run();
    ASSERT_TRUE(host.sheet->model().plan());
    EXPECT_EQ(host.sheet->model().plan()->line, *rows->row(5).line);
    EXPECT_TRUE(host.sheet->startButton()->isEnabled());
    EXPECT_TRUE(host.sheet->preamble()->isVisible());
    testing::saveScreenshot(*host.sheet, "resume-sheet");

    host.sheet->filePicker()->setCurrentIndex(1);
    host.sheet->filePicker()->activated(1);
    host.run();
    EXPECT_EQ(rows->rowCount(), 2);
    EXPECT_EQ(rows->row(1).text, QString("Too many passes to list; use a line number."));
}

TEST(ResumeFromSheet, AnInvalidLineShowsTheRangeAndStartIsClosedFirst) {
    SheetHost host({{"job", passes(1, 3)}});
    host.sheet->choiceButton(Choice::line)->click();
    host.run();
    auto* field = host.sheet->lineField();
    ASSERT_TRUE(field->isVisible());
    EXPECT_EQ(field->objectName(), QString("resumeLine"));
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, "99");
    host.run();
    EXPECT_TRUE(host.sheet->lineMessage()->isVisible());
    EXPECT_EQ(host.sheet->lineMessage()->text(), QString("Pick a line from 1 to 15."));
    EXPECT_FALSE(host.sheet->startButton()->isEnabled());
    EXPECT_TRUE(host.sheet->planSpinner()->isVisible());
    field->selectAll();
    QTest::keyClicks(field, "3");
    host.run();
    EXPECT_FALSE(host.sheet->startButton()->isEnabled()); // the typing pause
    host.rig.main.advance(0.3);
    host.run();
    EXPECT_EQ(host.sheet->preview()->text().count(QChar('\n')), 4);
    ASSERT_TRUE(host.sheet->startButton()->isEnabled());
    QTest::mouseClick(host.sheet->startButton(), Qt::LeftButton);
    EXPECT_EQ(host.events, std::vector<std::string>{"start after closing at 2"});
}

TEST(ResumeFromSheet, ParameterProgramsGetTheCheckCard) {
    std::vector<std::string> lines{"#1=5", "G0 Z[#1]", "G1 X10 F600", "G1 Y10", "G1 X0"};
    SheetHost host({{"job", StreamProgram(lines, {}, std::nullopt)}});
    host.sheet->choiceButton(Choice::line)->click();
    host.sheet->lineField()->setText("4");
    host.sheet->lineField()->textEdited("4");
    host.rig.main.advance(0.3);
    host.run();
    ASSERT_TRUE(host.sheet->model().planIsCurrent());
    ASSERT_TRUE(host.sheet->checkCard());
    EXPECT_EQ(host.sheet->checkCard()->headlineLabel()->text(), QString("Check the start-up moves"));
}

TEST(ResumeFromSheet, PreviewShowsUpToFiveLinesAround) {
    const std::vector<std::string> lines{"a", "b", "c", "d", "e", "f", "g"};
    EXPECT_EQ(ResumeFromSheet::previewText(lines, 0).count(QChar('\n')), 2);
    EXPECT_EQ(ResumeFromSheet::previewText(lines, 6).count(QChar('\n')), 2);
    EXPECT_EQ(ResumeFromSheet::previewText(lines, 2).count(QChar('\n')), 4);
    EXPECT_TRUE(ResumeFromSheet::previewText(lines, 2).startsWith("  1  a"));
    EXPECT_TRUE(ResumeFromSheet::previewText({}, 0).isEmpty());
}

} // namespace
} // namespace quarn
