#pragma once

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuarnCore/Machine/Controller.h"

namespace quarn {

// A named list of console lines run with one button of the machine console.
struct Macro {
    std::string name;
    std::vector<std::string> lines;

    static constexpr int buttonCount = 4;
    // The GRBL defaults.
    static std::vector<Macro> defaults();
    static std::vector<Macro> defaults(ControllerFamily family);
    // The four console buttons: the saved list, completed from the family's defaults.
    static std::vector<Macro> buttons(const std::vector<Macro>& saved, ControllerFamily family);
    // Seconds to wait for a line's answer: homing takes long.
    static double timeout(const std::string& line);

    bool operator==(const Macro&) const = default;

    nlohmann::json toJson() const;
    static Macro fromJson(const nlohmann::json& j);
};

} // namespace quarn
