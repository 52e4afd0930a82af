#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Machine/LaserMachine.h"
#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Project/WoodSpecies.h"

namespace quarn {

class SettingsStore;

// A built-in laser: a machine to start from and its material settings.
struct LaserPreset {
    std::string id;
    std::string title;
    // A fresh machine (new id) each call. Presets that join a board's own Wi-Fi
    // take its password from the settings (its factory default when none).
    std::function<LaserMachine(const SettingsStore*)> machine;
    std::vector<Tool> tools;
    std::optional<std::string> note;

    struct Row {
        std::string name;
        double power = 1; // share of full power
        double speed = 0; // mm/min
        bool cut = false;
    };

    static const std::vector<LaserPreset>& all();
    static const LaserPreset& mecpowX3();
    static const LaserPreset& mecpowX3Pro();
    static const LaserPreset& nextWaveHD520();
    static std::vector<Tool> mecpowTools(const std::string& title, const std::vector<Row>& rows);
    // The note of the first preset whose machine name begins the given name.
    static std::optional<std::string> noteForMachineNamed(const std::string& machineName);
};

namespace LaserPresetPicker {

struct Group {
    std::string folder;
    std::vector<Tool> tools;
    bool operator==(const Group&) const = default;
};

// Laser settings grouped by folder, those suiting the material first.
std::vector<Group> groups(const std::vector<Tool>& tools, WoodSpecies material);
bool folderMatches(const std::string& folder, WoodSpecies material);
std::vector<std::string> materialWords(WoodSpecies material);
// The saved setting a tool still equals, or none once its values were changed.
std::optional<Tool> matching(const Tool& tool, const std::vector<Tool>& in);

} // namespace LaserPresetPicker
} // namespace quarn
