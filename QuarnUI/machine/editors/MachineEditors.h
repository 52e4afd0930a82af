#pragma once

#include <optional>

#include "QuarnCore/Foundation/Uuid.h"

class QDialog;
class QWidget;

namespace quarn {

class Document;
class Editing;
class Machines;
class ModelChanges;
class SettingsStore;
class Stores;
struct LaserMachine;
struct RouterMachine;

// The machine editors as the control windows open them: window-modal over
// `parent`, on a copy of `machine`, with the window's controller's settings,
// identity and Wi-Fi joiner. Save stores the copy with the library's update
// (nothing for a machine the library does not hold); Delete removes the
// machine the editor was opened on. The dialog deletes itself when it closes.
QDialog* openRouterEditor(QWidget* parent, SettingsStore& settings, const Editing& editing, Machines& machines,
                          const RouterMachine& machine);
// What the laser editor and the material settings it opens read and change.
struct LaserEditorFacets {
    SettingsStore& settings;
    Stores& stores;
    const Document& document;
    const Editing& editing;
    Machines& machines;
    ModelChanges& changes;
};
QDialog* openLaserEditor(QWidget* parent, const LaserEditorFacets& model, const LaserMachine& machine);
// The laser's material settings, over the model's tool library; `selected`
// opens with that setting chosen.
QDialog* openLaserMaterialSettings(QWidget* parent, Stores& stores, const Document& document, const Editing& editing,
                                   ModelChanges& changes, std::optional<Uuid> selected = std::nullopt);

} // namespace quarn
