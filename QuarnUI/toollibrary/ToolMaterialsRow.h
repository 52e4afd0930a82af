#pragma once

#include <optional>

#include <QWidget>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Project/WoodSpecies.h"

class QCheckBox;
class QLabel;
class QMenu;
class QToolButton;

namespace quarn {

class DialogService;
class ToolLibrary;

// Which materials a bit is for, where that comes from, and the menu and ticks
// that change it for the bit, its folder or its whole collection.
class ToolMaterialsRow : public QWidget {
    Q_OBJECT
public:
    ToolMaterialsRow(ToolLibrary& library, DialogService& dialogs, QWidget* parent = nullptr);
    void show(const Uuid& id, WoodSpecies jobMaterial);

    QToolButton* menuButton() const { return menuButton_; }
    QLabel* summary() const { return summary_; }
    QLabel* jobLine() const { return jobLine_; }
    QWidget* collectionBlock() const { return collection_; }
    QCheckBox* familyBox(int family) const { return families_[family]; }
    // The menu as it is built for the current bit.
    QMenu* menu() const { return menu_; }

private:
    void refresh();
    void buildMenu();
    void setFamily(int family, bool on);

    ToolLibrary& library_;
    DialogService& dialogs_;
    std::optional<Uuid> id_;
    WoodSpecies job_ = WoodSpecies::generic;
    QToolButton* menuButton_;
    QMenu* menu_;
    QLabel* summary_;
    QLabel* jobLine_;
    QWidget* collection_;
    QLabel* collectionTitle_;
    QCheckBox* families_[4];
};

} // namespace quarn
