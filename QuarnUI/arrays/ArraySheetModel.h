#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "QuarnUI/model/Arrays.h"

namespace quarn {

class Document;

// What the Array sheet holds and does, without widgets: its own copy of the
// draft, previewed on the canvas at every change and committed as one edit.
class ArraySheetModel {
public:
    static constexpr double minimumRadius = 0.01;     // mm
    static constexpr double maximumStartAngle = 1e6;  // degrees; keeps quarter-turn counting exact
    static constexpr int maxRowsOrColumns = 100;
    static constexpr int minCopies = 2, maxCopies = 360;
    static constexpr int maxStopAt = 10'000;

    ArraySheetModel(Arrays& arrays, const Document& document, Arrays::ArrayDraft draft);

    const Arrays::ArrayDraft& draft() const { return draft_; }
    const ArraySettings& settings() const { return draft_.settings; }
    std::string title() const { return draft_.isNew ? "Array" : "Edit Array"; }
    std::string commitTitle() const { return draft_.isNew ? "Create" : "Done"; }

    // The last preview's summary, else one made without touching the canvas.
    std::optional<Arrays::ArraySummary> resolvedSummary() const;
    std::int64_t summaryLayout() const;
    bool canCommit() const { return resolvedSummary().has_value(); }
    // The card's lines: headline (or the nothing sentence), split, short run, skipped note.
    struct Card {
        std::string headline;
        std::optional<std::string> split;
        std::optional<std::string> shortRun;
        std::optional<std::string> skipped;
    };
    Card card() const;

    // The preview for the draft as it stands (the sheet appearing).
    void appear();
    // Applies one edit to the settings; a change previews again.
    void edit(const std::function<void(ArraySettings&)>& change);

    Vec2 sourceCentre() const;
    Vec2 circleCentre() const { return draft_.settings.circleCentre(sourceCentre()); }
    // The job's XY origin on the material, design mm.
    Vec2 originPoint() const;
    // The centre as the fields show it, from the origin.
    Vec2 shownCentre() const { return circleCentre() - originPoint(); }
    void setCentreX(double shown);
    void setCentreY(double shown);
    void centreOnMaterial();
    void setRadius(double mm);
    void setStartAngle(double degrees);
    bool stopsAtACount() const { return draft_.settings.maxCopies > 0; }
    void setStopsAtACount(bool on);

    // The start corners in the order the menu lists them.
    static std::vector<ArrayCorner> cornerOrder();

    void cancel();
    void commit();

private:
    void moveCentre(Vec2 centre);

    Arrays& arrays_;
    const Document& document_;
    Arrays::ArrayDraft draft_;
    std::optional<Arrays::ArraySummary> summary_;
};

} // namespace quarn
