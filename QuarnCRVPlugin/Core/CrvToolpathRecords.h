#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "QuarnCRVPlugin/Core/CrvBudget.h"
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
};

} // namespace quarn::crv
