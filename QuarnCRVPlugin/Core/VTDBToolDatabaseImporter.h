#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "QuarnCore/Import/ImporterRegistry.h"

namespace quarn::crv {

// Another CAM program's tool database (an SQLite file, read and never
// written): every usable bit becomes a library tool with its feeds, speeds,
// name and folder, with warnings for what was skipped or guessed. Keeps no
// state between imports.
class VTDBToolDatabaseImporter : public ToolImporter {
public:
    static constexpr std::string_view errorDomain = "Quarn.CRV";
    static constexpr std::size_t maxTools = 10'000;

    // The stored row's values that a name format can use, in the row's own units.
    struct NameFields {
        std::int64_t typeCode = 1;
        ToolType type = ToolType::endMill;
        double diameter = 0;
        bool inches = false;
        std::optional<double> angle, tipRadius, flatDiameter;
        std::optional<std::int64_t> flutes;
    };

    std::string id() const override { return "com.quarn.vtdb"; }
    std::string name() const override { return "tool database (.vtdb)"; }
    std::vector<std::string> fileExtensions() const override { return {"vtdb"}; }
    // Throws ImportError: SQLiteReader's codes 1 and 2, or errorDomain code 1
    // for an SQLite file without a tool_geometry table.
    ImportedTools importTools(const std::filesystem::path& file) const override;

    // Code 0 mm/s, 1 mm/min, 2 m/min, 3 in/s, 4 in/min, 5 ft/min; an absent or
    // unknown code counts as inches per minute.
    static double mmPerMinute(double rate, std::optional<int> rateUnits);
    // With `fraction`, a whole number of 64ths as 1/4, 1 or 1-1/2; otherwise
    // three decimals without trailing zeros.
    static std::string format(double value, bool fraction);
    // Fills "{Tool Type} {Diameter|F} {Units Short}"-style placeholders.
    static std::string expandName(std::string_view nameFormat, const NameFields& fields);
    static bool looksLikeKeyhole(std::string_view name);
    // The label of a tool_type code, as names use it.
    static std::string typeLabel(std::int64_t code);
};

} // namespace quarn::crv
