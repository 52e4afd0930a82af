// motion-check: reads G-code files back through the application's own motion
// reader, for the real-window road scripts to check what a run saved.
//
//   motion-check [--within X0,Y0,X1,Y1] [--laser S] [--need-cuts] [--need-power] file...
//
// Prints one line a file: its lines, moves, cutting moves and the XY box the
// cuts reach (mm). Fails (exit 1) when a file cannot be read, holds no move, a
// coordinate is not finite, a cut leaves the box --within gives, or (with
// --need-cuts / --need-power) no move cuts / none has power. --laser reads
// the files as a laser in laser mode whose full power is S.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "QuarnCore/Simulation/GcodeMotion.h"

namespace {

int usage(const char* message) {
    std::fprintf(stderr,
                 "motion-check: %s\nusage: motion-check [--within X0,Y0,X1,Y1] [--laser S] [--need-cuts] [--need-power] file...\n",
                 message);
    return 2;
}

bool finite(const quarn::Vec3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

} // namespace

int main(int argc, char** argv) {
    bool within = false, needCuts = false, needPower = false;
    double laserPower = 0;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--within") {
            if (i + 1 >= argc || std::sscanf(argv[++i], "%lf,%lf,%lf,%lf", &x0, &y0, &x1, &y1) != 4)
                return usage("--within takes X0,Y0,X1,Y1");
            within = true;
        } else if (arg == "--laser") {
            if (i + 1 >= argc || std::sscanf(argv[++i], "%lf", &laserPower) != 1 || !(laserPower > 0))
                return usage("--laser takes the S value of full power");
        } else if (arg == "--need-cuts") {
            needCuts = true;
        } else if (arg == "--need-power") {
            needPower = true;
        } else {
            files.push_back(arg);
        }
    }
    if (files.empty()) return usage("no file");
    bool ok = true;
    for (const std::string& file : files) {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            std::printf("%s: can't read\n", file.c_str());
            ok = false;
            continue;
        }
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        quarn::GcodeMotion::Start start;
        start.rapidRate = 3000;
        if (laserPower > 0) {
            start.maxPower = laserPower;
            start.laserMode = true;
        }
        const auto segments = quarn::GcodeMotion::parse(text, start);
        std::size_t cuts = 0, powered = 0, outside = 0, broken = 0;
        double lox = std::numeric_limits<double>::infinity(), loy = lox, hix = -lox, hiy = -lox;
        for (const auto& s : segments) {
            if (!finite(s.start) || !finite(s.end)) {
                ++broken;
                continue;
            }
            if (s.kind != quarn::MotionSegment::Kind::cut) continue;
            ++cuts;
            if (s.power > 0) ++powered;
            for (const auto& p : {s.start, s.end}) {
                lox = std::min(lox, p.x), loy = std::min(loy, p.y), hix = std::max(hix, p.x), hiy = std::max(hiy, p.y);
                if (within && (p.x < x0 - 1e-6 || p.x > x1 + 1e-6 || p.y < y0 - 1e-6 || p.y > y1 + 1e-6)) ++outside;
            }
        }
        std::ostringstream box;
        if (cuts) box << " cuts reach X " << lox << "…" << hix << " Y " << loy << "…" << hiy;
        std::printf("%s: %zu lines, %zu moves, %zu cutting, %zu with power%s\n", file.c_str(),
                    quarn::GcodeMotion::lineCount(text), segments.size(), cuts, powered, box.str().c_str());
        const char* fault = segments.empty()        ? "no move"
                            : broken                ? "a coordinate that is not finite"
                            : outside               ? "cuts outside the box"
                            : needCuts && !cuts     ? "no cutting move"
                            : needPower && !powered ? "no move with power"
                                                    : nullptr;
        if (fault) {
            std::printf("%s: %s\n", file.c_str(), fault);
            ok = false;
        }
    }
    return ok ? 0 : 1;
}
