#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QDialog>
#include <QStringList>

#include "QuarnCore/Machine/ControllerIdentifier.h"
#include "QuarnCore/Machine/GrblSettings.h"
#include "QuarnCore/Machine/RouterMachine.h"
#include "QuarnCore/Project/Units.h"
#include "QuarnUI/machine/editors/MachineSections.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quarn {

class EditorForm;
class SettingsStore;
class WifiNetworkJoiner;

// What an editor is given by the window that opens it.
struct EditorInputs {
    std::optional<GrblSettings> settings;
    std::optional<ControllerIdentity> identity;
    Units units = Units::millimeters;
    WifiNetworkJoiner* joiner = nullptr;
    SettingsStore* defaults = nullptr;
};

// The frame both machine editors share: the bold title, the scrolling form
// rebuilt from the working copy, and Delete, Cancel and Save.
class MachineEditorSheet : public QDialog {
    Q_OBJECT
public:
    QStringList shownTexts() const;
    // Save and Delete as their buttons do.
    void save();
    void remove();
    QPushButton* saveButton() const { return save_; }
    QPushButton* deleteButton() const { return delete_; }

protected:
    MachineEditorSheet(const QString& title, const QString& deleteTitle, EditorInputs inputs, QWidget* parent);
    ~MachineEditorSheet() override;
    // Adds every row for the working copy as it is now.
    virtual void build() = 0;
    virtual void commitSave() = 0;
    virtual void commitDelete() = 0;
    // Drops the rows and builds them again; safe inside a row's own signal.
    void rebuild();
    void addIdentityRow(QFormLayout* form);

    EditorInputs inputs_;
    std::unique_ptr<EditorForm> form_;
    std::optional<SectionContext> context_;

private:
    QPushButton* save_ = nullptr;
    QPushButton* delete_ = nullptr;
};

// The "CNC Machine" sheet: one router, edited on a copy until Save.
class RouterMachineEditor : public MachineEditorSheet {
    Q_OBJECT
public:
    RouterMachineEditor(RouterMachine machine, EditorInputs inputs, std::function<void(const RouterMachine&)> onSave,
                        std::function<void()> onDelete, QWidget* parent = nullptr);
    ~RouterMachineEditor() override;
    const RouterMachine& machine() const { return machine_; }
    // A pick in the controller picker.
    void chooseController(ControllerChoice choice);

private:
    void build() override;
    void commitSave() override;
    void commitDelete() override;
    void addOptionalFeed(QFormLayout* form, const QString& title, const QString& name, std::optional<double>& value);

    RouterMachine machine_;
    std::function<void(const RouterMachine&)> onSave_;
    std::function<void()> onDelete_;
};

// The "Laser" sheet: one laser, edited on a copy until Save, which tidies it.
class LaserMachineEditor : public MachineEditorSheet {
    Q_OBJECT
public:
    // Builds the material settings sheet over the given parent; none hides the section.
    using MaterialsBuilder = std::function<QDialog*(QWidget* parent)>;

    LaserMachineEditor(LaserMachine machine, EditorInputs inputs, MaterialsBuilder materials,
                       std::function<void(const LaserMachine&)> onSave, std::function<void()> onDelete,
                       QWidget* parent = nullptr);
    ~LaserMachineEditor() override;
    const LaserMachine& machine() const { return machine_; }
    void chooseController(ControllerChoice choice);
    bool editingMaterials() const { return editingMaterials_; }

private:
    void build() override;
    void commitSave() override;
    void commitDelete() override;

    LaserMachine machine_;
    MaterialsBuilder materials_;
    std::function<void(const LaserMachine&)> onSave_;
    std::function<void()> onDelete_;
    bool editingMaterials_ = false;
    QLabel* connectionNote_ = nullptr;
};

} // namespace quarn
