#pragma once

#include <optional>
#include <string>
#include <utility>

#include "QuarnCore/Project/BarcodeBlock.h"
#include "QuarnCore/Project/Units.h"

namespace quarn {

class SettingsStore;
struct TextFieldValues;

// The Add Barcode sheet's form, remembered in the user defaults after each
// successful Add.
struct BarcodeForm {
    static constexpr const char* settingsKey = "barcode.settings";
    static constexpr double minModule = 0.05, maxModule = 50;  // mm
    static constexpr double minBarHeight = 1, maxBarHeight = 500; // mm
    // Far beyond any bed; keeps the computed module within what a reader takes.
    static constexpr double maxWidth = 10'000; // mm

    BarcodeSettings settings = defaultSettings();
    bool sizeByWidth = false;
    double width = 25; // mm, quiet zone included

    bool operator==(const BarcodeForm&) const = default;

    static BarcodeSettings defaultSettings();
    static BarcodeForm load(const SettingsStore& defaults);
    void save(SettingsStore& defaults) const;
    // What Add draws with: lengths held to their limits, the module from the
    // width when sizing by width. The content keeps its placeholders.
    BarcodeSettings resolved(const TextFieldValues& values) const;

    struct Preview {
        std::optional<std::string> error;
        int columns = 0;
        int rows = 0;
        int version = 0;
        std::pair<double, double> size{0, 0}; // mm
        double moduleSize = 0;                // mm
        std::string summary(Units units) const;
    };
    Preview preview(const TextFieldValues& values) const;
};

} // namespace quarn
