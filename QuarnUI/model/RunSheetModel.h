#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Project/RunSheet.h"

namespace quarn {

class Document;
class Exports;
class Toolpaths;

// What the Run Sheet sheet shows and changes, without widgets. Every change
// goes straight into the project's run sheet when it changes anything: the
// document is edited, but no undo step is made and nothing is recalculated.
class RunSheetModel {
public:
    static constexpr const char* dragPrefix = "runstep:";
    static constexpr double tickedOpacity = 0.72;

    RunSheetModel(const Toolpaths& toolpaths, const Exports& exports, Document& document)
        : toolpaths_(toolpaths), exports_(exports), document_(document) {}

    std::vector<RunSheetStep> steps() const;
    // "about " before a time of a minute or more; "under 1 min" below.
    static std::string timeText(double seconds);
    // "3 files · about 1 h 05 min of cutting".
    static std::string summary(std::size_t files, double seconds);

    bool printEnabled() const;
    std::string printToolTip() const;

    bool ticked(const std::string& key) const;
    void toggle(const std::string& key);
    // An empty text removes the note; any other is kept exactly as typed.
    void setNote(const std::string& key, const std::string& text);
    RunStep addStep(const std::optional<std::string>& anchor);
    void removeStep(const Uuid& id);
    // An added step's title or text, exactly as typed.
    void setStepTitle(const Uuid& id, const std::string& title);
    void setStepText(const Uuid& id, const std::string& text);
    // The added step as stored; none once it is gone.
    std::optional<RunStep> addedStep(const Uuid& id) const;
    void nudge(const Uuid& id, bool up);

    // The drag payload of an added step's card.
    static std::string dragPayload(const Uuid& id);
    // Moves the dragged step before the target, into the target's group.
    // Refused (false) for other text or the target itself; a step that is no
    // longer there is taken (true) and moves nothing.
    bool drop(const std::string& payload, const Uuid& target);

private:
    // Applies the edit to a copy and stores it only when it changed something.
    template <class Edit> void write(Edit&& edit);

    const Toolpaths& toolpaths_;
    const Exports& exports_;
    Document& document_;
};

} // namespace quarn
