// The assistant's picture work on the application side: the snapshot of a
// design of 10,000 paths at 1024 pixels, in turns with drawing the same paths
// with QPainter straight into a QImage and saving it as PNG; and the artwork
// fit of a traced 1024 × 704 picture into a 300 × 200 mm box, in turns with
// tracing that picture, with the thickening field's cell and node count at the
// default cap.

#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <set>
#include <vector>

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include "BenchSupport.h"
#include "QuarnCore/AI/AssistantPictureRules.h"
#include "QuarnCore/AI/AssistantPictureShapes.h"
#include "QuarnCore/Geometry/DistanceField.h"
#include "QuarnCore/Tracing/GrayImage.h"
#include "QuarnCore/Library/VectorThumbnail.h"
#include "QuarnCore/Tracing/BitmapTracer.h"
#include "QuarnPlatform/Images/QtVectorPainter.h"
#include "Turns.h"

namespace {

using namespace quarn;

const Rect2 frame{0, 0, 300, 200};

// 10,000 closed 16-point rings over the frame, every hundredth highlighted.
struct Design {
    std::vector<VectorPath> paths;
    std::set<Uuid> highlight;
};

const Design& design() {
    static const Design d = [] {
        Design out;
        std::mt19937 random(7);
        std::uniform_real_distribution<double> x(5, 295), y(5, 195), r(0.5, 4);
        for (int i = 0; i < 10'000; ++i) {
            const Vec2 c{x(random), y(random)};
            const double radius = r(random);
            std::vector<Vec2> ring;
            for (int k = 0; k < 16; ++k) {
                const double a = k * 2 * std::numbers::pi / 16;
                ring.push_back({c.x + radius * std::cos(a), c.y + radius * std::sin(a)});
            }
            out.paths.emplace_back(Uuid::random(), std::move(ring), true);
            if (i % 100 == 0) out.highlight.insert(out.paths.back().id);
        }
        return out;
    }();
    return d;
}

std::size_t snapshotBytes() {
    const QtVectorPainter painter;
    const auto png = VectorThumbnail::snapshot(design().paths, frame, design().highlight, 1024, painter);
    return png ? png->size() : 0;
}

// The peer: the same fills and strokes in two QPainterPaths, saved by Qt.
void snapshotQPainterPeer() {
    const double s = 1024 / frame.width();
    const int w = 1024, h = static_cast<int>(std::round(frame.height() * s));
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setTransform(QTransform(s, 0, 0, -s, 0, h));
    for (const bool marked : {false, true}) {
        QPainterPath path;
        path.setFillRule(Qt::OddEvenFill);
        for (const VectorPath& v : design().paths) {
            if (design().highlight.contains(v.id) != marked) continue;
            const auto& pts = v.points();
            path.moveTo(pts[0].x, pts[0].y);
            for (std::size_t i = 1; i < pts.size(); ++i) path.lineTo(pts[i].x, pts[i].y);
            path.closeSubpath();
        }
        const QColor ink = marked ? QColor::fromRgbF(0.1f, 0.4f, 0.9f) : QColor(Qt::black);
        QColor fill = ink;
        fill.setAlphaF(marked ? 0.35f : 0.85f);
        p.fillPath(path, fill);
        p.strokePath(path, QPen(ink, 2.048 / s));
    }
    p.end();
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    benchmark::DoNotOptimize(out.size());
}

const int workers = 4;

// Ours and the peer in turns, both on the calling thread; above 1, ours takes longer.
void BM_SnapshotAgainstQPainter(benchmark::State& state) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        const bench::Turns t = bench::inTurns(5, [&] { bytes = snapshotBytes(); }, snapshotQPainterPeer);
        bench::reportTurns(state, "Snapshot of 10,000 paths at 1024 px", "QPainter drawing and saving them", 1, t);
    }
    state.counters["png_kB"] = static_cast<double>(bytes) / 1024;
}
BENCHMARK(BM_SnapshotAgainstQPainter)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// A disc, a five-pointed star and a ring of dots, black on white.
const GrayImage& artwork() {
    static const GrayImage image = [] {
        const std::int64_t w = 1024, h = 704;
        std::vector<Vec2> star;
        for (int k = 0; k < 10; ++k) {
            const double a = std::numbers::pi / 2 + k * std::numbers::pi / 5, rad = k % 2 == 0 ? 180 : 75;
            star.push_back({760 + rad * std::cos(a), 352 - rad * std::sin(a)});
        }
        const auto inStar = [&](double x, double y) {
            bool in = false;
            for (std::size_t i = 0, j = star.size() - 1; i < star.size(); j = i++)
                if ((star[i].y > y) != (star[j].y > y) &&
                    x < (star[j].x - star[i].x) * (y - star[i].y) / (star[j].y - star[i].y) + star[i].x)
                    in = !in;
            return in;
        };
        std::vector<float> pixels(static_cast<std::size_t>(w * h), 1.0f);
        for (std::int64_t y = 0; y < h; ++y)
            for (std::int64_t x = 0; x < w; ++x) {
                const double px = x + 0.5, py = y + 0.5;
                bool ink = std::hypot(px - 300, py - 352) <= 200 || inStar(px, py);
                for (int k = 0; k < 24 && !ink; ++k) {
                    const double a = k * 2 * std::numbers::pi / 24;
                    ink = std::hypot(px - 300 - 260 * std::cos(a), py - 352 - 260 * std::sin(a)) <= 12;
                }
                if (ink) pixels[static_cast<std::size_t>(y * w + x)] = 0;
            }
        return GrayImage(w, h, BitmapTracer::gaussianBlur(pixels, w, h, 0.7));
    }();
    return image;
}

// The fit in turns with tracing the picture it starts from, as a measure of scale.
void BM_ArtworkFitAgainstTrace(benchmark::State& state) {
    GenerationContext::Binding bound(bench::contextFor(workers, ComputeBudget::mac().maxFieldCells));
    const TraceResult traced = BitmapTracer::trace(artwork(), assistantArtwork::traceOptions());
    const double minFeature = 1.5;
    std::vector<VectorPath> paths;
    for (auto _ : state) {
        const bench::Turns turns = bench::inTurns(
            7,
            [&] {
                paths = assistantArtwork::fit(traced, frame, minFeature);
                benchmark::DoNotOptimize(paths.size());
            },
            [&] { benchmark::DoNotOptimize(BitmapTracer::trace(artwork(), assistantArtwork::traceOptions())); });
        bench::reportTurns(state, "Artwork fit into 300 x 200 mm", "tracing the picture", workers, turns);
    }
    // The thickening's field spans the shapes before growing plus t + 1 mm;
    // the grown shapes plus 1 mm span the same.
    const double t = assistantArtwork::thickening(minFeature);
    DistanceField::Loops loops;
    for (const VectorPath& p : paths) loops.push_back(p.points());
    const double cell = DistanceField::cellSize(loops, 1, 0.05, ComputeBudget::mac().maxFieldCells);
    Rect2 all = Rect2::empty;
    for (const VectorPath& p : paths) all = all.unionWith(p.bounds());
    state.counters["paths"] = static_cast<double>(paths.size());
    state.counters["cell_mm"] = cell;
    state.counters["field_Mnodes"] =
        (std::floor((all.width() + 2) / cell) + 1) * (std::floor((all.height() + 2) / cell) + 1) / 1e6;
    state.counters["t_mm"] = t;
}
BENCHMARK(BM_ArtworkFitAgainstTrace)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    bench::RatioReporter reporter;
    if (!bench::runReported(argc, argv, reporter)) return 1;
    std::printf("%d workers, field cap %lld nodes\n", workers, static_cast<long long>(ComputeBudget::mac().maxFieldCells));
    return 0;
}
