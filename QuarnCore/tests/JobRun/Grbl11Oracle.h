/*
 * Decides whether Grbl 1.1 would take a line and tracks the modes and position it leaves behind.
 * The raw text is first reduced to the characters Grbl keeps, then read word by word into modal
 * groups, a claim on the axis words and a value table. Checks on the whole block follow, in an
 * order that decides which error code wins when several apply. A caller passes lines in program
 * order with the same State, because motion, plane, feed and position carry over from line to
 * line.
 */
#pragma once

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>

// A small reader of Grbl 1.1's block rules, written from its parser's order of
// checks, for testing what a job sends; it shares no code with the product.
namespace grbl11oracle {

struct State {
    int motion = 0; // 0 1 2 3 38 80
    int plane = 17;
    // 0 means no rate is set. The number stays as written, without unit conversion, because the
    // only question asked of it is whether it is above zero.
    double feed = 0;
    bool inverseTime = false; // G93
    bool inches = false;      // G20
    bool incremental = false; // G91
    // Machine position and the G92 offset, in millimetres, as after a reset
    // of a board whose stored offsets are all zero.
    float machine[3] = {0, 0, 0};
    // Work position is machine minus this offset.
    float g92[3] = {0, 0, 0};
};

// 0 when Grbl 1.1 (default build) takes the block, otherwise its error code.
// The state moves on only for a taken block.
inline int error(const std::string& raw, State& state) {
    // The serial reader: the port takes the realtime bytes off first; then
    // spaces, control characters, "/" and comments go, and the 80th kept
    // character overflows the line.
    std::string b;
    bool parenthesis = false, semicolon = false, overflow = false;
    for (const char ch : raw) {
        const auto c = static_cast<unsigned char>(ch);
        // Tested before the comment state, so these bytes vanish inside comments too and never
        // count towards the length.
        if (c == '?' || c == '!' || c == '~' || c == 0x18 || c > 0x7F)
            continue;
        if (parenthesis || semicolon || overflow) {
            // A ")" ends only a parenthesis comment; after ";" or an overflow the rest of the line
            // is swallowed.
            if (c == ')')
                parenthesis = false;
            continue;
        }
        if (c <= ' ' || c == '/')
            continue;
        if (c == '(')
            parenthesis = true;
        else if (c == ';')
            semicolon = true;
        else if (b.size() >= 79)
            overflow = true;
        else
            b += static_cast<char>(std::toupper(c));
    }
    if (overflow)
        return 11;
    // Who uses the block's X, Y and Z words. Only one command per block may claim them.
    enum { none, nonModalAxis, motionAxis, toolAxis };
    int axisCommand = none;
    std::set<int> groups;
    // Holds each value word's letter until some command uses it. Whatever is left at the end is
    // error 36.
    std::set<char> words;
    double value[26] = {};
    // -1 means the block doesn't say, so the mode in the state applies.
    int motion = -1, plane = -1, nonModal = -1, feedMode = -1;
    bool inches = state.inches, incremental = state.incremental;
    bool nonModalPointOne = false;
    std::size_t i = 0;
    while (i < b.size()) {
        const char letter = b[i++];
        if (letter < 'A' || letter > 'Z')
            return 1;
        std::size_t j = i;
        if (j < b.size() && (b[j] == '-' || b[j] == '+'))
            ++j;
        const std::size_t digits = j;
        bool point = false;
        // A second point ends the number and is then read as a letter: "X1.2.3" stops at 1.2 and
        // answers error 1. Exponents aren't read either, so "X1E2" is X1 followed by an E word.
        while (j < b.size() && (std::isdigit(static_cast<unsigned char>(b[j])) || (b[j] == '.' && !point))) {
            point |= b[j] == '.';
            ++j;
        }
        // A letter with no number, a bare sign or a lone point has no digits to read.
        if (j == digits || (j == digits + 1 && b[digits] == '.'))
            return 2;
        const double v = std::strtod(b.substr(i, j - i).c_str(), nullptr);
        i = j;
        const int whole = static_cast<int>(std::trunc(v));
        // The decimals in hundredths, rounded because 91.1 - 91 isn't exactly 0.1: G91.1 gives 10
        // and G38.2 gives 20. A case that accepts a decimal code sets this back to 0, as anything
        // left over is refused below.
        int mantissa = static_cast<int>(std::lround(100 * (v - whole)));
        // A second code from the same group is error 21. M codes use keys from 104 up so that they
        // can't collide with the G groups.
        auto group = [&](int g) { return groups.insert(g).second ? 0 : 21; };
        auto claimAxes = [&](int kind) {
            if (axisCommand != none)
                return 24;
            axisCommand = kind;
            return 0;
        };
        int e = 0;
        if (letter == 'G') {
            switch (whole) {
            case 10:
            case 28:
            case 30:
            case 92:
                // Plain G10, G28, G30 and G92 claim the axis words. G28.1, G30.1 and G92.1 don't,
                // and their decimal is cleared as accepted. G10.1 keeps its decimal and ends in
                // error 23.
                if (mantissa == 0)
                    e = claimAxes(nonModalAxis);
                else if (whole != 10 && mantissa == 10)
                    nonModalPointOne = true, mantissa = 0;
                if (!e)
                    e = group(0);
                nonModal = whole;
                break;
            case 4:
            case 53:
                e = group(0);
                nonModal = whole;
                break;
            case 0:
            case 1:
            case 2:
            case 3:
            case 38:
                if (whole == 38) {
                    if (mantissa != 20 && mantissa != 30 && mantissa != 40 && mantissa != 50)
                        return 20;
                    mantissa = 0;
                }
                // The claim comes before the group, so "G0G1" answers 24 rather than 21.
                e = claimAxes(motionAxis);
                // G80 joins the motion group but claims no axes, so "G0G80" gets past the claim
                // and fails as 21.
                [[fallthrough]];
            case 80:
                if (!e)
                    e = group(1);
                motion = whole;
                break;
            case 17:
            case 18:
            case 19:
                e = group(2);
                plane = whole;
                break;
            case 90:
            case 91:
                // G91.1 has a group of its own and leaves the distance mode alone; G90.1 falls
                // through to error 20.
                if (mantissa == 10 && whole == 91) {
                    mantissa = 0;
                    e = group(4);
                } else if (mantissa == 0) {
                    e = group(3);
                    incremental = whole == 91;
                } else {
                    return 20;
                }
                break;
            case 93:
            case 94:
                e = group(5);
                feedMode = whole;
                break;
            case 20:
            case 21:
                e = group(6);
                inches = whole == 20;
                break;
            case 40:
                e = group(7);
                break;
            case 43:
            case 49:
                // Of the two, only G43.1 takes axis words. Plain G43 is refused because its
                // decimals aren't 10.
                if (whole == 43) {
                    if (mantissa != 10)
                        return 20;
                    mantissa = 0;
                    e = claimAxes(toolAxis);
                }
                if (!e)
                    e = group(8);
                break;
            case 54:
            case 55:
            case 56:
            case 57:
            case 58:
            case 59:
                e = group(12);
                break;
            case 61:
                if (mantissa != 0)
                    return 20;
                e = group(13);
                break;
            default:
                return 20;
            }
            if (e)
                return e;
            // Decimals no case accepted, as in G1.5.
            if (mantissa > 0)
                return 23;
            continue;
        }
        if (letter == 'M') {
            if (mantissa > 0)
                return 23;
            switch (whole) {
            case 0:
            case 1:
            case 2:
            case 30:
                e = group(104);
                break;
            case 3:
            case 4:
            case 5:
                e = group(107);
                break;
            case 8:
            case 9:
                e = group(108);
                break;
            default:
                return 20; // M7 and M56 are left out of a default build
            }
            if (e)
                return e;
            continue;
        }
        if (std::string("FIJKLNPRSTXYZ").find(letter) == std::string::npos)
            return 20;
        if (!words.insert(letter).second)
            return 25;
        if (std::string("FNPST").find(letter) != std::string::npos && v < 0)
            return 4;
        if (letter == 'T' && v > 255)
            return 38;
        value[letter - 'A'] = v;
    }
    // Looks at the words not yet used, so its answer changes as letters are erased below. The axis
    // flags are taken now, before that happens.
    auto has = [&](char c) { return words.count(c) > 0; };
    const bool given[3] = {has('X'), has('Y'), has('Z')};
    const bool axes = given[0] || given[1] || given[2];
    // Bare axis words belong to the motion mode in force, so "X1" after G1 is a feed move.
    if (axes && axisCommand == none)
        axisCommand = motionAxis;
    if (has('N') && value['N' - 'A'] > 9999999)
        return 27;
    const int blockMotion = motion >= 0 ? motion : state.motion;
    const int blockPlane = plane >= 0 ? plane : state.plane;
    // In G93 a rate lasts one block, and none carries over into G94 from it.
    const bool inverseTime = feedMode >= 0 ? feedMode == 93 : state.inverseTime;
    // After "G93G1X1F2", a line "G94" leaves the feed at 0, and "G1X2" then fails with error 22.
    double feed = inverseTime || state.inverseTime ? 0 : state.feed;
    if (has('F'))
        feed = value['F' - 'A'];
    // Allowed in any block, so they never count as left over. F has to be read before it is
    // erased.
    for (char c : {'N', 'F', 'S', 'T'})
        words.erase(c);
    if (nonModal == 4) {
        if (!has('P'))
            return 28;
        words.erase('P');
    }
    if (nonModal == 10) {
        // Axis words first; of L and P one will do, a missing one reads 0,
        // and both are read as whole numbers.
        if (!axes)
            return 26;
        if (!has('L') && !has('P'))
            return 28;
        const double p = std::trunc(value['P' - 'A']), l = std::trunc(value['L' - 'A']);
        if (p > 6)
            return 29;
        if (l != 2 && l != 20)
            return 20;
        if (l == 2 && has('R'))
            return 20;
        // R isn't erased, so with L20 it remains and ends in error 36.
        words.erase('L');
        words.erase('P');
    }
    if (nonModal == 92 && !nonModalPointOne && !axes)
        return 26;
    // Uses the motion in force: "G53X0" after an arc is refused although the block itself names no
    // motion.
    if (nonModal == 53 && blockMotion != 0 && blockMotion != 1)
        return 30;
    if (axisCommand == toolAxis && (has('X') || has('Y') || !has('Z')))
        return 37;
    // With motion cancelled, axis words are refused even when another command claims them: "G80"
    // then "G92X0" answers 31.
    if (blockMotion == 80) {
        if (axes)
            return 31;
    } else if (axisCommand == motionAxis && blockMotion != 0) {
        // A written G1 claims the axes without naming any, so it needs a rate too. This precedes
        // the arc checks, so an arc without feed or end point answers 22.
        if (feed <= 0)
            return 22;
        if (blockMotion == 2 || blockMotion == 3) {
            // The letters follow the plane's axis order, Z before X in G18, and must match the
            // indices a0 and a1 below.
            const std::string inPlane = blockPlane == 17 ? "XY" : blockPlane == 18 ? "ZX" : "YZ";
            const std::string centre = blockPlane == 17 ? "IJ" : blockPlane == 18 ? "KI" : "JK";
            if (!axes)
                return 26;
            if (!has(inPlane[0]) && !has(inPlane[1]))
                return 32;
            // The chord in the arc's plane, from the position to the target, as floats.
            const int a0 = blockPlane == 17 ? 0 : blockPlane == 18 ? 2 : 1;
            const int a1 = blockPlane == 17 ? 1 : blockPlane == 18 ? 0 : 2;
            float target[3], work[3];
            // An axis that isn't given keeps its work position. Values are converted with the
            // block's own units, so "G20G2X0Y0R0.4" reads its R in inches.
            for (int a = 0; a < 3; ++a) {
                work[a] = state.machine[a] - state.g92[a];
                const float v = static_cast<float>(value['X' - 'A' + a]) * (inches ? 25.4f : 1.0f);
                target[a] = !given[a] ? work[a] : incremental ? work[a] + v : v;
            }
            if (has('R')) {
                words.erase('R');
                if (target[0] == work[0] && target[1] == work[1] && target[2] == work[2])
                    return 33;
                const float r = static_cast<float>(value['R' - 'A']) * (inches ? 25.4f : 1.0f);
                const float x = target[a0] - work[a0], y = target[a1] - work[a1];
                // The chord can't exceed the diameter. For a 10 mm chord, R4 gives 64 - 100, below
                // zero and refused, while R5 gives exactly 0 and passes. Squaring treats a
                // negative R alike.
                if (4.0f * r * r - x * x - y * y < 0)
                    return 34;
            } else {
                if (!has(centre[0]) && !has(centre[1]))
                    return 35;
                // Once one centre word lies in the plane, an extra one off the plane is tolerated.
                // In the radius form these stay and end in error 36.
                for (char c : {'I', 'J', 'K'})
                    words.erase(c);
                // The centre as far from the target as from the position, within
                // 0.005 mm or 0.1 % of the radius, and never 0.5 mm off.
                const float scale = inches ? 25.4f : 1.0f;
                const float i = static_cast<float>(value[centre[0] - 'A']) * scale;
                const float j = static_cast<float>(value[centre[1] - 'A']) * scale;
                const float x = target[a0] - work[a0] - i, y = target[a1] - work[a1] - j;
                // From X0 to X20 with I10.004 the distances are 10.004 and 9.996. The 0.008 gap is
                // over 0.005 but under 0.1 % of the radius, so the arc passes. I5.4 to X10 is 0.8
                // off and fails.
                const float r = std::hypot(i, j), off = std::fabs(std::hypot(x, y) - r);
                if (off > 0.005f && (off > 0.5f || off > 0.001f * r))
                    return 33;
            }
        } else if (blockMotion == 38 && !axes) {
            return 26;
        }
    }
    if (axisCommand != none)
        for (char c : {'X', 'Y', 'Z'})
            words.erase(c);
    // Words nobody used, such as the K in "G17K0" or the L in "G4P1L2".
    if (!words.empty())
        return 36;
    // Where the block leaves the machine (G28, G30, G10 and probing aren't followed).
    const float scale = inches ? 25.4f : 1.0f;
    for (int a = 0; a < 3; ++a) {
        if (!given[a])
            continue;
        const float v = static_cast<float>(value['X' - 'A' + a]) * scale;
        // Renames the spot without moving: at machine 0, "G92X-10" stores an offset of 10, so work
        // reads -10 and a later "G0X0" goes to machine 10. G53 is tested before ordinary motion
        // because its block also counts as motion, yet its values skip the offset and the distance
        // mode.
        if (nonModal == 92 && !nonModalPointOne)
            state.g92[a] = state.machine[a] - v;
        else if (nonModal == 53)
            state.machine[a] = v;
        else if (axisCommand == motionAxis && blockMotion != 80)
            state.machine[a] = incremental ? state.machine[a] + v : v + state.g92[a];
    }
    // The flag is shared with G28.1 and G30.1, so the code must be checked too.
    if (nonModal == 92 && nonModalPointOne)
        state.g92[0] = state.g92[1] = state.g92[2] = 0;
    // Past the last possible refusal; storing any of this earlier would let a refused block change
    // the modes.
    state.inches = inches;
    state.incremental = incremental;
    state.motion = blockMotion;
    state.plane = blockPlane;
    state.feed = feed;
    state.inverseTime = inverseTime;
    return 0;
}

} // namespace grbl11oracle
