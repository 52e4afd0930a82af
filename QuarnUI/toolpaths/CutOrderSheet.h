#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QDialog>

#include "QuarnCore/Machine/Controller.h"
#include "QuarnCore/Project/Project.h"

class QCheckBox;
class QLabel;
class QListWidget;
class QSpinBox;
class QVBoxLayout;

namespace quarn {

class Document;
class Exports;
class Generation;
class ModelChanges;
class PluginHost;
class Toolpaths;

// The order each machine cuts the job's toolpaths in, edited on a working
// copy: priorities, group by bit, shortest travel and dragging rows. Done
// applies the copy as one step; Cancel drops it.
class CutOrderSheet : public QDialog {
    Q_OBJECT
public:
    struct Section {
        MachineKind kind;
        std::string title;
        std::vector<ToolpathSpec> rows;     // saved, in cutting order
        std::vector<ToolpathSpec> unticked; // not saved, in list order
    };

    struct Facets {
        const PluginHost& plugins;
        Toolpaths& toolpaths;
        Generation& generation;
        const Exports& exports;
        const Document& document;
        ModelChanges& changes;
    };

    CutOrderSheet(Facets facets, QWidget* parent = nullptr);

    const Project& draft() const { return draft_; }
    std::vector<Section> sections() const;
    double idealHeight() const;
    std::string estimate(const ToolpathSpec& spec) const;
    std::string footer(const Section& section) const;
    std::int64_t priority(const ToolpathSpec& spec) const;
    void setPriority(const Uuid& id, std::int64_t value);
    bool groupByBit() const;
    void setGroupByBit(bool on);
    bool optimize() const;
    void setOptimize(bool on);
    // What a drag of the section's saved rows does; false when refused.
    bool moveRows(MachineKind kind, const std::set<std::size_t>& from, std::size_t to);

    QCheckBox* groupByBitSwitch() const { return groupByBit_; }
    QCheckBox* optimizeSwitch() const { return optimize_; }
    QListWidget* list(MachineKind kind) const;
    QLabel* footerLabel(MachineKind kind) const;
    QSpinBox* priorityField(const Uuid& id) const;
    void rebuild();

private:
    void rebuildLater(std::optional<Uuid> keepFocus = std::nullopt);
    QWidget* makeRow(const ToolpathSpec& spec, std::optional<std::int64_t> number, bool laser, bool bitChange);

    Facets facets_;
    Project draft_;
    QCheckBox* groupByBit_;
    QCheckBox* optimize_;
    QWidget* sectionsBox_;
    QVBoxLayout* sectionsLayout_;
    bool rebuildQueued_ = false;
    std::string rowsKey_;
    std::map<Uuid, QLabel*> timeLabels_;
    std::optional<Uuid> focusAfter_;
};

} // namespace quarn
