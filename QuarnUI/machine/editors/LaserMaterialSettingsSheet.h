#pragma once

#include <optional>
#include <string>

#include <QDialog>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Project/Units.h"
#include "QuarnCore/Project/WoodSpecies.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class QTreeWidget;

namespace quarn {

class ToolEditor;
class ToolLibrary;

// A laser's material settings: the laser tools of the tool library listed by
// folder (those naming the job's material first), each edited in place. Every
// change goes straight into the library; there is nothing to cancel.
class LaserMaterialSettingsSheet : public QDialog {
    Q_OBJECT
public:
    LaserMaterialSettingsSheet(ToolLibrary& library, Units units, WoodSpecies material, std::optional<Uuid> selected,
                               QWidget* parent = nullptr);

    // The section title of a folder: below "Laser", the tiers after it.
    static std::string folderTitle(const std::string& folder);
    // "30% · 3000 mm/min · beam 0.1 mm".
    static std::string detail(const Tool& tool, Units units);

    const std::optional<Uuid>& selected() const { return selected_; }
    void select(const std::optional<Uuid>& id);
    // "New Setting" and the confirmed Delete.
    void addSetting();
    void removeSelected();
    // Lists the library's laser tools again (the library changed elsewhere).
    void refresh();

    // What the list shows: each section title followed by its rows' names.
    QStringList listedTexts() const;
    QTreeWidget* list() const { return list_; }
    QPushButton* deleteButton() const { return delete_; }
    ToolEditor* editor() const { return editor_; }
    bool showsEditor() const;

private:
    void askDelete();
    void showSelection();

    ToolLibrary& library_;
    Units units_;
    WoodSpecies material_;
    std::optional<Uuid> selected_;
    QTreeWidget* list_;
    QStackedWidget* pane_;
    ToolEditor* editor_;
    QPushButton* delete_;
    bool filling_ = false;
};

} // namespace quarn
