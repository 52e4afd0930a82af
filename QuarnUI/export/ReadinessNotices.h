#pragma once

#include <optional>
#include <vector>

#include <QWidget>

#include "QuarnCore/Layers/ToolpathReadiness.h"

class QVBoxLayout;

namespace quarn {

class ModelChanges;
class Toolpaths;

// What stands between the toolpaths and a save or a run, one row per notice,
// with the fixes in place: recalculate, delete the failed ones. While it shows
// a notice, stale toolpaths start recalculating by themselves, once per change
// of the stale list.
class ToolpathReadinessNotices : public QWidget {
    Q_OBJECT
public:
    ToolpathReadinessNotices(Toolpaths& toolpaths, ModelChanges& changes, ToolpathReadiness::Place place,
                             bool waitingOnly, QWidget* parent = nullptr);

    // Rows are rebuilt only when the notices change.
    void setReadiness(const ToolpathReadiness& readiness);
    const ToolpathReadiness& readiness() const { return readiness_; }

    // The notices this view shows for a report; empty: it shows nothing.
    static std::vector<ToolpathReadiness::Notice> shown(const ToolpathReadiness& readiness, bool waitingOnly);

private:
    void rebuild();
    void recalculateStale();

    Toolpaths& toolpaths_;
    ModelChanges& changes_;
    ToolpathReadiness::Place place_;
    bool waitingOnly_;
    ToolpathReadiness readiness_;
    std::optional<std::vector<ToolpathReadiness::Notice>> rows_;
    std::optional<std::vector<Uuid>> staleSeen_;
    QVBoxLayout* layout_;
};

} // namespace quarn
