#pragma once

#include <functional>
#include <optional>
#include <set>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QWidget>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Project/Units.h"
#include "QuarnUI/toollibrary/ToolLibraryRules.h"

class QButtonGroup;
class QHBoxLayout;
class QModelIndex;
class QStandardItem;
class QStandardItemModel;
class QToolButton;
class QTreeView;

namespace quarn {

class ToolSearchField;

// The bits as a folder tree with counts, a shank filter and a search; while a
// search is typed the tree gives way to a flat list of matches.
class ToolListView : public QWidget {
    Q_OBJECT
public:
    explicit ToolListView(QWidget* parent = nullptr);

    // The host's state in one call: the list is redrawn once, and only the rows
    // of changed bits when the folders and the listed bits stay the same.
    // `filterKey` names the filter, so that an unchanged one is known.
    // `editedAt`, when known, holds the only positions at which `tools`
    // differs from the list last drawn: then nothing else is compared or copied.
    void update(const std::vector<Tool>& tools, Units units, ToolLibraryRules::Filter only,
                const std::string& filterKey, const std::string& search,
                const std::optional<std::vector<std::size_t>>& editedAt = std::nullopt);
    void setTools(const std::vector<Tool>& tools);
    void setUnits(Units units);
    void setFilter(ToolLibraryRules::Filter only);
    void setSelected(std::optional<Uuid> id);
    void setSearch(const std::string& text);
    std::optional<Uuid> selected() const { return selected_; }
    const std::string& search() const { return search_; }

    std::function<void(std::optional<Uuid>)> onSelect;
    std::function<void(const std::string&)> onSearch;
    std::function<void(const Tool&)> onChoose;

    // Opens the bit's folders, selects it and centres it on the next turn.
    void reveal(const Tool& tool);
    void setShank(std::optional<double> mm);
    std::optional<double> shank() const { return shank_; }
    bool searchMode() const;

    ToolSearchField* searchField() const { return search_field_; }
    QTreeView* tree() const { return tree_; }
    QWidget* chipRow() const { return chips_; }
    std::vector<QToolButton*> chips() const;
    const std::set<std::string>& expanded() const { return expanded_; }
    // The row of a bit, or an invalid index when it is not shown.
    QModelIndex indexOf(const Uuid& id) const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    // Rewrites the rows of bits that changed in place; false when the tree's
    // shape changed. `at` limits the comparison to those positions.
    bool updateRows(const std::vector<Tool>& next, const std::optional<std::vector<std::size_t>>& at);
    bool listedBit(const Tool& tool) const;
    void rewriteRow(const Tool& tool);
    void rebuildChips(const std::vector<double>& sizes);
    void addFolder(QStandardItem* parent, const struct ToolTreeNode& node);
    QList<QStandardItem*> bitRow(const Tool& tool, bool breadcrumb) const;
    void applyExpansion(const QModelIndex& parent);
    void showSelection();

    ToolSearchField* search_field_;
    QWidget* chips_;
    QHBoxLayout* chipLayout_;
    QTreeView* tree_;
    QStandardItemModel* model_;
    // The list as last drawn; the search field picks its bits from it.
    std::shared_ptr<std::vector<Tool>> tools_ = std::make_shared<std::vector<Tool>>();
    Units units_;
    ToolLibraryRules::Filter only_;
    std::optional<Uuid> selected_;
    std::string search_;
    std::set<std::string> expanded_{std::string()};
    std::optional<double> shank_;
    std::optional<std::string> alwaysOpen_;
    std::string filterKey_;
    std::map<Uuid, QStandardItem*> rows_; // each bit's row as last drawn; owned by the model
    bool rebuilding_ = false;
};

} // namespace quarn
