// SVG import of a generated drawing of 50,000 paths on 20 layers (cubics, arcs,
// nested transforms, dense polylines): MB/s of reading and parsing, points per
// second of flattening and of refitting, peak memory, and the ratio to Qt's
// QSvgRenderer loading the same bytes, the two in turns (when Qt SVG is
// installed).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>
#include <string>

#include <fmt/format.h>

#include "BenchSupport.h"
#include "QuarnCore/Geometry/CurveFitter.h"
#include "QuarnCore/Import/SVG/SVGImporter.h"
#include "QuarnCore/Import/SVG/SVGPathParser.h"
#include "Turns.h"

#ifdef QUARN_HAVE_QTSVG
#include <QByteArray>
#include <QSvgRenderer>
#endif

using namespace quarn;

namespace {

// One run of the generator fills all three members, so they describe the same shapes: 45,000 path
// elements land in pathData and 5,000 polygons in samples, and text holds both kinds, 50,000 in
// all.
struct Drawing {
    std::string text;
    std::vector<std::string> pathData; // the d of every path element
    std::vector<std::vector<Vec2>> samples; // the dense polylines, for refitting
};

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid. Each benchmark calls it ahead of its timed loop; a call inside the loop would charge the
// building to whichever benchmark ran first.
const Drawing& drawing() {
    static const Drawing d = [] {
        Drawing out;
        // The fixed seed gives every run with the same standard library the same drawing, which
        // keeps timings comparable.
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> u(0, 1000);
        // 1000 mm across a viewBox of 1000 makes one user unit one millimetre.
        out.text = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:inkscape=\"http://www.inkscape.org/namespaces/"
                   "inkscape\" width=\"1000mm\" height=\"1000mm\" viewBox=\"0 0 1000 1000\">\n";
        // 20 × 2500 gives the 50,000 that the label in BM_SvgImportAgainstQt repeats as plain
        // text, so change the two together.
        const int layers = 20, perLayer = 2500;
        for (int l = 0; l < layers; ++l) {
            out.text += fmt::format("<g inkscape:groupmode=\"layer\" inkscape:label=\"Layer {}\" "
                                    "transform=\"translate({:.2f} 0)\">\n",
                                    l + 1, l * 0.5);
            for (int i = 0; i < perLayer; ++i) {
                // Separate declarators draw x before y. As two arguments of one call the order
                // would be unspecified, and the drawing could differ between compilers.
                const double x = u(rng), y = u(rng);
                const int kind = i % 10;
                if (kind == 9) {
                    std::string pts;
                    std::vector<Vec2> sample;
                    for (int k = 0; k < 64; ++k) {
                        // k stops at 63, one step short of the full turn, so the first point isn't
                        // repeated at the end; the polygon element closes itself. The sample keeps
                        // full doubles, while the text is rounded to three decimals.
                        const double a = k * 2 * M_PI / 64;
                        const Vec2 p(x + 4 * std::cos(a), y + 3 * std::sin(a));
                        sample.push_back(p);
                        pts += fmt::format("{:.3f},{:.3f} ", p.x, p.y);
                    }
                    out.samples.push_back(std::move(sample));
                    out.text += "<polygon points=\"" + pts + "\"/>\n";
                    // Polygons have no d, so they skip pathData and BM_SvgFlatten never sees them.
                    continue;
                }
                // After the M every command is relative, so each kind has one shape and only its
                // start varies. Kinds 0 to 4 are curves and 5 to 8 arcs. The second arc's 12 × 8
                // radii at 30 degrees can't span its chord of 24 (0.75 + 0.5625 = 1.3125, above
                // 1), so a reader has to enlarge them.
                std::string d = kind < 5 ? fmt::format("M{:.3f} {:.3f} c10 -20 30 -20 40 0 s30 20 40 0 "
                                                       "q10 10 20 0 l0 15 z",
                                                       x, y)
                                         : fmt::format("M{:.3f} {:.3f} a12 12 0 0 1 24 0 a12 8 30 1 1 -24 0 "
                                                       "h-5 v5 z",
                                                       x, y);
                // Turns the path about its own start, rounded to one decimal, by 0 to 89 degrees;
                // i = 95 gives 5. With the scale and the layer's shift, three transforms apply to
                // each path.
                const std::string t = fmt::format("rotate({} {:.1f} {:.1f})", i % 90, x, y);
                out.text += "<g transform=\"scale(1.01)\"><path transform=\"" + t + "\" d=\"" + d + "\"/></g>\n";
                // Has to follow the line that appends d to the text, since the move gives its
                // contents away.
                out.pathData.push_back(std::move(d));
            }
            out.text += "</g>\n";
        }
        out.text += "</svg>\n";
        return out;
    }();
    return d;
}

void BM_SvgImport(benchmark::State& state) {
    const Drawing& d = drawing();
    std::size_t paths = 0;
    for (auto _ : state) {
        const auto r = SVGImporter::importSVG(d.text);
        paths = r.paths.size();
        benchmark::DoNotOptimize(r.paths.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.text.size()));
    state.counters["paths"] = static_cast<double>(paths);
    state.counters["peakMB"] = bench::peakMemoryMB();
}
BENCHMARK(BM_SvgImport)->Unit(benchmark::kMillisecond);

// Times the path parser alone on the bare d strings, without the XML, the drawing's own transforms
// or the polygons.
void BM_SvgFlatten(benchmark::State& state) {
    const Drawing& d = drawing();
    const Transform2D t{0.3, 0.1, -0.1, 0.3, 5, 5};
    std::size_t points = 0;
    for (auto _ : state) {
        // Starting again at zero leaves one pass's count after the loop. The counter multiplies it
        // by the iterations, so a running total would count them twice.
        points = 0;
        for (const std::string& data : d.pathData)
            for (const auto& s : SVGPathParser::parse(data, t, 0.01)) points += s.points.size();
    }
    state.counters["points/s"] =
        benchmark::Counter(static_cast<double>(points * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SvgFlatten)->Unit(benchmark::kMillisecond);

void BM_SvgRefit(benchmark::State& state) {
    const Drawing& d = drawing();
    std::size_t points = 0;
    for (auto _ : state) {
        points = 0;
        for (const auto& sample : d.samples) {
            benchmark::DoNotOptimize(CurveFitter::fit(sample, true, 0.01, 40));
            // Counts the points fed in, not the size of the fitted result: 5,000 samples of 64
            // make 320,000 a pass.
            points += sample.size();
        }
    }
    state.counters["points/s"] =
        benchmark::Counter(static_cast<double>(points * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SvgRefit)->Unit(benchmark::kMillisecond);

#ifdef QUARN_HAVE_QTSVG
void BM_QSvgRendererLoad(benchmark::State& state) {
    const Drawing& d = drawing();
    // Copies the text once, outside the timing.
    const QByteArray bytes(d.text.data(), static_cast<qsizetype>(d.text.size()));
    for (auto _ : state) {
        QSvgRenderer renderer;
        benchmark::DoNotOptimize(renderer.load(bytes));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.text.size()));
}
BENCHMARK(BM_QSvgRendererLoad)->Unit(benchmark::kMillisecond);

// Our import and Qt's load of the same bytes in turns; above 1, ours takes
// longer. Qt's load stops at its render tree, while the import also flattens
// every path to points.
void BM_SvgImportAgainstQt(benchmark::State& state) {
    const Drawing& d = drawing();
    const QByteArray bytes(d.text.data(), static_cast<qsizetype>(d.text.size()));
    for (auto _ : state) {
        const bench::Turns t = bench::inTurns(
            7, [&] { benchmark::DoNotOptimize(SVGImporter::importSVG(d.text)); },
            [&] {
                // A fresh renderer for each load, so its construction and destruction count in
                // Qt's time.
                QSvgRenderer renderer;
                benchmark::DoNotOptimize(renderer.load(bytes));
            });
        bench::reportTurns(state, "SVG import of 50,000 paths", "QSvgRenderer load", 1, t);
    }
}
// One iteration is enough, as the body runs the whole comparison and reports it itself.
BENCHMARK(BM_SvgImportAgainstQt)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
#endif

} // namespace
