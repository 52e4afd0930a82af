#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Project/MachineKind.h"
#include "QuarnCore/Project/Tool.h"

namespace quarn {

// A step the operator added to the run sheet, anchored after a generated step.
struct RunStep {
    Uuid id;
    std::optional<std::string> afterStepID; // step key; absent: before the first generated step
    std::string title;
    std::string text;

    bool operator==(const RunStep&) const = default;

    // The lines of the title, then those of the text.
    std::vector<std::string> lines() const;

    // Every key optional; a missing id gets a fresh one.
    nlohmann::json toJson() const;
    static RunStep fromJson(const nlohmann::json& j);
};

// One generated step of the run sheet: one G-code file of the job's export
// plan, made anew from the plan whenever needed and never stored.
struct RunSheetStep {
    static constexpr const char* switchToLaser =
        "Router files first. Then switch from the spindle to the laser: stop the spindle, fit the laser and keep "
        "the same X and Y zero.";

    std::string id; // the step key
    std::string title;
    Tool tool;               // the file's first bit or laser setting
    std::vector<Tool> tools; // every bit of the file in order
    std::vector<std::string> toolpathNames;
    std::vector<Uuid> toolpathIDs;
    double seconds = 0; // estimated run time
    std::vector<std::string> lines;
    MachineKind machine = MachineKind::router;

    RunSheetStep() = default;
    // Without `tools` the file has just `tool`.
    RunSheetStep(std::string id, std::string title, Tool tool, std::vector<std::string> toolpathNames,
                 std::vector<Uuid> toolpathIDs, double seconds, std::vector<std::string> lines, MachineKind machine,
                 std::optional<std::vector<Tool>> tools = std::nullopt);

    bool operator==(const RunSheetStep&) const = default;

    // "router" or "laser", "-tile<n>", "-" and the bit id in lower case, then
    // "-" and the board in lower case with blanks as "_".
    static std::string key(MachineKind machine, std::optional<std::int64_t> tile, const Uuid& toolID,
                           const std::optional<std::string>& board);
    // Repeats numbered from 2 on: a, a, b, a gives a, a-2, b, a-3.
    static std::vector<std::string> uniqueKeys(const std::vector<std::string>& keys);
};

struct JobSetup;

// The head of the run sheet.
struct RunSheetHeader {
    std::string jobName;
    std::string material;
    std::string zero;
    std::string machine; // may be empty
    std::string fields;  // may be empty

    bool operator==(const RunSheetHeader&) const = default;

    static RunSheetHeader make(const JobSetup& job, const std::optional<std::string>& router,
                               const std::optional<std::string>& laser, const std::string& fields);
};

// The stored half of the operator's checklist: notes per generated step,
// added steps and ticked steps, all keyed by generated-step keys.
struct RunSheet {
    std::map<std::string, std::string> notes;
    std::vector<RunStep> extraSteps;
    std::set<std::string> done;

    static constexpr const char* commentPrefix = "( Note: ";

    bool isEmpty() const { return notes.empty() && extraSteps.empty() && done.empty(); }

    // Steps are anchored by step keys; an anchor not among the current keys
    // counts as absent (before the first generated step) but stays stored.
    std::string note(const std::string& key) const;
    // An empty text removes the note; any other is stored as given.
    void setNote(const std::string& text, const std::string& key);
    static std::optional<std::string> placement(const RunStep& step, const std::vector<std::string>& keys);
    // The added steps placed at the anchor (absent: the unanchored ones), in list order.
    std::vector<RunStep> stepsAfter(const std::optional<std::string>& anchor,
                                    const std::vector<std::string>& keys) const;
    RunStep addStep(const std::optional<std::string>& anchor, std::string title, std::string text);
    void removeStep(const Uuid& id);
    void updateStep(const Uuid& id, const std::function<void(RunStep&)>& edit);
    // Puts the step right before or after the target, joining its anchor.
    void moveStep(const Uuid& moved, const Uuid& target, bool after);
    // One place up or down within the step's own anchor group.
    void nudgeStep(const Uuid& id, bool up, const std::vector<std::string>& keys);
    void setDone(const std::string& key, bool done);
    template <class Keys> void clearDone(const Keys& keys) {
        for (const auto& k : keys) done.erase(k);
    }
    // Note lines of the file, then the lines of its added steps (the
    // unanchored ones go to the first file), each made a G-code comment.
    std::vector<std::string> headerComments(const std::string& key, bool first,
                                            const std::vector<std::string>& keys) const;

    // Non-empty lines, blanks and tabs trimmed, at any newline character.
    static std::vector<std::string> lines(std::string_view text);
    // One note line as a G-code comment: no parentheses, ASCII quotes, Latin script.
    static std::string comment(const std::string& line);

    bool operator==(const RunSheet&) const = default;

    // Each key written only when its collection is not empty; "done" sorted.
    nlohmann::json toJson() const;
    static RunSheet fromJson(const nlohmann::json& j);
};

} // namespace quarn

template <> struct std::hash<quarn::RunSheetStep> {
    std::size_t operator()(const quarn::RunSheetStep& s) const noexcept;
};

template <> struct std::hash<quarn::RunSheet> {
    std::size_t operator()(const quarn::RunSheet& r) const noexcept;
};
