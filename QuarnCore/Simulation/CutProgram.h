#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Geometry/Vec2.h"
#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Project/Units.h"

namespace quarn {

struct JobSetup;

// One rendered G-code program to play, with what is needed to read it back
// and place it on the board.
struct CutProgram {
    std::string title;
    std::string text;                        // the G-code
    Tool tool;                               // the bit or laser it runs with
    std::vector<std::string> toolpathNames;  // in program order
    std::vector<std::int64_t> toolpathLines; // zero-based line where each toolpath starts
    Vec3 offset;                             // mm, added to program coordinates to get board coordinates
    double rapidRate = 0;                    // mm/min of G0 moves
    std::optional<double> maxPower;          // the S value of full power
    bool dwellMilliseconds = false;          // dwell P words count milliseconds
    Units units = Units::millimeters;        // in force at the start of the text
    bool laserMode = true;                   // the controller switches the beam off on rapids
    bool beamArmed = false;                  // the beam counts as on before any M3 or M4

    CutProgram() = default;
    CutProgram(std::string title, std::string text, Tool tool, std::vector<std::string> toolpathNames,
               std::vector<std::int64_t> toolpathLines, Vec3 offset, double rapidRate,
               std::optional<double> maxPower);

    // Where a program written relative to the job's origin lies on the board
    // (origin at the material's bottom-left corner, z = 0 at its top).
    // `tileCorner` is a tile's bottom-left corner on the board, else (0, 0).
    static Vec3 boardOffset(const JobSetup& job, Vec2 tileCorner = {});

    bool operator==(const CutProgram&) const = default;
};

} // namespace quarn
