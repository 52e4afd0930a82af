#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "QuarnCore/Machine/MachineConnection.h"
#include "QuarnCore/Machine/MachineSession.h"
#include "QuarnCore/Machine/NetworkController.h"
#include "QuarnCore/Machine/RouterMachine.h"
#include "QuarnCore/Project/Units.h"

class QFormLayout;
class QLabel;

namespace quarn {

class EditorForm;
class SettingsStore;
class WifiNetworkJoiner;

// What the editor's sections need of the editor: its working copy is reached
// through the bindings, and `rebuild` redraws the rows after a choice.
struct SectionContext {
    EditorForm& form;
    std::function<void()> rebuild;
    SettingsStore& defaults;
    WifiNetworkJoiner* joiner = nullptr;
};

// How the machine is reached: USB with a baud rate, Wi-Fi on the user's
// network or the machine's own, or a Raspberry Pi server. With `noteRow` the
// note under the picker always has its label (hidden while there is no note),
// returned so the owner can change it.
QLabel* addMachineConnectionSection(SectionContext& context, MachineConnection& connection, std::int64_t& baudRate,
                                    const QString& noun, const std::optional<std::string>& note, bool noteRow = false);
// A Marlin board: USB only, with one of its baud rates.
void addMarlinConnectionSection(SectionContext& context, std::int64_t& baudRate);
// An Onefinity or Buildbotics controller on the network, with an optional login.
void addNetworkControllerSection(SectionContext& context, std::optional<NetworkController>& controller);
// The router's laser module.
void addLaserModuleSection(SectionContext& context, RouterMachine& machine, Units units);

// Why some features are not offered for a controller family, one line each.
class UnavailableNotes : public QWidget {
    Q_OBJECT
public:
    UnavailableNotes(const MachineCapabilities& capabilities, const std::vector<MachineFeature>& features,
                     QWidget* parent = nullptr);
    static std::vector<std::string> reasons(const MachineCapabilities& capabilities,
                                            const std::vector<MachineFeature>& features);
};

} // namespace quarn
