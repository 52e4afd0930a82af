#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuarnCore/Foundation/Cow.h"
#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Geometry/Transform2D.h"
#include "QuarnCore/Project/Move.h"
#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Project/Units.h"

namespace quarn {

class VectorPath;

// The recorded machine program of one toolpath brought in from another CAM
// program. The moves are fixed; they follow their vectors only through whole
// plane transforms. Lengths mm, angles degrees.
struct ImportedMoves {
    using Bytes = std::vector<std::uint8_t>;

    // The bit the other program calculated the moves for.
    struct ImportedTool {
        std::string name;
        ToolType type;
        double diameter = 0;  // mm
        double angle = 0;     // degrees, included
        double tipRadius = 0; // mm

        ImportedTool() = default;
        ImportedTool(std::string name_, ToolType type_, double diameter_, double angle_, double tipRadius_)
            : name(std::move(name_)), type(type_), diameter(diameter_), angle(angle_), tipRadius(tipRadius_) {}
        explicit ImportedTool(const Tool& tool);

        // Bits whose cut width follows the depth.
        static bool isVShaped(ToolType type);
        std::string summary(Units units) const;
        static std::string degrees(double angle);

        bool operator==(const ImportedTool&) const = default;
        nlohmann::json toJson() const;
        static ImportedTool fromJson(const nlohmann::json& j);
    };

    struct Depths {
        double start = 0; // mm, shallowest cutting depth, positive
        double cut = 0;   // mm, deepest
        bool operator==(const Depths&) const = default;
    };

    // Bytes of one packed move: kind, then x, y, z as little-endian floats.
    static constexpr std::size_t stride = 13;

    Uuid specID;
    Cow<Bytes> packed;
    std::optional<std::string> vectorsFingerprint;
    std::optional<Transform2D> placement; // accumulated since import
    std::optional<ImportedTool> importedTool;

    ImportedMoves() = default;
    ImportedMoves(Uuid specID, Bytes packed, std::optional<std::string> vectorsFingerprint = std::nullopt,
                  std::optional<Transform2D> placement = std::nullopt,
                  std::optional<ImportedTool> importedTool = std::nullopt, std::optional<double> zShift = std::nullopt);
    ImportedMoves(Uuid specID, const std::vector<Move>& moves,
                  std::optional<std::string> vectorsFingerprint = std::nullopt,
                  std::optional<Transform2D> placement = std::nullopt,
                  std::optional<ImportedTool> importedTool = std::nullopt, std::optional<double> zShift = std::nullopt);

    static Bytes pack(const std::vector<Move>& moves);
    // Records with an unknown kind or a non-finite coordinate are skipped.
    std::vector<Move> moves() const;
    std::size_t count() const { return packed->size() / stride; }

    static Depths depths(const std::vector<Move>& moves);
    Depths importedDepths() const { return depths(moves()); }

    // mm added to the moves' z when replayed; never stored below 1e-9 in magnitude.
    const std::optional<double>& zShift() const { return zShift_; }
    double shift() const { return zShift_.value_or(0); }
    void setShift(double value);
    double startDepth() const;
    double cutDepth() const;
    static double startDepth(double imported, double shift);
    static double cutDepth(double imported, double shift);
    static double shift(double toStart, double importedStart);
    void setStartDepth(double wanted);

    ImportedMoves transformed(const Transform2D& t) const;
    ImportedMoves depthsScaled(double factor) const;

    // The seal of a toolpath's vectors, in the toolpath's path order; none where a
    // path is gone. The empty text for an empty list.
    static std::string fingerprint(const std::vector<const VectorPath*>& paths);

    std::optional<std::string> depthNote(const std::optional<Tool>& tool = std::nullopt) const;
    std::optional<std::string> toolNote(const Tool& tool, Units units) const;
    std::optional<std::string> shiftNote(Units units) const { return shiftNote(shift(), units); }
    static std::optional<std::string> shiftNote(double shift, Units units);

    bool operator==(const ImportedMoves&) const = default;

    nlohmann::json toJson() const;
    static ImportedMoves fromJson(const nlohmann::json& j);

private:
    std::optional<double> zShift_;
};

} // namespace quarn

template <> struct std::hash<quarn::ImportedMoves> {
    std::size_t operator()(const quarn::ImportedMoves& m) const noexcept;
};
