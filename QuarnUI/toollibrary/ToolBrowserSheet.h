#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QDialog>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Project/Tool.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace quarn {

class Document;
class ModelChanges;
class RefreshBatcher;
class Stores;
class ToolListView;

// "Choose a Bit": the library's tree and search, by default only the bits for
// the job's material; hands the chosen bit back and closes.
class ToolBrowserSheet : public QDialog {
    Q_OBJECT
public:
    // The switch's value belongs to the opener, so it lasts between openings.
    struct AllMaterials {
        std::function<bool()> get;
        std::function<void(bool)> set;
    };
    ToolBrowserSheet(const Stores& stores, const Document& document, ModelChanges& changes, const Uuid& current,
                     AllMaterials allMaterials,
                     std::function<void(const Tool&)> onChoose, QWidget* parent = nullptr);

    std::optional<Uuid> selected() const { return selected_; }
    ToolListView* list() const { return list_; }
    QCheckBox* allSwitch() const { return all_; }
    QLabel* caption() const { return caption_; }
    QLabel* detail() const { return detail_; }
    QPushButton* chooseButton() const { return choose_; }

private:
    void refresh();
    std::optional<Tool> selectedTool() const;
    void choose(const Tool& tool);

    const Stores& stores_;
    const Document& document_;
    AllMaterials allMaterials_;
    std::function<void(const Tool&)> onChoose_;
    std::optional<Uuid> selected_;
    bool chosen_ = false;
    RefreshBatcher* batcher_;
    ToolListView* list_;
    QCheckBox* all_;
    QLabel* caption_;
    QLabel* detail_;
    QPushButton* choose_;
};

} // namespace quarn
