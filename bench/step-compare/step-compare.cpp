// Prints, for each STEP file named, the size and outline extent the import
// finds from the top, front and right, and the extent of the curves handed to
// the outline's trace, as JSON lines for a comparison against another reader.
// With "--faces VIEW" first, it also names the curved faces whose silhouette
// from that view reaches past the face's own edges: an outline past the traced
// curves is the trace's fault, curves past the part are the reader's.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "QuarnCore/STEP/STEPExtractor.h"
#include "QuarnCore/STEP/STEPFile.h"
#include "QuarnCore/STEP/STEPOutlines.h"

using namespace quarn;

namespace {

std::string quoted(const std::vector<std::string>& texts) {
    std::string out;
    for (const auto& t : texts) {
        out += out.empty() ? "\"" : ",\"";
        for (char c : t) out += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
        out += '"';
    }
    return out;
}

std::string box(const Rect2& b) {
    if (!(b.minX <= b.maxX)) return "null";
    return fmt::format("[{:.6f},{:.6f},{:.6f},{:.6f}]", b.minX, b.minY, b.maxX, b.maxY);
}

// Faces at the file's own coordinates, without the assembly's placements.
void printStrayFaces(const STEPFile& file, STEPOutlines::View view) {
    STEPExtractor ex(file, view);
    for (const auto& e : file.entities) {
        if (e.name() != "ADVANCED_FACE") continue;
        Rect2 edges = Rect2::empty, sil = Rect2::empty;
        eachBoundLoop(file, e, [&](const STEPEntity& loop) {
            if (auto list = loop[1].asList())
                for (const auto& item : *list) {
                    const auto* oriented = file.entity(item);
                    const auto* edge = oriented ? file.entity((*oriented)[3]) : nullptr;
                    if (!edge) continue;
                    if (auto c = ex.projectedEdge(*edge, Placement{})) edges = edges.unionWith(c->bounds());
                }
        });
        for (const auto& c : ex.silhouette(e, Placement{}).curves) sil = sil.unionWith(c.bounds());
        constexpr double past = 0.01;
        if (sil.minX <= sil.maxX && (sil.minX < edges.minX - past || sil.maxX > edges.maxX + past ||
                                     sil.minY < edges.minY - past || sil.maxY > edges.maxY + past)) {
            const auto* surface = file.entity(e[2]);
            std::puts(fmt::format("face #{} {} edges {} silhouette {}", e.id, surface ? surface->name() : "?",
                                  box(edges), box(sil))
                          .c_str());
        }
    }
}

// FNV-1a over the outlines' numbers as they are held.
std::uint64_t outlineBits(const std::vector<PathCurve>& outline) {
    std::uint64_t h = 1469598103934665603ULL;
    const auto add = [&](double v) {
        const auto bits = std::bit_cast<std::uint64_t>(v);
        for (int k = 0; k < 8; ++k) h = (h ^ ((bits >> (8 * k)) & 0xff)) * 1099511628211ULL;
    };
    for (const auto& c : outline) {
        add(c.start.x), add(c.start.y);
        for (const auto& s : c.segments) add(double(int(s.kind))), add(s.to.x), add(s.to.y), add(s.bulge), add(s.c1.x), add(s.c1.y), add(s.c2.x), add(s.c2.y);
    }
    return h;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == "--exact") {
        for (int i = 2; i < argc; ++i) {
            std::ifstream in(argv[i], std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            const STEPFile file = STEPFile::parse(text.str());
            for (auto view : STEPOutlines::allViews) {
                const auto r = STEPOutlines::extract(file, view);
                std::puts(fmt::format("{} {} {} outlines {:016x}", argv[i], STEPOutlines::rawValue(view), r.outline.size(),
                                      outlineBits(r.outline)).c_str());
            }
        }
        return 0;
    }
    int first = 1;
    std::optional<STEPOutlines::View> facesView;
    if (argc > 2 && std::string_view(argv[1]) == "--faces") {
        facesView = STEPOutlines::viewFromRawValue(argv[2]);
        first = 3;
    }
    for (int i = first; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        std::string line = fmt::format("{{\"file\":\"{}\"", argv[i]);
        try {
            const STEPFile file = STEPFile::parse(text.str());
            if (facesView) printStrayFaces(file, *facesView);
            for (auto view : {STEPOutlines::View::top, STEPOutlines::View::front, STEPOutlines::View::right}) {
                const auto r = STEPOutlines::extract(file, view);
                Rect2 outline = Rect2::empty;
                for (const auto& c : r.outline) outline = outline.unionWith(c.bounds());
                line += fmt::format(",\"{}\":{{\"size\":[{:.6f},{:.6f},{:.6f}],\"bounds\":{},\"outline\":{},"
                                    "\"traced\":{},\"outlines\":{},\"solids\":{},\"warnings\":[{}]}}",
                                    STEPOutlines::rawValue(view), r.sizeMM.x, r.sizeMM.y, r.sizeMM.z, box(r.bounds),
                                    box(outline), box(r.traced), r.outline.size(), r.solids, quoted(r.warnings));
            }
        } catch (const std::exception& e) {
            line += fmt::format(",\"error\":\"{}\"", e.what());
        }
        std::puts((line + "}").c_str());
    }
    return 0;
}
