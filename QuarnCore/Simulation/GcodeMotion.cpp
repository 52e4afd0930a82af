#include "QuarnCore/Simulation/GcodeMotion.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

#include <unicode/uchar.h>

namespace quarn::GcodeMotion {

namespace {

// Decodes one UTF-8 code point and advances p; a malformed sequence reads as
// U+FFFD and consumes one byte, so scanning always moves on.
char32_t decode(const char*& p, const char* end) {
    const auto b0 = static_cast<unsigned char>(*p);
    if (b0 < 0x80) {
        ++p;
        return b0;
    }
    int extra = 0;
    char32_t c = 0;
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1;
        c = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        c = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3;
        c = b0 & 0x07;
    } else {
        ++p;
        return 0xFFFD;
    }
    if (end - p <= extra) {
        ++p;
        return 0xFFFD;
    }
    for (int k = 1; k <= extra; ++k) {
        const auto b = static_cast<unsigned char>(p[k]);
        if ((b & 0xC0) != 0x80) {
            ++p;
            return 0xFFFD;
        }
        c = (c << 6) | (b & 0x3F);
    }
    p += extra + 1;
    return c;
}

char32_t upper(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c;
    return static_cast<char32_t>(u_toupper(static_cast<UChar32>(c)));
}

bool isLetter(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    return u_isalpha(static_cast<UChar32>(c));
}

// Any character with a numeric value (other scripts' digits, fractions,
// superscripts) belongs to a number's run, so that it spoils the run
// instead of being skipped.
bool isNumeric(char32_t c) {
    if (c < 0x80) return c >= '0' && c <= '9';
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// A plain decimal: optional sign, ASCII digits, optional fraction, at least
// one digit; nothing else. Numbers too large to be finite read as none;
// numbers too small for a double read as zero.
std::optional<double> readDecimal(std::string_view run) {
    std::size_t i = 0;
    bool negative = false;
    if (i < run.size() && (run[i] == '+' || run[i] == '-')) negative = run[i++] == '-';
    const std::size_t body = i;
    std::size_t intDigits = 0, significantIntDigits = 0, fracDigits = 0;
    while (i < run.size() && run[i] >= '0' && run[i] <= '9') {
        if (run[i] != '0' || significantIntDigits > 0) ++significantIntDigits;
        ++intDigits;
        ++i;
    }
    if (i < run.size() && run[i] == '.') {
        ++i;
        while (i < run.size() && run[i] >= '0' && run[i] <= '9') {
            ++fracDigits;
            ++i;
        }
    }
    if (i != run.size() || intDigits + fracDigits == 0) return std::nullopt;
    double value = 0;
    const char* first = run.data() + body;
    const char* last = run.data() + run.size();
    const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::fixed);
    if (ec == std::errc::result_out_of_range) {
        if (significantIntDigits > 0) return std::nullopt; // overflow
        value = 0;                                         // underflow
    } else if (ec != std::errc() || ptr != last || !std::isfinite(value)) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

// Calls emit(letter, value) for every readable word of one line.
template <typename Emit> void scanWords(std::string_view line, Emit&& emit) {
    // ";" is ASCII and never part of a multi-byte sequence, so cutting bytes is safe.
    if (const auto semi = line.find(';'); semi != std::string_view::npos) line = line.substr(0, semi);
    const char* p = line.data();
    const char* const end = p + line.size();
    int depth = 0;
    std::array<char, 64> small{};
    std::string big;
    while (p < end) {
        const char32_t c = upper(decode(p, end));
        if (c == '(') {
            ++depth;
            continue;
        }
        if (c == ')') {
            if (depth > 0) --depth;
            continue;
        }
        if (depth > 0 || !isLetter(c)) continue;
        while (p < end && *p == ' ') ++p;
        // The run: the longest stretch of numeric characters, ".", "-" and "+".
        std::size_t n = 0;
        bool ascii = true, spilled = false;
        while (p < end) {
            const char* q = p;
            const char32_t d = decode(q, end);
            if (!(isNumeric(d) || d == '.' || d == '-' || d == '+')) break;
            if (d >= 0x80) ascii = false;
            if (ascii) {
                if (!spilled && n < small.size()) {
                    small[n] = static_cast<char>(d);
                } else {
                    if (!spilled) big.assign(small.data(), n);
                    spilled = true;
                    big.push_back(static_cast<char>(d));
                }
                ++n;
            }
            p = q;
        }
        if (!ascii || n == 0) continue;
        const std::string_view run = spilled ? std::string_view(big) : std::string_view(small.data(), n);
        if (const auto v = readDecimal(run)) emit(c, *v);
    }
}

// The integer nearest to v, ties away from zero, when it fits 64 bits.
std::optional<std::int64_t> nearestInteger(double v) {
    const double r = std::round(v);
    if (!(std::abs(r) < 9.2e18)) return std::nullopt;
    return static_cast<std::int64_t>(r);
}

enum Axis { X, Y, Z, I, J, K, P, R, S, axisCount };

int axisOf(char32_t letter) {
    switch (letter) {
    case 'X': return X;
    case 'Y': return Y;
    case 'Z': return Z;
    case 'I': return I;
    case 'J': return J;
    case 'K': return K;
    case 'P': return P;
    case 'R': return R;
    case 'S': return S;
    default: return -1;
    }
}

// What one line says, gathered before anything is applied.
struct LineWords {
    std::vector<std::int64_t> g; // ten times the G value
    std::vector<std::int64_t> m;
    std::array<double, axisCount> value{};
    std::array<bool, axisCount> has{};
    std::optional<double> f;
    bool any = false;

    void clear() {
        g.clear();
        m.clear();
        has.fill(false);
        f.reset();
        any = false;
    }
    bool present(Axis a) const { return has[a]; }
};

void gather(std::string_view line, LineWords& w) {
    w.clear();
    scanWords(line, [&w](char32_t letter, double v) {
        w.any = true;
        if (letter == 'G') {
            if (const auto code = nearestInteger(v * 10)) w.g.push_back(*code);
        } else if (letter == 'M') {
            if (const auto code = nearestInteger(v)) w.m.push_back(*code);
        } else if (letter == 'F') {
            w.f = v;
        } else if (const int a = axisOf(letter); a >= 0) {
            w.value[a] = v;
            w.has[a] = true;
        }
    });
}

enum class Mode { rapid, line, cw, ccw };

// Centre of the radius form; see the offset form at the call site.
Vec3 radiusCenter(const Vec3& from, const Vec3& to, double r, bool clockwise, ArcPlane plane) {
    const PlanePoint s = toPlane(from, plane), e = toPlane(to, plane);
    const double du = e.u - s.u, dv = e.v - s.v;
    const double chord = std::hypot(du, dv);
    if (!(chord > 1e-12)) return from;
    double sigma = clockwise ? -1 : 1;
    if (r < 0) sigma = -sigma; // a negative R asks for the longer way round
    const double h2 = r * r - chord * chord / 4;
    const double h = sigma * std::sqrt(std::max(h2, 0.0));
    return fromPlane({s.u + du / 2 - dv * h / chord, s.v + dv / 2 + du * h / chord, s.w}, plane);
}

} // namespace

std::size_t lineCount(std::string_view text) {
    std::size_t n = 0;
    forEachLine(text, [&n](std::string_view) { ++n; });
    return n;
}

std::vector<Word> words(std::string_view line) {
    std::vector<Word> out;
    scanWords(line, [&out](char32_t letter, double v) { out.push_back({letter, v}); });
    return out;
}

std::vector<MotionSegment> parse(std::string_view text, const Start& start) {
    std::vector<MotionSegment> out;
    // A line makes at most one segment; reserving for every line spares the
    // copies of a growing list, and pages never written are never touched.
    // Capped, so a text of blank lines cannot ask for an absurd reservation.
    constexpr std::size_t reserveCap = std::size_t{1} << 21;
    out.reserve(std::min(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1, reserveCap));
    parseEach(text, start, [&out](const MotionSegment& m) { out.push_back(m); });
    return out;
}

// What holds between lines, so that a program read in pieces reads as one.
struct PieceReader::State {
    Start start;
    std::function<void(const MotionSegment&)> take;
    Vec3 position;
    Mode mode = Mode::rapid;
    ArcPlane plane = ArcPlane::xy;
    double scale = 1;
    bool absolute = true;
    double feed = 0;
    double spindle = 0;
    bool beamOn = false;
    std::int64_t lineIndex = 0;
    double rapidRate = 1;
    bool hasMaxPower = false;
    double maxPower = 1;
    LineWords w;

    void line(std::string_view line);
};

PieceReader::PieceReader(const Start& start, std::function<void(const MotionSegment&)> take)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.start = start;
    s.take = std::move(take);
    s.position = start.position;
    s.scale = start.units.mmPerUnit();
    s.beamOn = start.beamOn;
    s.rapidRate = std::max(start.rapidRate, 1.0);
    s.hasMaxPower = start.maxPower && *start.maxPower > 0;
    s.maxPower = s.hasMaxPower ? *start.maxPower : 1;
}

PieceReader::~PieceReader() = default;

void PieceReader::read(std::string_view piece) {
    forEachLine(piece, [this](std::string_view line) { state_->line(line); });
}

std::int64_t PieceReader::lines() const { return state_->lineIndex; }

void parseEach(std::string_view text, const Start& start, const std::function<void(const MotionSegment&)>& take) {
    PieceReader(start, take).read(text);
}

void PieceReader::State::line(std::string_view line) {
    using Kind = MotionSegment::Kind;
    {
        const std::int64_t index = lineIndex++;
        gather(line, w);
        if (!w.any) return;

        bool dwell = false;
        for (const std::int64_t g : w.g) {
            switch (g) {
            case 0: mode = Mode::rapid; break;
            case 10: mode = Mode::line; break;
            case 20: mode = Mode::cw; break;
            case 30: mode = Mode::ccw; break;
            case 40: dwell = true; break;
            case 170: plane = ArcPlane::xy; break;
            case 180: plane = ArcPlane::zx; break;
            case 190: plane = ArcPlane::yz; break;
            case 200: scale = 25.4; break;
            case 210: scale = 1.0; break;
            case 900: absolute = true; break;
            case 910: absolute = false; break;
            default: break;
            }
        }

        const bool sIsDwellTime = dwell && w.present(S) && !w.present(P);
        if (w.present(S) && !sIsDwellTime) spindle = w.value[S];
        // A feed that scales past the largest double is unreadable, like its word.
        if (w.f && std::isfinite(*w.f * scale)) feed = *w.f * scale;
        for (const std::int64_t m : w.m) {
            if (m == 3 || m == 4) beamOn = true;
            else if (m == 5) beamOn = false;
        }

        double power = 0;
        if (hasMaxPower && beamOn && !(start.laserMode && mode == Mode::rapid))
            power = std::clamp(spindle / maxPower, 0.0, 1.0);

        if (dwell) {
            double seconds = 0;
            if (w.present(P)) seconds = std::max(w.value[P], 0.0) / (start.dwellMilliseconds ? 1000 : 1);
            else if (w.present(S)) seconds = std::max(w.value[S], 0.0);
            if (seconds > 0)
                take({Kind::dwell, position, position, std::nullopt, ArcPlane::xy, false, 0, power, seconds, index});
            return;
        }
        if (!w.present(X) && !w.present(Y) && !w.present(Z)) return;

        Vec3 target = position;
        const auto axisTarget = [&](Axis a, double current) {
            if (!w.present(a)) return current;
            const double v = absolute ? w.value[a] * scale : current + w.value[a] * scale;
            return std::isfinite(v) ? v : current;
        };
        target.x = axisTarget(X, position.x);
        target.y = axisTarget(Y, position.y);
        target.z = axisTarget(Z, position.z);

        MotionSegment seg{Kind::cut, position, target, std::nullopt, ArcPlane::xy, false, std::max(feed, 1.0),
                          power, 0, index};
        if (mode == Mode::rapid) {
            seg.kind = Kind::rapid;
            seg.feed = rapidRate;
            seg.power = 0;
        } else if (mode == Mode::cw || mode == Mode::ccw) {
            seg.clockwise = mode == Mode::cw;
            seg.plane = plane;
            if (w.present(R) && !w.present(I) && !w.present(J) && !w.present(K)) {
                seg.center = radiusCenter(position, target, w.value[R] * scale, seg.clockwise, plane);
            } else {
                const auto offset = [&](Axis a) { return w.present(a) ? w.value[a] * scale : 0.0; };
                seg.center = Vec3(position.x + offset(I), position.y + offset(J), position.z + offset(K));
            }
        }
        // Before any feed rate the controller refuses the move (Grbl's
        // error:22); it is drawn but not timed, so it cannot swell the estimate.
        if (seg.kind == Kind::cut && !(feed > 0)) seg.feed = 0;
        const double length = seg.length();
        // A segment whose size overflows is dropped like one too short to see.
        if (length > 1e-9 && std::isfinite(length)) {
            seg.seconds = seg.feed > 0 ? length / seg.feed * 60 : 0;
            take(seg);
        }
        position = target;
    }
}

} // namespace quarn::GcodeMotion
