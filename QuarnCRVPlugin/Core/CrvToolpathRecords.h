#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <unordered_set>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Import/ImportNote.h"
#include "QuarnCore/Project/ImportedMoves.h"
#include "QuarnCore/Project/ToolpathSpec.h"
#include "QuarnCRVPlugin/Core/CrvBudget.h"
#include "QuarnCRVPlugin/Core/CrvMoves.h"
#include "QuarnCRVPlugin/Core/CrvVectors.h"

namespace quarn::crv {

// The raw toolpath records of the toolpath stream ("ToolpathData"): one per
// toolpath header, with its bit, the vectors it machines and its named
// parameters. Found by byte patterns; what does not read cleanly is skipped.
//
// Bounds: the whole parse takes its work from the import's CrvBudget (64 × the
// stream + 1 MiB when none is given): every string decoded, every bit object
// and parameter record read and every vector identifier counted is work, and a
// spent budget ends the parse with the toolpaths found so far and
// `workBudgetSpent` set. A vector list holds at most 199,999 identifiers, a
// version-8 bit at most 63 items, a version-7 bit name at most 4,095 bytes.
// What one project may hold; tests lower them.
struct CrvToolpathLimits {
    std::size_t toolpaths = 10'000;
    std::size_t importedMoves = 20'000'000;
};

struct CrvToolpathReader {
    // One parameter's value: double, int, bool, string or uuid. Equal when the
    // same case holds equal payloads (so 0 equals −0 and a NaN equals nothing).
    struct Value {
        std::variant<double, std::int64_t, bool, std::string, ObjectKey> payload;

        // The int payload; 1 or 0 for a bool; a finite double in range,
        // truncated towards zero; absent otherwise.
        std::optional<std::int64_t> integer() const;
        const double* real() const { return std::get_if<double>(&payload); }
        const bool* flag() const { return std::get_if<bool>(&payload); }
        const std::string* text() const { return std::get_if<std::string>(&payload); }
        const ObjectKey* uuid() const { return std::get_if<ObjectKey>(&payload); }
        bool operator==(const Value&) const = default;
    };

    struct RawTool {
        int type = 0;  // stored bit type code, 0 to 63
        double diameter = 0, passDepth = 0, stepover = 0, feed = 0, plunge = 0;  // file units
        std::int32_t rateUnits = 0, rpm = 0;
        std::string name;
        bool metric = false;
        bool operator==(const RawTool&) const = default;
    };

    struct RawToolpath {
        std::size_t start = 0;  // offset of the header in the stream
        std::string name;
        RawTool tool;
        std::vector<ObjectKey> vectors;
        std::map<std::string, Value> params;
        std::vector<std::string> paramOrder;  // the keys of params as first stored
        bool ownsNode = false;  // a node record of the expected version points at the header
    };

    struct Parsed {
        std::vector<RawToolpath> toolpaths;  // in header order
        bool workBudgetSpent = false;
    };

    // The text a node record holds before the object it points at.
    static constexpr std::string_view versionTag = "Vectric__Version";
    static constexpr std::uint32_t maxVectorList = 199'999;

    static Parsed parse(std::span<const std::uint8_t> bytes, const std::set<ObjectKey>& knownVectors,
                        CrvBudget* budget = nullptr);

    // --- From records to toolpath specs -------------------------------------

    using PathIDs = std::map<ObjectKey, Uuid>;
    using Groups = std::map<ObjectKey, std::vector<ObjectKey>>;

    // Why a record did not become a toolpath, shown under "not imported".
    struct Skip {
        std::string message;
    };
    struct Made {
        ToolpathSpec spec;
        std::vector<std::string> notes;
    };
    struct MadeImported {
        ToolpathSpec spec;
        ImportedMoves moves;
        std::vector<std::string> notes;
    };
    using Making = std::variant<Made, Skip>;
    using MakingImported = std::variant<MadeImported, Skip>;

    using Limits = CrvToolpathLimits;

    struct Result {
        std::vector<ToolpathSpec> toolpaths;  // record order, clearances paired
        std::vector<ImportNote> notes;        // checks, counts, clearances, imported, refusals
        std::unordered_set<Uuid> usedPathIDs;
        std::vector<ImportedMoves> importedMoves;
        bool workBudgetSpent = false;
    };

    // Every toolpath of the stream as a spec, or a note saying why not. Never
    // throws except CancelledError when the budget's cancel flag is raised.
    static Result read(std::span<const std::uint8_t> bytes, const PathIDs& pathIDs, const Groups& groups, double scale,
                       bool inches, const std::vector<Uuid>& modelFrames,
                       const std::optional<CrvMoveReader::Placement>& placement, CrvBudget* budget = nullptr,
                       const Limits& limits = {});

    static bool isLaser(const RawToolpath& raw);
    // The bytes of record i and of the records after it that own no node.
    static std::vector<ByteRange> objectRanges(const std::vector<RawToolpath>& raws, std::size_t i, std::size_t n);
    static std::optional<CrvMoveReader::ScanStats> scanStats(const RawToolpath& raw, std::span<const std::uint8_t> bytes,
                                                             const std::vector<ByteRange>& objects,
                                                             CrvBudget* budget = nullptr);
    // Pairs each "<parent> [Clear n]" clearance pocket with its parent; same length and order.
    static std::vector<ToolpathSpec> pairClearances(const std::vector<ToolpathSpec>& specs,
                                                    const std::function<bool(const ToolpathSpec&)>& isClearance,
                                                    std::vector<ImportNote>& notes);
    static std::vector<ImportNote> counts(const std::vector<ToolpathSpec>& specs);

    struct NameShape {
        std::optional<double> angle, tip;
    };
    // The angle and tip a bit name such as "V-Bit (60°)" or "(1.5° Tip 0.25)" carries.
    static NameShape nameShape(std::string_view name);
    static Tool makeTool(const RawTool& raw, std::vector<std::string>& notes);

    static MakingImported makeImportedSpec(const RawToolpath& raw, std::span<const std::uint8_t> bytes,
                                           const std::vector<ByteRange>& objects, const PathIDs& pathIDs, double scale,
                                           const CrvMoveReader::Placement& placement, CrvBudget* budget = nullptr);
    static Making makeLaserSpec(const RawToolpath& raw, const PathIDs& pathIDs, double scale,
                                const std::optional<CrvMoveReader::ScanStats>& scan);
    static Made make3DSpec(const RawToolpath& raw, bool roughing, const std::vector<Uuid>& frames, double scale,
                           const PathIDs& pathIDs);
    static Making makeSpec(const RawToolpath& raw, const PathIDs& pathIDs, double scale, bool inches,
                           const std::vector<Uuid>& modelFrames);
};

} // namespace quarn::crv
