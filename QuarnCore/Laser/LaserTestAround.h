#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Project/Units.h"

namespace quarn {

class Project;
struct ParameterValues;
struct ToolpathSpec;

// What a material test grid needs besides its layout: the keys that tie its
// squares and labels to the toolpath they test, the ranges around that
// toolpath's power and speed, the squares' settings, and applying or removing
// the test. Squares carry "testOf" and labels "testLabelsOf", each the tested
// toolpath's id as upper-case UUID text.
namespace LaserTestAround {

inline constexpr const char* testOfKey = "testOf";
inline constexpr const char* labelsOfKey = "testLabelsOf";
// Power steps and speed steps of a test made around a toolpath.
inline constexpr int steps = 5;
// The editor's texts (in their own namespace because `remove` is also an operation).
namespace labels {
inline constexpr const char* button = "Test around these settings\u2026";
inline constexpr const char* buttonHelp =
    "Burn a grid of squares from 0.7\u00d7 to 1.3\u00d7 this power and speed, made with this toolpath's settings. "
    "Pick the best one here afterwards.";
inline constexpr const char* bestSquare = "Best test square";
inline constexpr const char* choose = "Choose\u2026";
inline constexpr const char* bestHelp =
    "Copies that square's power and speed into this toolpath. Passes with their own values keep them.";
inline constexpr const char* remove = "Remove the test";
inline constexpr const char* removeUndo = "Remove material test";
} // namespace labels

struct Range {
    double low = 0;
    double high = 0;
    bool operator==(const Range&) const = default;
};

std::string sheetNote(const std::string& sourceName);

Range powerRange(double power);
// A top speed of 0 or less, or none, leaves the range unlimited.
Range speedRange(double speed, std::optional<double> topSpeed);
bool testsCut(const ToolpathSpec& spec);
ParameterValues squareParameters(const ToolpathSpec& source);
std::optional<Uuid> source(const ToolpathSpec& spec);
// A square or a label of that source's test.
bool belongs(const ToolpathSpec& spec, const Uuid& sourceID);
std::vector<ToolpathSpec> squares(const Uuid& sourceID, const std::vector<ToolpathSpec>& specs);
// "80% · 1500 mm/min".
std::string squareLabel(const ToolpathSpec& square, Units units);
// Takes the square's power and speed, and into the pass table rows that used the old ones.
void applyBest(const ToolpathSpec& square, ToolpathSpec& source);
// Removes the test's squares and labels with every path they used; false when
// there was none.
bool remove(const Uuid& sourceID, Project& project);

} // namespace LaserTestAround

} // namespace quarn
