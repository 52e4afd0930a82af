#pragma once

#include <optional>

#include "QuarnCore/Foundation/Uuid.h"

class QDialog;
class QWidget;

namespace quarn {

class AppModel;
struct LaserMachine;
struct RouterMachine;

// The machine editors as the control windows open them: window-modal over
// `parent`, on a copy of `machine`, with the window's controller's settings,
// identity and Wi-Fi joiner. Save stores the copy with the library's update
// (nothing for a machine the library does not hold); Delete removes the
// machine the editor was opened on. The dialog deletes itself when it closes.
QDialog* openRouterEditor(QWidget* parent, AppModel& model, const RouterMachine& machine);
QDialog* openLaserEditor(QWidget* parent, AppModel& model, const LaserMachine& machine);
// The laser's material settings, over the model's tool library; `selected`
// opens with that setting chosen.
QDialog* openLaserMaterialSettings(QWidget* parent, AppModel& model, std::optional<Uuid> selected = std::nullopt);

} // namespace quarn
