// The design library's foundations, each beside a peer run in turns in the
// same process: catalog search over 20,000 entries, decoding an 8 MB index,
// filling in the hashes of 1,000 My Library items, thumbnails against
// QSvgRenderer drawing the same SVG, and the content hash against OpenSSL's
// one-shot SHA256(). Figures are printed, never asserted.
#include <openssl/sha.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include "BenchSupport.h"
#include "QuarnCore/Foundation/FileIO.h"
#include "QuarnCore/Import/VectorClipboard.h"
#include "QuarnCore/Library/CatalogSearch.h"
#include "QuarnCore/Library/DesignLibrary.h"
#include "QuarnCore/Library/VectorThumbnail.h"
#include "QuarnCore/tests/Support/ScratchFolder.h"
#include "QuarnPlatform/Images/QtVectorPainter.h"

namespace {

using namespace quarn;
namespace fs = std::filesystem;

// Wall time of one call, in seconds. The steady clock never steps back, so a change of the system
// time during a run can't yield a negative or inflated figure.
double seconds(const std::function<void()>& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One side's run times in seconds, in the order they were measured. Both min() and median() need
// at least one run, since they read an element without checking for an empty list.
struct Figures {
    std::vector<double> runs;
    double min() const { return *std::min_element(runs.begin(), runs.end()); }
    // Sorts a copy, so the runs keep their measured order. Index size / 2 is the middle of an odd
    // count, such as the fifth of 9 runs; an even count would give the upper of the two middle
    // values.
    double median() const {
        auto v = runs;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
};

// Ours and the peer in turns, `repetitions` each.
std::pair<Figures, Figures> inTurns(int repetitions, const std::function<void()>& ours,
                                    const std::function<void()>& peer) {
    // Alternating the two sides spreads slow drift, such as a changing clock speed or other load,
    // over both instead of charging it to whichever ran last.
    Figures a, b;
    for (int i = 0; i < repetitions; ++i) {
        a.runs.push_back(seconds(ours));
        // An empty function means there is no peer. Its Figures then comes back without runs, and
        // the caller must not ask it for a minimum or median.
        if (peer) b.runs.push_back(seconds(peer));
    }
    return {a, b};
}

// Turns seconds into milliseconds for printing. The limit is plain text beside the figures;
// nothing is compared with it.
void print(const char* what, const Figures& f, const char* limit) {
    std::printf("%-52s min %9.3f ms  median %9.3f ms  %s\n", what, f.min() * 1e3, f.median() * 1e3, limit);
}

CatalogIndex generatedIndex(std::size_t count) {
    // The fixed seed gives the same draws on every start, so figures from different runs describe
    // the same catalog.
    std::mt19937 random(7);
    const char* words[] = {"oak",   "leaf",  "coaster", "sign",  "panel", "star",   "heart", "fish",
                           "tree",  "house", "welcome", "name",  "plaque", "bird",  "moon",  "wave"};
    CatalogIndex index;
    for (std::size_t i = 0; i < count; ++i) {
        CatalogEntry e;
        // Ids are unique through i, while the 40 category prefixes repeat: i = 45 gives
        // "cat5/design-45" with category "cat5" and file "files/cat5/design-45.svg".
        e.id = "cat" + std::to_string(i % 40) + "/design-" + std::to_string(i);
        e.title = std::string(words[random() % 16]) + " " + words[random() % 16] + " " + std::to_string(i);
        e.summary = std::string("A ") + words[random() % 16] + " design cut from " + words[random() % 16] + ".";
        e.creator = "Maker " + std::to_string(i % 97);
        e.category = "cat" + std::to_string(i % 40);
        e.tags = {words[random() % 16], words[random() % 16]};
        e.format = "svg";
        e.file = "files/" + e.id + ".svg";
        e.thumbnail = "thumbs/" + std::to_string(i) + ".png";
        e.width = 10 + static_cast<double>(random() % 500);
        e.height = 10 + static_cast<double>(random() % 500);
        e.bytes = 1000 + static_cast<std::int64_t>(random() % 100000);
        index.entries.push_back(std::move(e));
    }
    return index;
}

// Builds wavy outlines on a grid of 100 columns, 3 units apart. Path 250 is centred at x 150, y 6.
// An outline reaches at most 1.2 x 1.1 = 1.32 units sideways, under half the spacing, so
// neighbours don't overlap.
std::vector<VectorPath> wigglyPaths(int count, int points) {
    std::vector<VectorPath> out;
    for (int p = 0; p < count; ++p) {
        std::vector<Vec2> pts;
        const double cx = (p % 100) * 3.0, cy = (p / 100) * 3.0;
        for (int i = 0; i < points; ++i) {
            // The angle stops one step short of a full turn, so the first point isn't repeated at
            // the end.
            const double a = 2 * M_PI * i / points;
            pts.push_back({cx + 1.2 * std::cos(a) * (1 + 0.1 * std::sin(7 * a)), cy + 1.2 * std::sin(a)});
        }
        out.emplace_back(Uuid::random(), std::move(pts), true);
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const double loadBefore = bench::loadAverage();
    std::printf("load average before %.1f, one thread\n", loadBefore);

    // Search: rank over 20,000 entries.
    const CatalogIndex index = generatedIndex(20'000);
    for (const char* query : {"oak", "leaf coaster"}) {
        // No peer here, so the second Figures is empty and is ignored. DoNotOptimize keeps the
        // compiler from dropping a ranking whose result nobody reads.
        const auto [ours, _] = inTurns(9, [&] { benchmark::DoNotOptimize(CatalogSearch::rank(index.entries, query, {})); }, {});
        print((std::string("rank of 20,000 entries, \"") + query + "\"").c_str(), ours, "(limit 16 ms)");
    }

    // Decoding an index of about 8 MB; the peer parses the same bytes into nlohmann's tree alone.
    std::string bytes = index.encoded();
    // Each pass builds a fresh index rather than extending the last one, and the loop ends only
    // once the encoded text reaches 8,000,000 bytes. At 6 MB, for example, the next index has
    // 30,000 entries.
    while (bytes.size() < 8'000'000) {
        CatalogIndex bigger = generatedIndex(bytes.size() < 4'000'000 ? 40'000 : 30'000);
        bytes = bigger.encoded();
    }
    double peak = 0;
    const auto [decode, parse] = inTurns(
        5,
        [&] {
            // Keeps the largest growth of the five runs. The memory probe runs inside the timed
            // call, so its own cost is part of the decode time.
            peak = std::max(peak, bench::peakMemoryOfMB([&] { benchmark::DoNotOptimize(CatalogIndex::decode(bytes)); }) -
                                      bench::residentMB());
        },
        [&] { benchmark::DoNotOptimize(nlohmann::json::parse(bytes)); });
    std::printf("index of %.1f MB:\n", static_cast<double>(bytes.size()) / 1e6);
    print("  decode", decode, "(limit 500 ms)");
    print("  nlohmann parse alone (peer)", parse, "");
    std::printf("  decode %.2f x parse; peak growth about %.0f MB (limit 100 MB)\n", decode.min() / parse.min(), peak);

    // Filling in 1,000 missing hashes: bytes written against the index's size.
    const ScratchFolder scratch("quarn-library-bench");
    const fs::path& root = scratch.path();
    LibraryDocument document;
    fs::create_directories(root / "Files");
    for (int i = 0; i < 1000; ++i) {
        LibraryDesign d;
        d.id = Uuid::random();
        d.title = "Design " + std::to_string(i);
        d.format = "svg";
        d.file = d.id.string() + ".svg";
        // Each file holds its own number, so no two contents are equal. The temporary stream
        // closes at the end of the statement, which puts the whole file in place before the
        // library looks at it.
        std::ofstream(root / "Files" / d.file) << "<svg>" << i << "</svg>";
        document.items.push_back(d);
    }
    fileio::writeFileAtomically(root / "library.json", document.encoded());
    const auto indexBytes = fs::file_size(root / "library.json");
    // Reads how many bytes this process has handed to write calls so far, whether or not they
    // reached the disk. From "wchar: 4096" the text after the colon parses to 4096. Without that
    // file or line the result is 0.
    const auto writtenNow = [] {
        std::ifstream f("/proc/self/io");
        for (std::string line; std::getline(f, line);)
            if (line.rfind("wchar:", 0) == 0) return std::stod(line.substr(6));
        return 0.0;
    };
    DesignLibrary library(root);
    // Taken after the library is constructed, so the difference covers the lookup alone.
    const double before = writtenNow();
    // Every design file starts with "<svg>", so this content matches none of them.
    const double fill = seconds([&] { library.item(std::string_view("no such design")); });
    const double written = writtenNow() - before;
    // Divides by the index's size as it stands after the lookup, read anew from the disk.
    std::printf("%-52s %9.3f ms, %.0f bytes written = %.2f x the index (limit 2)\n", "item(withContent:) over 1,000 hashless items",
                fill * 1e3, written, written / static_cast<double>(fs::file_size(root / "library.json")));
    (void)indexBytes;
    fs::remove_all(root);

    // Thumbnails of 10,000 paths of 100 points at 320 px, against QSvgRenderer on the same SVG.
    const auto paths = wigglyPaths(10'000, 100);
    // The SVG is made once from the same paths, outside the timing, so the peer isn't charged for
    // writing it.
    const QByteArray svg = QByteArray::fromStdString(VectorClipboard::svg(paths));
    const QtVectorPainter painter;
    // 160 points at scale 2 make 320 pixels, the size of the peer's image. The peer loads the SVG
    // anew in each run, because its renderer is constructed inside the timed function.
    const auto [thumbs, svgs] = inTurns(
        5, [&] { benchmark::DoNotOptimize(VectorThumbnail::png(paths, 160, 2, 0.08, painter)); },
        [&] {
            QSvgRenderer renderer(svg);
            QImage image(320, 320, QImage::Format_ARGB32_Premultiplied);
            // A new QImage has undefined pixels, so it must be cleared before anything is drawn
            // over it.
            image.fill(Qt::transparent);
            QPainter p(&image);
            renderer.render(&p);
            p.end();
            benchmark::DoNotOptimize(image.bits());
        });
    print("VectorThumbnail::png, 10,000 paths x 100 points", thumbs, "");
    print("QSvgRenderer, the same SVG at 320 px (peer)", svgs, "");
    std::printf("  png %.2f x QSvgRenderer (limit 2)\n", thumbs.min() / svgs.min());

    // The content hash of 25 MB against OpenSSL's one-shot SHA256().
    std::string big(25'000'000, '\0');
    std::mt19937 random(3);
    // Keeps the low 8 bits of each draw. Filling the buffer here also means that neither side pays
    // for first touching its memory.
    for (auto& c : big) c = static_cast<char>(random());
    unsigned char digest[SHA256_DIGEST_LENGTH];
    const auto [hash, oneShot] = inTurns(
        7, [&] { benchmark::DoNotOptimize(DesignLibrary::hash(big)); },
        [&] { SHA256(reinterpret_cast<const unsigned char*>(big.data()), big.size(), digest); });
    print("DesignLibrary::hash, 25 MB", hash, "");
    print("OpenSSL SHA256() (peer)", oneShot, "");
    // The peer's time is on top here, unlike in the ratios above, so higher is better: 10 ms for
    // OpenSSL against 12.5 ms for ours gives 0.8.
    std::printf("  speed %.2f x OpenSSL's (limit at least 0.8)\n", oneShot.min() / hash.min());

    std::printf("load average after %.1f\n", bench::loadAverage());
    return 0;
}
