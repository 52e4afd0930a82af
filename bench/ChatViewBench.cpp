// The transcript while a long reply streams in: a 32 KB reply arriving in
// 2,000 pieces, each piece replacing the last row's text. Drawn after every
// piece, and drawn at most once per 50 ms of a stream whose pieces come 5 ms
// apart (the model takes every piece either way). The ratio is what to read;
// the milliseconds depend on the machine's load, printed beside them.
#include <cstdlib>
#include <string>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include "BenchApplication.h"
#include "BenchSupport.h"
#include "QuarnUI/assistant/views/ChatTranscript.h"
#include "QuarnUI/tests/fixtures/AssistantHarness.h"

namespace {

using namespace quarn;

constexpr int pieces = 2000;
constexpr int pieceBytes = 32 * 1024 / pieces;
constexpr double pieceGap = 0.005, redrawGap = 0.05;

void stream(benchmark::State& state, bool coalesce) {
    testing::AssistantHarness h;
    AssistantModel& a = h.assistant();
    ChatMessages view(a, h.app().document());
    view.resize(360, 560);
    QImage canvas(360, 560, QImage::Format_ARGB32_Premultiplied);
    int redraws = 0;
    double lastMs = 0; // the redraws of the last tenth of the stream, near 32 KB
    int lastCount = 0;
    for (auto _ : state) {
        AssistantChatItem user, reply;
        user.kind = AssistantChatItem::Kind::user;
        user.text = "Tell me about bits";
        reply.kind = AssistantChatItem::Kind::assistant;
        reply.streaming = true;
        a.setItems({user, reply});
        view.refresh();
        std::string text;
        double lastDraw = -1;
        redraws = 0;
        for (int i = 0; i < pieces; ++i) {
            text += std::string(pieceBytes - 1, i % 7 == 0 ? '*' : 'a') + (i % 40 == 0 ? "\n" : " ");
            a.update(reply.id, text, i + 1 < pieces);
            const double now = i * pieceGap;
            if (coalesce && now - lastDraw < redrawGap && i + 1 < pieces) continue;
            lastDraw = now;
            QElapsedTimer clock;
            clock.start();
            view.refresh();
            QPainter p(&canvas);
            view.render(&p);
            ++redraws;
            if (i >= pieces * 9 / 10) {
                lastMs += clock.nsecsElapsed() / 1e6;
                ++lastCount;
            }
        }
        benchmark::DoNotOptimize(canvas.bits());
    }
    double load[1] = {0};
    getloadavg(load, 1);
    state.counters["ms_per_update"] = benchmark::Counter(
        double(state.iterations()) * pieces / 1000.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["redraws"] = redraws;
    state.counters["ms_per_redraw_near_32KB"] = lastCount ? lastMs / lastCount : 0;
    state.counters["load1"] = load[0];
    state.counters["workers"] = 1;
}

void BM_EveryPiece(benchmark::State& state) { stream(state, false); }
void BM_OncePer50ms(benchmark::State& state) { stream(state, true); }

} // namespace

BENCHMARK(BM_EveryPiece)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OncePer50ms)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    const quarn::bench::ApplicationScope<QApplication> application(argv[0]);
    return quarn::bench::runBenchmarks(argc, argv);
}
