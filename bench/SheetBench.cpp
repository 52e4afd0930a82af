// The sheets' per-keystroke work: the Array sheet's live preview at 100, 1,000
// and 10,000 copies of a text with a list field (limit 16 ms per keystroke at
// 1,000; the preview made as the sheet opens is shown apart), and the Text
// sheet's curve note on 200 glyphs, all on the main thread; and a keystroke in
// the text of a live array's source at 1,000 copies (limit 16 ms). Keystrokes
// and their peers take turns going first, and min, median and the ratio of the
// minima are printed: making the copies' letter paths alone (moved copies of the
// original's) for the preview, one line of glyphs of the same text for the
// curve note.
#include <bit>
#include <chrono>
#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>
#include <QGuiApplication>

#include "BenchApplication.h"
#include "ModelBenchSupport.h"
#include "QuarnCore/Arrays/JobFields.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"
#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Arrays.h"
#include "QuarnUI/model/Texts.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/text/TextSheetModel.h"
#include "Turns.h"

namespace {

using namespace quarn;
using bench::CoolPower;
using bench::SilentDialogs;

struct SheetModel {
    MemorySettingsStore settings;
    ManualTaskQueue clock;
    SilentDialogs dialogs;
    ComputeBudgetProvider budget{std::make_unique<CoolPower>(), [](const std::string&) { return std::nullopt; }};
    AppModel model{AppModel::Services{settings, clock, dialogs, budget, std::vector<std::shared_ptr<QuarnPlugin>>{},
                                      {}, std::string("UTC")}};
    SheetModel() {
        model.document().mutate("Material", [](Project& p) {
            p.job.units = Units::millimeters;
            p.job.width = 4000;
            p.job.height = 4000;
        });
    }
};

// One keystroke and its peer, timed; the side that goes first swaps every keystroke.
void timeInTurns(bench::Turns& turns, std::int64_t keys, auto&& ours, auto&& peer) {
    if (keys % 2 == 0) {
        turns.ours.push_back(bench::secondsTaken(ours));
        turns.peer.push_back(bench::secondsTaken(peer));
    } else {
        turns.peer.push_back(bench::secondsTaken(peer));
        turns.ours.push_back(bench::secondsTaken(ours));
    }
}

// The peer: the copies' letter paths made as moved copies of the source's.
std::vector<VectorPath> movedCopies(const std::vector<VectorPath>& letters, std::int64_t copies) {
    std::vector<VectorPath> copied;
    copied.reserve(static_cast<std::size_t>(copies) * letters.size());
    for (std::int64_t c = 0; c < copies; ++c)
        for (const VectorPath& v : letters)
            copied.push_back(
                v.transformed(Transform2D::translation(static_cast<double>(c % 100) * 30, static_cast<double>(c / 100) * 10)));
    return copied;
}

// The design's geometry to the bit, in order: what a faster keystroke must
// leave exactly as it was. Ids are left out (the array's is new every run).
std::uint64_t geometryHash(const Project& project) {
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&h](std::uint64_t v) {
        for (int k = 0; k < 8; ++k) h = (h ^ ((v >> (8 * k)) & 0xff)) * 1099511628211ull;
    };
    auto point = [&](Vec2 p) {
        mix(std::bit_cast<std::uint64_t>(p.x));
        mix(std::bit_cast<std::uint64_t>(p.y));
    };
    for (const VectorPath& v : project.paths) {
        mix(v.closed() ? 1 : 2);
        mix(v.points().size());
        for (Vec2 p : v.points()) point(p);
        if (const auto& c = v.curve()) {
            point(c->start);
            for (const PathSegment& s : c->segments) {
                mix(static_cast<std::uint64_t>(s.kind));
                point(s.to);
                mix(std::bit_cast<std::uint64_t>(s.bulge));
                point(s.c1);
                point(s.c2);
            }
        }
    }
    return h;
}

// A name tag "{Name}" over as many names as copies, as a text block.
void addNameTag(AppModel& m, std::int64_t copies) {
    JobField names;
    names.name = "Name";
    names.kind = JobField::Kind::list;
    // As many names as copies, so the list never runs short.
    std::string values;
    for (std::int64_t i = 0; i < copies; ++i) values += (i ? "," : "") + std::string("Name ") + std::to_string(i);
    names.values = values;
    m.document().mutate("Fields", [&](Project& p) { p.jobFields.mutate().push_back(names); });
    TextSheetModel text({.settings = m.settings(), .document = m.document(), .fields = m.fields(), .texts = m.texts(), .editing = m.editing()},
                        Texts::TextPlacement{{20, 20}, std::nullopt, std::nullopt});
    text.text = "{Name}";
    text.height = 5;
    text.commit();
}

Arrays::ArrayDraft gridDraft(AppModel& m, std::int64_t copies) {
    m.arrays().beginArray();
    Arrays::ArrayDraft draft = *m.arrays().arrayDraft();
    draft.settings.layout = ArrayLayoutKind::grid;
    draft.settings.rows = copies >= 10'000 ? 100 : copies >= 1'000 ? 25 : 10;
    draft.settings.columns = copies / draft.settings.rows;
    draft.settings.gapX = 5;
    return draft;
}

// A name tag "{Name}" over a list of names, arrayed rows × columns.
void BM_ArrayPreviewPerKeystroke(benchmark::State& state) {
    SheetModel s;
    AppModel& m = s.model;
    const auto copies = state.range(0);
    addNameTag(m, copies);
    Arrays::ArrayDraft draft = gridDraft(m, copies);
    std::vector<VectorPath> letters;
    for (const VectorPath& v : m.document().project().paths) letters.push_back(v);
    // The sheet previews once as it opens, laying out every copy's text; the
    // keystrokes after it only move copies whose letters are known.
    const auto opened = std::chrono::steady_clock::now();
    if (!m.arrays().previewArray(draft)) state.SkipWithError("no preview");
    const double openSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - opened).count();
    bench::Turns turns;
    turns.loadBefore = bench::loadAverage();
    std::int64_t keys = 0;
    for (auto _ : state) {
        // One keystroke in "Across": the gap changes and the preview follows.
        draft.settings.gapX = keys % 2 ? 5 : 5.5;
        auto ours = [&] {
            const auto summary = m.arrays().previewArray(draft);
            if (!summary || summary->made != copies) state.SkipWithError("the preview made another number of copies");
            benchmark::DoNotOptimize(summary);
        };
        auto peer = [&] { benchmark::DoNotOptimize(movedCopies(letters, copies)); };
        timeInTurns(turns, keys, ours, peer);
        ++keys;
    }
    turns.loadAfter = bench::loadAverage();
    state.counters["open ms"] = openSeconds * 1000;
    bench::reportTurns(state, fmt::format("Array preview per keystroke, {} copies", copies), "making the copies' paths", 1,
                       turns);
    if (copies == 1'000) state.counters["limit ms"] = 16;
}
BENCHMARK(BM_ArrayPreviewPerKeystroke)->Arg(100)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond)->Iterations(15);

// A keystroke in the text of a live array's source: the name tag, arrayed
// and committed, edited with one character more or less; every copy's text
// changes, so every copy is laid out again. Each keystroke is a text not
// typed before. The peer as above.
void BM_ArrayTextPerKeystroke(benchmark::State& state) {
    SheetModel s;
    AppModel& m = s.model;
    const auto copies = state.range(0);
    addNameTag(m, copies);
    const Arrays::ArrayDraft draft = gridDraft(m, copies);
    std::vector<VectorPath> letters;
    for (const VectorPath& v : m.document().project().paths) letters.push_back(v);
    m.arrays().commitArray(draft);
    const std::size_t pathsAfterCommit = m.document().project().paths.size();
    if (pathsAfterCommit < static_cast<std::size_t>(copies)) state.SkipWithError("the array made too few copies");
    TextBlock block = m.document().project().textBlocks->front();
    bench::Turns turns;
    turns.loadBefore = bench::loadAverage();
    std::int64_t keys = 0;
    for (auto _ : state) {
        // "{Name} a", "{Name} b", … "{Name} z", "{Name} aa", …: new every time.
        std::string typed;
        for (std::int64_t k = keys; ; k = k / 26 - 1) {
            typed.insert(typed.begin(), static_cast<char>('a' + k % 26));
            if (k < 26) break;
        }
        block.text = "{Name} " + typed;
        auto ours = [&] { m.texts().updateText(block); };
        auto peer = [&] { benchmark::DoNotOptimize(movedCopies(letters, copies)); };
        timeInTurns(turns, keys, ours, peer);
        if (m.document().project().paths.size() <= pathsAfterCommit) state.SkipWithError("the copies did not follow the text");
        ++keys;
    }
    turns.loadAfter = bench::loadAverage();
    state.SetLabel(fmt::format("geometry {:016x}", geometryHash(m.document().project())));
    bench::reportTurns(state, fmt::format("Array copies per keystroke in the source text, {} copies", copies),
                       "making the copies' paths", 1, turns);
    if (copies == 1'000) state.counters["limit ms"] = 16;
}
BENCHMARK(BM_ArrayTextPerKeystroke)->Arg(1'000)->Unit(benchmark::kMillisecond)->Iterations(15);

// The curve note lays the whole text along an open line at each keystroke.
void BM_CurveNotePerKeystroke(benchmark::State& state) {
    SheetModel s;
    AppModel& m = s.model;
    const VectorPath line(Uuid::random(), {{10, 100}, {3990, 100}}, false);
    m.editing().addPaths({line}, false);
    TextSheetModel sheet({.settings = m.settings(), .document = m.document(), .fields = m.fields(), .texts = m.texts(), .editing = m.editing()},
                         Texts::TextPlacement{{2000, 100}, line.id, std::nullopt});
    std::string words;
    while (words.size() < 199) words += "Carved by hand ";
    words.resize(199);
    bench::Turns turns;
    turns.loadBefore = bench::loadAverage();
    std::int64_t keys = 0;
    const TextGeometry::Font font = TextGeometry::font(sheet.family, false, false, sheet.height);
    for (auto _ : state) {
        sheet.text = words + (keys % 2 ? "a" : "b"); // 200 glyphs, one typed
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(sheet.curveNote());
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(TextGeometry::glyphs(sheet.text, font));
        const auto t2 = std::chrono::steady_clock::now();
        turns.ours.push_back(std::chrono::duration<double>(t1 - t0).count());
        turns.peer.push_back(std::chrono::duration<double>(t2 - t1).count());
        ++keys;
    }
    turns.loadAfter = bench::loadAverage();
    bench::reportTurns(state, "Curve note per keystroke, 200 glyphs", "one line of glyphs", 1, turns);
}
BENCHMARK(BM_CurveNotePerKeystroke)->Unit(benchmark::kMillisecond)->Iterations(15);

} // namespace

int main(int argc, char** argv) {
    const quarn::bench::ApplicationScope<QGuiApplication> application(argv[0]);
    return quarn::bench::runBenchmarks(argc, argv);
}
