// Main-thread cost of the machine widgets: the console at 2,000 lines a
// second, the resume scan and plan on a million-line program, and the
// boundary list of the resume sheet with 10,000 rows. Goal: no main-thread
// stall over 16 ms.
#include <benchmark/benchmark.h>

#include <chrono>

#include <QApplication>
#include <QListView>

#include "QuarnCore/tests/MachineControl/ControllerTestSupport.h"
#include "QuarnUI/machine/resume/ResumeFromSheet.h"
#include "QuarnUI/machine/widgets/MachineConsole.h"
#include "QuarnUI/model/MachineControllerObject.h"

namespace {

using namespace quarn;
using Clock = std::chrono::steady_clock;

// Makes the one QApplication on the first call and returns it afterwards; a benchmark that builds
// widgets must call this first. The platform is set before construction because Qt reads it there.
// argc and argv are static because QApplication keeps referring to them for its whole life.
QApplication& app() {
    static int argc = 1;
    static char name[] = "MachineWidgetsBench";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication a(argc, argv);
    return a;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// One second of console traffic at 2,000 lines/s, delivered in 60 frames.
void BM_ConsoleAppend(benchmark::State& state) {
    app();
    // Locals are destroyed in reverse order, so the console goes before the controller object, and
    // that before the rig it was built on.
    controllertest::ControllerRig rig;
    controllertest::connectIdentified(rig);
    MachineControllerObject object(rig.controller);
    MachineConsole console(object, true, {}, ControllerFamily::grbl, {});
    console.resize(600, 400);
    console.show();
    // A first screenful, so fonts and the view's layout are warm.
    for (int k = 0; k < 40; ++k) rig.local->console({"ok", ConsoleEntry::Kind::received, false});
    // The path each line takes: the rig's queue delivers it, Qt handles the events that follow,
    // and repaint() draws at once instead of waiting for a later paint event.
    rig.main.runPending();
    QApplication::processEvents();
    console.logView()->repaint();
    int line = 0;
    double worst = 0, busy = 0;
    int updates = 0;
    // Connected after the warm-up, so the first 40 lines don't count. It counts insertions, not
    // rows: a batch of lines added together is one update.
    QObject::connect(console.lines(), &QAbstractItemModel::rowsInserted, [&] { ++updates; });
    for (auto _ : state) {
        for (int frame = 0; frame < 60; ++frame) {
            const auto start = Clock::now();
            // Integer division gives 33 lines a frame, so 60 frames deliver 1,980 lines.
            for (int k = 0; k < 2000 / 60; ++k)
                rig.local->console({"ok " + std::to_string(line++), ConsoleEntry::Kind::received, false});
            rig.main.runPending();
            QApplication::processEvents();
            console.logView()->repaint();
            const double took = ms(Clock::now() - start);
            worst = std::max(worst, took);
            busy += took;
        }
    }
    // One iteration stands for one second of traffic, so dividing by the iterations gives
    // milliseconds per second. The frames run back to back without waiting, and the worst frame is
    // taken over all iterations.
    state.counters["main_ms_per_s"] = busy / static_cast<double>(state.iterations());
    state.counters["worst_frame_ms"] = worst;
    state.counters["updates_per_s"] = static_cast<double>(updates) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ConsoleAppend)->Unit(benchmark::kMillisecond)->Iterations(3);

// Builds exactly 1,000,000 lines. A full pocket has 50 passes of 202 lines, 10,100 in all, so 99
// pockets end at 999,900 and a hundredth is cut off after 100 lines. The size check in each loop
// does the cutting.
StreamProgram millionLines() {
    std::vector<std::string> lines;
    std::vector<ResumeMark> marks;
    lines.reserve(1000000);
    for (int t = 0; lines.size() < 1000000; ++t) {
        // The mark holds the index of the line about to be added, so it must be pushed before the
        // pocket's lines: 0, 10100, 20200 and so on.
        marks.push_back({ResumeMark::Kind::toolpath, static_cast<int>(lines.size()), "Pocket " + std::to_string(t),
                         std::nullopt, std::nullopt});
        for (int p = 0; p < 50 && lines.size() < 1000000; ++p) {
            lines.push_back("G0 Z5");
            lines.push_back("G1 Z-" + std::to_string(p % 10 + 1) + " F300");
            for (int k = 0; k < 200 && lines.size() < 1000000; ++k)
                lines.push_back("G1 X" + std::to_string(k % 100) + " Y" + std::to_string(k / 100) + " F1200");
        }
    }
    return StreamProgram(std::move(lines), std::move(marks), std::nullopt);
}

void BM_ResumeBoundaries(benchmark::State& state) {
    // Built outside the loop, so only the scan is timed.
    const StreamProgram program = millionLines();
    for (auto _ : state) benchmark::DoNotOptimize(ResumePoints::boundaries(program));
}
BENCHMARK(BM_ResumeBoundaries)->Unit(benchmark::kMillisecond)->Iterations(3);

// Plans a resume late in the program, so work that grows with the lines before the resume point
// shows up. Element 900,000 of the lines is a cutting move in the sixth pass of "Pocket 89".
void BM_ResumePlan(benchmark::State& state) {
    const StreamProgram program = millionLines();
    ResumeMachine machine;
    machine.safeZ = 5;
    for (auto _ : state) benchmark::DoNotOptimize(ResumePlan(program, 900000, machine, std::nullopt));
}
BENCHMARK(BM_ResumePlan)->Unit(benchmark::kMillisecond)->Iterations(3);

// The boundary list's rows from 10,000 marks, and the view laid out over them.
void BM_BoundaryList(benchmark::State& state) {
    app();
    std::vector<ResumeMark> marks;
    // 100 toolpaths with 99 passes each make 10,000 marks. Line numbers keep rising: the last pass
    // of a toolpath sits at offset 981, before the next toolpath at 1000.
    for (int t = 0; t < 100; ++t) {
        marks.push_back({ResumeMark::Kind::toolpath, t * 1000, "Pocket " + std::to_string(t), std::nullopt, std::nullopt});
        for (int p = 0; p < 99; ++p)
            marks.push_back({ResumeMark::Kind::pass, t * 1000 + p * 10 + 1, "Pocket " + std::to_string(t), p + 1, -1.0 * p});
    }
    // Declared before the view, which doesn't own its model, so the model outlives it.
    BoundaryRowsModel rows(Units::millimeters);
    QListView view;
    view.setUniformItemSizes(true); // as the sheet's list
    view.setModel(&rows);
    view.resize(560, 220);
    view.show();
    for (auto _ : state) {
        rows.setMarks(marks);
        // Reaching the last row needs the layout of all rows, so that cost falls inside the
        // timing.
        view.scrollToBottom();
        view.repaint();
        QApplication::processEvents();
    }
    state.counters["rows"] = rows.rowCount();
}
BENCHMARK(BM_BoundaryList)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
