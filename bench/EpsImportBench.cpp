// EPS import of a generated 20 MB drawing written the way cairo writes EPS (its
// prolog and short names, 100,000 paths, a few deflated ASCII85 pictures): MB/s,
// tokens per second, peak memory. The reader's inflater against zlib's
// uncompress on the same streams (ratio printed), and resampling a
// 10,000 x 5,000 picture to its 4000-pixel raster. A hostile 2.5 MB file of
// huge circles, held to the import point budget, with its peak memory.
#include <benchmark/benchmark.h>

#include <zlib.h>

#include <chrono>
#include <random>
#include <string>

#include <fmt/format.h>

#include "BenchSupport.h"
#include "QuarnCore/Import/EPS/EPSImporter.h"
#include "Turns.h"

using namespace quarn;

namespace {

// Loop passes in `drawing`, not painted shapes. It must stay at 4 or more, since `pathCount / 4`
// is a divisor there.
constexpr int pathCount = 100'000;
// Sets the sample count, the picture dictionary in `drawing` and the size of zlib's output buffer
// alike, at one byte per sample.
constexpr int pictureSide = 1000;

EPSFilters::Bytes deflate(const EPSFilters::Bytes& data) {
    // `compressBound` gives the worst-case length, so the buffer fits even data that doesn't
    // shrink. `compress2` then overwrites `size` with the length really written, and the resize
    // cuts the buffer to that.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    EPSFilters::Bytes out(size);
    compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 6);
    out.resize(size);
    return out;
}

std::string ascii85(const EPSFilters::Bytes& data) {
    std::string out;
    for (std::size_t i = 0; i < data.size(); i += 4) {
        std::uint32_t v = 0;
        const std::size_t n = std::min<std::size_t>(4, data.size() - i);
        // Packs four bytes big-endian, padding a short last group with zeros. A lone byte 0x41
        // becomes 0x41000000, whose first base-85 digits are 20 and 75, so it is written as "5l".
        for (std::size_t k = 0; k < 4; ++k) v = v << 8 | (k < n ? data[i + k] : 0);
        // 'z' stands for four zero bytes, so a shorter last group of zeros must still be spelled
        // out in digits, or the decoder would gain bytes.
        if (v == 0 && n == 4) {
            out += 'z';
            continue;
        }
        char group[5];
        // The remainders come out lowest digit first, hence the fill from the end. Five digits are
        // enough because 85^5 exceeds 2^32.
        for (int k = 4; k >= 0; --k) {
            group[k] = static_cast<char>('!' + v % 85);
            v /= 85;
        }
        // A group of n bytes needs n + 1 characters, which tells the decoder how many bytes to
        // keep.
        out.append(group, n + 1);
        // A group adds five characters, so the length can't step over the window of remainders 0
        // to 4: the first break comes at 80. Runs of 'z' skip this test and may make longer lines.
        if (out.size() % 80 < 5) out += '\n';
    }
    // '~' lies outside the digit range '!' to 'u', so the end mark can't occur earlier in the
    // data. `tokenCount` relies on this to find the end of a picture.
    return out + "~>";
}

// A smooth picture with some noise, as flattened shading looks.
EPSFilters::Bytes pictureSamples(int seed) {
    std::mt19937 rng(static_cast<unsigned>(seed));
    EPSFilters::Bytes out(static_cast<std::size_t>(pictureSide) * pictureSide);
    // The ramp reaches 1998 / 5 = 399 before noise, so the cast to a byte wraps it: where x + y is
    // 1280, the 256 starts again from 0.
    for (int y = 0; y < pictureSide; ++y)
        for (int x = 0; x < pictureSide; ++x)
            out[static_cast<std::size_t>(y * pictureSide + x)] = static_cast<std::uint8_t>((x + y) / 5 + rng() % 8);
    return out;
}

// Built once and shared, so the import and the inflater comparison work on identical streams.
const std::vector<EPSFilters::Bytes>& deflatedPictures() {
    static const std::vector<EPSFilters::Bytes> streams = [] {
        std::vector<EPSFilters::Bytes> out;
        for (int i = 0; i < 4; ++i) out.push_back(deflate(pictureSamples(i)));
        return out;
    }();
    return streams;
}

const std::string& drawing() {
    static const std::string text = [] {
        // The closing `cm` flips the y axis to count down from the top: y = 1900 lands at 2000 -
        // 1900 = 100. Its `q` is balanced by the `Q` written after the loop.
        std::string ps = "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: cairo 1.16.0 (https://cairographics.org)\n"
                         "%%BoundingBox: 0 0 2000 2000\n%%EndComments\n%%BeginProlog\n50 dict begin\n"
                         "/q { gsave } bind def\n/Q { grestore } bind def\n/cm { 6 array astore concat } bind def\n"
                         "/m { moveto } bind def\n/l { lineto } bind def\n/c { curveto } bind def\n"
                         "/h { closepath } bind def\n/S { stroke } bind def\n/f { fill } bind def\n"
                         "/rg { setrgbcolor } bind def\n/w { setlinewidth } bind def\nend\n%%EndProlog\n%%Page: 1 1\n"
                         "q 1 0 0 -1 0 2000 cm\n";
        std::mt19937 rng(11);
        // Stopping at 1900 leaves room for the pictures, which extend 100 units from x and y,
        // inside the 2000-unit bounding box.
        std::uniform_real_distribution<double> u(0, 1900);
        const auto& pictures = deflatedPictures();
        for (int i = 0; i < pathCount; ++i) {
            const double x = u(rng), y = u(rng);
            ps += fmt::format("{:.6f} {:.6f} {:.6f} rg\n", (i % 7) / 7.0, (i % 5) / 5.0, (i % 3) / 3.0);
            // Every third pass writes two shapes, a rectangle and a triangle; the others write one
            // closed outline with rounded corners.
            if (i % 3 == 0) {
                ps += fmt::format("{:.2f} {:.2f} {:.2f} {:.2f} re f\n{:.2f} {:.2f} m {:.2f} {:.2f} l {:.2f} {:.2f} l h S\n", x,
                                  y, 12.5, 8.25, x + 2, y + 2, x + 6, y + 2, x + 4, y + 6);
            } else {
                ps += fmt::format("{:.2f} {:.2f} m {:.2f} {:.2f} l {:.2f} {:.2f} {:.2f} {:.2f} {:.2f} {:.2f} c "
                                  "{:.2f} {:.2f} l {:.2f} {:.2f} {:.2f} {:.2f} {:.2f} {:.2f} c h\n0.5 w S\n",
                                  x, y, x + 20, y, x + 25, y + 5, x + 25, y + 15, x + 20, y + 20, x, y + 20, x - 5, y + 15,
                                  x - 5, y + 5, x, y);
            }
            // True at i = 0, 25,000, 50,000 and 75,000, which picks pictures 0 to 3 in turn.
            if (i % (pathCount / 4) == 0) {
                ps += fmt::format("q {} 0 0 {} {:.1f} {:.1f} cm\n<< /ImageType 1 /Width {} /Height {} /BitsPerComponent 8 "
                                  "/Decode [0 1] /ImageMatrix [{} 0 0 -{} 0 {}] /DataSource currentfile /ASCII85Decode "
                                  "filter /FlateDecode filter >> image\n",
                                  100, 100, x, y, pictureSide, pictureSide, pictureSide, pictureSide, pictureSide);
                // `currentfile` makes the interpreter read samples from the text right behind
                // `image`, so nothing may be written between the dictionary and this data.
                ps += ascii85(pictures[static_cast<std::size_t>(i / (pathCount / 4)) % pictures.size()]) + "\nQ\n";
            }
        }
        ps += "Q\nshowpage\n%%Trailer\nend\n%%EOF\n";
        return ps;
    }();
    return text;
}

// Tokens the interpreter reads: picture data is passed over, not tokenised.
std::size_t tokenCount(const std::string& text) {
    const EPSImporter::ByteView b(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    EPSImporter::Lexer lexer{b, 0};
    std::size_t n = 0;
    while (const auto t = lexer.next()) {
        ++n;
        // The encoded data may contain '(', '<' or '%', which would be read as PostScript syntax,
        // so the position jumps past "~>". Without an end mark it stays put and counting goes on
        // from there.
        if (t->kind == EPSImporter::Token::Kind::name && t->text == "image")
            if (const auto end = EPSFilters::find(b, "~>", lexer.pos)) lexer.pos = *end + 2;
    }
    return n;
}

void BM_EpsImport(benchmark::State& state) {
    const std::string& text = drawing();
    const EPSImporter::ByteView bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    std::size_t paths = 0, images = 0;
    for (auto _ : state) {
        const auto r = EPSImporter::importEPS(bytes, "Bench");
        paths = r.paths.size();
        images = r.images.size();
        benchmark::DoNotOptimize(r.paths.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
    // The tokens are counted after the timed loop, so this extra pass over the text doesn't slow
    // the measured import.
    state.counters["tokens/s"] =
        benchmark::Counter(static_cast<double>(tokenCount(text) * state.iterations()), benchmark::Counter::kIsRate);
    state.counters["paths"] = static_cast<double>(paths);
    state.counters["images"] = static_cast<double>(images);
    state.counters["peakMB"] = bench::peakMemoryMB();
}
BENCHMARK(BM_EpsImport)->Unit(benchmark::kMillisecond);

// About 2.5 MB of circles of a million points radius, each flattening to about
// 13,000 points: held to the import point budget. CPU time per import, peak
// memory of one import and the output units made per byte of file.
void BM_EpsImportHugeCircles(benchmark::State& state) {
    // Static because the library may call this function several times while it settles on an
    // iteration count.
    static const std::string text = [] {
        std::string ps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 100\n%%EndProlog\n";
        // The centre moves by one unit per circle. At 23 to 27 bytes a line this gives about
        // 93,000 circles, or some 1.2 billion points if all were flattened.
        for (int i = 0; ps.size() < 2'500'000; ++i) ps += fmt::format("{} 0 1e6 0 360 arc fill\n", i);
        return ps + "%%EOF\n";
    }();
    const EPSImporter::ByteView bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    std::size_t produced = 0;
    for (auto _ : state) {
        const auto r = EPSImporter::importEPS(bytes, "Bench");
        produced = r.produced;
        benchmark::DoNotOptimize(r.paths.data());
    }
    state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
    state.counters["producedPerByte"] = static_cast<double>(produced) / static_cast<double>(text.size());
    state.counters["peakRSSMB"] = bench::peakMemoryOfMB([&] { benchmark::DoNotOptimize(EPSImporter::importEPS(bytes, "Bench")); });
}
BENCHMARK(BM_EpsImportHugeCircles)->Unit(benchmark::kMillisecond);

// Our inflater and zlib's on the same streams in turns; above 1, ours takes longer.
void BM_InflateAgainstZlib(benchmark::State& state) {
    const auto& streams = deflatedPictures();
    const std::size_t original = static_cast<std::size_t>(pictureSide) * pictureSide;
    for (auto _ : state) {
        const bench::Turns t = bench::inTurns(
            9,
            [&] {
                for (const auto& s : streams) benchmark::DoNotOptimize(EPSFilters::flate(s, 0));
            },
            [&] {
                EPSFilters::Bytes out(original);
                for (const auto& s : streams) {
                    // `uncompress` takes the buffer's capacity here and replaces it with the
                    // decoded length, so it must be set anew for each stream.
                    uLongf size = static_cast<uLongf>(out.size());
                    uncompress(out.data(), &size, s.data(), static_cast<uLong>(s.size()));
                    benchmark::DoNotOptimize(out.data());
                }
            });
        bench::reportTurns(state, "FlateDecode", "zlib uncompress", 1, t);
        const double outBytes = static_cast<double>(original * streams.size());
        // Rates count decoded bytes against the fastest turn: 4,000,000 bytes in 0.01 s would give
        // 400 MB/s.
        state.counters["oursMB/s"] = outBytes / bench::minAndMedian(t.ours).first / 1e6;
        state.counters["zlibMB/s"] = outBytes / bench::minAndMedian(t.peer).first / 1e6;
    }
}
// One iteration is enough, as it already holds all the turns, which are timed separately.
BENCHMARK(BM_InflateAgainstZlib)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_ResampleLargePicture(benchmark::State& state) {
    // One byte for each of the 10,000 x 5,000 samples, all of value 90. The transform scales the
    // picture to 500 x 250 units, with the first row at y = 250.
    const EPSImporter::Picture picture{10'000, 5'000, EPSFilters::Bytes(50'000'000, 90), Transform2D(0.05, 0, 0, -0.05, 0, 250)};
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto png = picture.pngData();
        // A `pngBytes` of 0 shows that no PNG was produced.
        bytes = png ? png->size() : 0;
        benchmark::DoNotOptimize(png);
    }
    state.counters["pngBytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ResampleLargePicture)->Unit(benchmark::kMillisecond);

} // namespace
