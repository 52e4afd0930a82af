// The CNC window during a stream at 2,000 job events a second: main-thread
// time per second and window redraws per second, and how often the job is
// planned again (it must not be while the project and the router stay).
#include <benchmark/benchmark.h>

#include <chrono>

#include <QApplication>
#include <QTemporaryDir>

#include "BenchApplication.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"
#include "QuarnCore/tests/MachineControl/ControllerTestSupport.h"
#include "QuarnUI/machine/windows/CNCControlWindow.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/ComputeBudgetProvider.h"
#include "QuarnUI/model/Machines.h"
#include "QuarnUI/shell/QtDialogService.h"

namespace {

using namespace quarn;
using Clock = std::chrono::steady_clock;

double elapsedMs(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Drives a real window and model with events made by hand. Everything runs on this thread: an
// event enters through the recording session, the manual queue passes it on, and Qt then handles
// and paints the result.
void BM_CNCWindowDuringStream(benchmark::State& state) {
    // The settings, queues, dialogs, budget and folder are declared before the model that is given
    // them, so they are destroyed after it.
    MemorySettingsStore settings;
    ManualTaskQueue clock{"com.quarn.bench", 0, 800'000'000};
    QtDialogService dialogs;
    ComputeBudgetProvider budget(makeSystemPowerState());
    QTemporaryDir data;
    ManualTaskQueue resume{"com.quarn.resume"};
    std::shared_ptr<controllertest::RecordingSession> session;
    AppModel model(AppModel::Services{settings, clock, dialogs, budget, std::vector<std::shared_ptr<QuarnPlugin>>{},
                                      {}, std::string("UTC"), AppPaths{data.path().toStdString()},
                                      std::string("en_US"), std::nullopt, true, nullptr});
    // Replaces the source of controller parts before the window is built. The function captures
    // locals by reference, and each call stores a new session in the outer variable, so events
    // sent later go to the kit made last.
    model.machines().controllerKit() = [&](const std::string&) {
        ControllerKit kit;
        session = std::make_shared<controllertest::RecordingSession>();
        // Only the first of the four sessions is kept for sending events; the others just fill
        // their places.
        kit.sessions = {session, std::make_shared<controllertest::RecordingSession>(),
                        std::make_shared<controllertest::RecordingSession>(),
                        std::make_shared<controllertest::RecordingSession>()};
        // The controller shares the bench's own queue, so its posted work waits until runPending()
        // is called.
        kit.services.main = &clock;
        kit.services.settings = &settings;
        kit.services.resumeQueue = &resume;
        kit.services.eventLog = [](const std::string&) {};
        kit.services.serialPorts = [] { return std::vector<std::string>{"/dev/ttyUSB0"}; };
        return kit;
    };
    CNCControlWindow window({.settings = model.settings(), .clock = model.clock(), .toolpaths = model.toolpaths(), .generation = model.generation(), .exports = model.exports(), .imports = model.imports(), .document = model.document(), .fields = model.fields(), .view = model.view(), .machines = model.machines(), .changes = model, .cncRunsDoneHook = model.cncRunsDoneHook});
    window.show();
    // Emits one event and runs what it queued before returning, so events are handled one by one
    // and in order. It needs a session, so the kit function must have run by then.
    auto deliver = [&](GrblEvent event) {
        session->emit(std::move(event));
        clock.runPending();
    };
    // The controller is connected and identified before the job below is started.
    deliver({GrblEvent::Connected{}});
    deliver({GrblEvent::Identified{ControllerIdentity{}}});
    // The job's length changes between the two arguments while the events per frame stay the same,
    // so a difference in the figures shows a cost that grows with the program.
    const int total = int(state.range(0));
    auto job = controllertest::streamJob(std::vector<std::string>(std::size_t(total), "G1 X1 F500"), "Sign");
    model.machines().cncController().stream(job);
    QApplication::processEvents();
    window.repaint();
    // Read after the first paint, so opening the window and starting the job don't count as
    // replans or redraws.
    const int replansBefore = window.replans();
    const int refreshesBefore = window.refreshes();
    // Carries on across iterations. Three of them acknowledge 3 x 33 x 60 = 5,940 lines, short of
    // the smaller job's 10,000; a sixth iteration would pass it.
    int acknowledged = 0;
    double busy = 0, worst = 0, paint = 0;
    for (auto _ : state) {
        for (int frame = 0; frame < 60; ++frame) {
            const auto start = Clock::now();
            for (int k = 0; k < 2000 / 60; ++k) {
                acknowledged += 1;
                deliver({GrblEvent::Job{GrblJobState::running, acknowledged, total}});
            }
            GrblStatus s;
            s.state = "Run";
            // The position moves in every frame, so each status brings the window something new to
            // show.
            s.workPosition = Vec3{double(frame), 0, 0};
            deliver({GrblEvent::Status{s}});
            QApplication::processEvents();
            // Painting is timed on its own but is also part of the frame's time, so the two
            // figures must not be added.
            const auto painting = Clock::now();
            window.repaint();
            paint += elapsedMs(Clock::now() - painting);
            const double took = elapsedMs(Clock::now() - start);
            worst = std::max(worst, took);
            busy += took;
        }
    }
    // Each iteration stands for one second of the job, which turns the sums into rates. The
    // replans stay a plain total, where even one is worth seeing.
    const double seconds = double(state.iterations());
    state.counters["main_ms_per_s"] = busy / seconds;
    state.counters["worst_frame_ms"] = worst;
    state.counters["paint_ms_per_s"] = paint / seconds;
    state.counters["redraws_per_s"] = double(window.refreshes() - refreshesBefore) / seconds;
    state.counters["replans"] = double(window.replans() - replansBefore);
}
BENCHMARK(BM_CNCWindowDuringStream)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    // The application must exist before a benchmark builds its window, and it lives until the last
    // one has finished.
    const quarn::bench::ApplicationScope<QApplication> application(argv[0]);
    return quarn::bench::runBenchmarks(argc, argv);
}
