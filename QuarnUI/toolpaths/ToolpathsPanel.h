#pragma once

#include <map>
#include <string>

#include <QWidget>

#include "QuarnCore/Machine/Controller.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/toolpaths/ToolpathRow.h"

class QGridLayout;
class QLabel;
class QPushButton;
class QToolButton;

namespace quarn {

class AdviceCard;
class FailedToolpathsLine;
class Fieldset;
class MachineToolpathList;

// A button that opens a sheet by its model flag; it stays off while no sheet
// is registered for the flag, so it never sets a trigger that shows nothing.
void bindSheetButton(QPushButton* button, ViewRequests& view, ViewRequests::Sheet sheet);
void refreshSheetButton(QPushButton* button, ViewRequests::Sheet sheet);

// The sidebar's Toolpaths tab: a start button per strategy grouped by
// machine, the toolpaths of each machine, failed toolpaths, the seam card,
// Recalculate and the output row.
class ToolpathsPanel : public QWidget {
    Q_OBJECT
public:
    using Facets = ToolpathRow::Facets;

    explicit ToolpathsPanel(Facets facets, QWidget* parent = nullptr);
    void refresh();

    QLabel* header() const { return header_; }
    QPushButton* cutOrderButton() const { return cutOrder_; }
    QPushButton* runSheetButton() const { return runSheet_; }
    QPushButton* toolsButton() const { return tools_; }
    FailedToolpathsLine* failedLine() const { return failed_; }
    AdviceCard* seamCard() const { return seam_; }
    QPushButton* recalculateButton() const { return recalculate_; }
    QWidget* outputRow() const { return output_; }
    QPushButton* previewButton() const { return preview_; }
    QPushButton* saveButton() const { return save_; }
    // None while the machine's group takes no room.
    Fieldset* group(MachineKind kind) const;
    QPushButton* strategyButton(const std::string& kind) const;
    QPushButton* fromLayersButton(MachineKind kind) const;
    QLabel* emptyText(MachineKind kind) const;
    MachineToolpathList* list(MachineKind kind) const;

private:
    struct Group {
        Fieldset* box = nullptr;
        QWidget* grid = nullptr;
        QGridLayout* gridLayout = nullptr;
        std::string strategies; // the kinds the grid was built for
        QPushButton* fromLayers = nullptr;
        QWidget* divider = nullptr;
        MachineToolpathList* list = nullptr;
        QLabel* empty = nullptr;
    };
    Group& group(std::size_t index, MachineKind kind, const char* title, const char* symbol);
    void deleteFailed();

    Facets facets_;
    QWidget* groupsBox_;
    QLabel* header_;
    QPushButton* cutOrder_;
    QPushButton* runSheet_;
    QPushButton* tools_;
    FailedToolpathsLine* failed_;
    AdviceCard* seam_;
    QPushButton* recalculate_;
    QWidget* output_;
    QPushButton* preview_;
    QPushButton* save_;
    std::map<MachineKind, Group> groups_;
    std::map<std::string, QPushButton*> strategyButtons_;
};

// Puts the tab into the sidebar and the Cut Order sheet into the sheet table.
void registerToolpathViews();

} // namespace quarn
