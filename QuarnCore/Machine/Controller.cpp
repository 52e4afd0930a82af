/*
 * Translates controller enums to and from their raw strings, and to display texts and one another.
 * Most of it is table lookup by the enum's integer value, so the order of each table must match
 * the order of its enumerators in the header. A choice is the richest form: its row gives a
 * family, a flavor and perhaps a model, and choice() finds the way back from the last two. Lookups
 * by raw string compare exactly and give nothing for unknown text.
 */
#include "QuarnCore/Machine/Controller.h"

#include <array>

#include "QuarnCore/Foundation/ProductNames.h"

namespace quarn::controller {

namespace {

// Turns the position of the matching string into the enumerator with that value. In the firmware
// table "fluidnc" is at index 2, which is ControllerFirmware::fluidNC. Reordering a table or its
// enum alone would silently return the wrong value.
template <class E, std::size_t N>
std::optional<E> fromRaw(const std::array<const char*, N>& raws, const std::string& raw) {
    for (std::size_t i = 0; i < N; ++i)
        if (raw == raws[i]) return static_cast<E>(i);
    return std::nullopt;
}

// The raw and label arrays are parallel. When an enumerator is added, both need a new entry at its
// position: an entry left out of a larger array would be a null pointer, from which no std::string
// may be built.
constexpr std::array<const char*, 3> kFamilyRaw{"grbl", "marlin", "buildbotics"};
constexpr std::array<const char*, 3> kFamilyLabel{"GRBL", "Marlin", "Onefinity / Buildbotics"};

constexpr std::array<const char*, 7> kFirmwareRaw{"grbl", "grblhal", "fluidnc", "nextwave",
                                                  "marlin", "buildbotics", "onefinity"};
constexpr std::array<const char*, 7> kFirmwareLabel{"GRBL", "grblHAL", "FluidNC", "Next Wave Shark",
                                                    "Marlin", "Buildbotics", "Onefinity"};

// These spellings differ from the raw strings of the choices: a model is "grblhal" or "fluidnc", a
// choice "grblHAL" or "fluidNC". As matching is case-sensitive, one can't be read with the other's
// function.
constexpr std::array<const char*, 6> kModelRaw{"grbl", "shapeoko", "grblhal", "fluidnc", "marlin", "buildbotics"};

// One row per ControllerChoice. The model is empty for both automatic and nextWave, so the flavor
// is what tells those two apart. Label and note are std::string because some are put together with
// the product name at run time.
struct ChoiceRow {
    const char* raw;
    std::string label;
    const char* shortName;
    ControllerFamily family;
    std::optional<ControllerModel> model;
    GrblFlavor flavor;
    std::string note;
};

// Built on the first call and kept for the rest of the run, so references to a row stay valid.
// Rows stand in the order of ControllerChoice, since row() indexes them by its value.
const std::array<ChoiceRow, 8>& choiceRows() {
    static const std::array<ChoiceRow, 8> rows{{
        {"automatic", "Automatic (" + std::string(ProductNames::app) + " identifies it)", "GRBL", ControllerFamily::grbl, std::nullopt,
         GrblFlavor::grbl11,
         "" + std::string(ProductNames::app) + " asks the controller which firmware it runs (GRBL, grblHAL or FluidNC) and only moves the machine "
         "once it knows."},
        {"grbl", "GRBL 1.1", "GRBL 1.1", ControllerFamily::grbl, ControllerModel::grbl, GrblFlavor::grbl11,
         "For a GRBL board that doesn't say its version: " + std::string(ProductNames::app) + " drives it as GRBL 1.1 once it answers like GRBL."},
        {"shapeoko", "Shapeoko / Nomad (Carbide)", "Shapeoko", ControllerFamily::grbl, ControllerModel::shapeoko,
         GrblFlavor::grbl11,
         "Carbide's board runs GRBL 1.1. " + std::string(ProductNames::app) + " never changes $30 or $32 on it, because Carbide Motion sets them."},
        {"grblHAL", "grblHAL (LongMill SLB and others)", "grblHAL", ControllerFamily::grbl, ControllerModel::grblHAL,
         GrblFlavor::grbl11,
         "grblHAL boards such as Sienci's SuperLongBoard. A bit change (M6) in a file pauses for you to change the "
         "bit."},
        {"fluidNC", "FluidNC", "FluidNC", ControllerFamily::grbl, ControllerModel::fluidNC, GrblFlavor::grbl11,
         "ESP32 boards running FluidNC. Its $30 and $32 come from its config file, so " + std::string(ProductNames::app) + " reads them but never "
         "writes them. Over Wi-Fi it answers on port 23."},
        {"nextWave", "Next Wave Shark (Piranha, GRBL 0.9)", "Shark", ControllerFamily::grbl, std::nullopt,
         GrblFlavor::nextWave, "The Shark's Piranha controller: GRBL 0.9 with its settings locked."},
        {"marlin", "Marlin (MPCNC, LowRider)", "Marlin", ControllerFamily::marlin, ControllerModel::marlin,
         GrblFlavor::grbl11,
         "Marlin boards on USB (MPCNC, LowRider). " + std::string(ProductNames::app) + " asks the board its name (M115) and sends Marlin's own "
         "files, in millimeters, one line at a time. The router is switched by hand."},
        {"buildbotics", "Onefinity / Buildbotics", "Onefinity", ControllerFamily::buildbotics,
         ControllerModel::buildbotics, GrblFlavor::grbl11,
         "Onefinity (Original, Pro) and Buildbotics controllers on your network. " + std::string(ProductNames::app) + " uploads each file to the "
         "controller and starts it there."},
    }};
    return rows;
}

// There is no bounds check: the value must be one of the declared enumerators, not a number cast
// from stored data.
const ChoiceRow& row(ControllerChoice v) { return choiceRows()[static_cast<std::size_t>(v)]; }

} // namespace

std::string rawValue(ControllerFamily v) { return kFamilyRaw[static_cast<std::size_t>(v)]; }
std::string label(ControllerFamily v) { return kFamilyLabel[static_cast<std::size_t>(v)]; }
std::optional<ControllerFamily> familyFromRaw(const std::string& raw) {
    return fromRaw<ControllerFamily>(kFamilyRaw, raw);
}

std::string rawValue(ControllerFirmware v) { return kFirmwareRaw[static_cast<std::size_t>(v)]; }
std::string label(ControllerFirmware v) { return kFirmwareLabel[static_cast<std::size_t>(v)]; }
// The default takes in grbl, grblHAL, fluidNC and nextWave. A firmware added to the enum also
// lands in the GRBL family unless it gets its own case.
ControllerFamily family(ControllerFirmware v) {
    switch (v) {
    case ControllerFirmware::marlin: return ControllerFamily::marlin;
    case ControllerFirmware::buildbotics:
    case ControllerFirmware::onefinity: return ControllerFamily::buildbotics;
    default: return ControllerFamily::grbl;
    }
}
std::optional<ControllerFirmware> firmwareFromRaw(const std::string& raw) {
    return fromRaw<ControllerFirmware>(kFirmwareRaw, raw);
}

std::string rawValue(ControllerModel v) { return kModelRaw[static_cast<std::size_t>(v)]; }
// Goes through the firmware, so the family rule is kept in one place: shapeoko becomes grbl
// firmware, then the grbl family.
ControllerFamily family(ControllerModel v) { return family(firmware(v)); }
// Not reversible, as grbl and shapeoko share one firmware. No model leads to nextWave or
// onefinity.
ControllerFirmware firmware(ControllerModel v) {
    switch (v) {
    case ControllerModel::grbl:
    case ControllerModel::shapeoko: return ControllerFirmware::grbl;
    case ControllerModel::grblHAL: return ControllerFirmware::grblHAL;
    case ControllerModel::fluidNC: return ControllerFirmware::fluidNC;
    case ControllerModel::marlin: return ControllerFirmware::marlin;
    case ControllerModel::buildbotics: return ControllerFirmware::buildbotics;
    }
    // Reached just for a value outside the enum. Without a default case, compilers can warn when a
    // new model isn't handled.
    return ControllerFirmware::grbl;
}
std::optional<ControllerModel> modelFromRaw(const std::string& raw) { return fromRaw<ControllerModel>(kModelRaw, raw); }

std::string rawValue(ControllerChoice v) { return row(v).raw; }
std::optional<ControllerChoice> choiceFromRaw(const std::string& raw) {
    for (ControllerChoice c : allChoices)
        if (raw == row(c).raw) return c;
    return std::nullopt;
}
std::string label(ControllerChoice v) { return row(v).label; }
std::string shortName(ControllerChoice v) { return row(v).shortName; }
std::string note(ControllerChoice v) { return row(v).note; }
ControllerFamily family(ControllerChoice v) { return row(v).family; }
std::optional<ControllerModel> model(ControllerChoice v) { return row(v).model; }
GrblFlavor flavor(ControllerChoice v) { return row(v).flavor; }

// The inverse of flavor() and model(): the pair from each row leads back to that row's choice.
ControllerChoice choice(GrblFlavor flavorValue, std::optional<ControllerModel> modelValue) {
    // Has to come before the model test: the nextWave row has no model, so it would otherwise come
    // back as automatic.
    if (flavorValue == GrblFlavor::nextWave) return ControllerChoice::nextWave;
    if (!modelValue) return ControllerChoice::automatic;
    switch (*modelValue) {
    case ControllerModel::grbl: return ControllerChoice::grbl;
    case ControllerModel::shapeoko: return ControllerChoice::shapeoko;
    case ControllerModel::grblHAL: return ControllerChoice::grblHAL;
    case ControllerModel::fluidNC: return ControllerChoice::fluidNC;
    case ControllerModel::marlin: return ControllerChoice::marlin;
    case ControllerModel::buildbotics: return ControllerChoice::buildbotics;
    }
    return ControllerChoice::automatic;
}

// Filters allChoices once and keeps its order, leaving six of the eight. A choice added there is
// offered for lasers too, unless it is excluded here.
const std::vector<ControllerChoice>& choicesForLasers() {
    static const std::vector<ControllerChoice> list = [] {
        std::vector<ControllerChoice> out;
        for (ControllerChoice c : allChoices)
            if (c != ControllerChoice::shapeoko && c != ControllerChoice::buildbotics) out.push_back(c);
        return out;
    }();
    return list;
}

// Everything but router is written as "laser", so a third kind would need its own branch here and
// in kindFromRaw.
std::string rawValue(MachineKind v) { return v == MachineKind::router ? "router" : "laser"; }
std::optional<MachineKind> kindFromRaw(const std::string& raw) {
    if (raw == "router") return MachineKind::router;
    if (raw == "laser") return MachineKind::laser;
    return std::nullopt;
}

} // namespace quarn::controller
