#include "QuarnUI/sheets/BarcodeForm.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "QuarnCore/Arrays/Barcode.h"
#include "QuarnCore/Arrays/TextFields.h"
#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnCore/Foundation/JsonText.h"

namespace quarn {

namespace {

double heldTo(double v, double lower, double upper) { return std::isnan(v) ? lower : std::clamp(v, lower, upper); }

} // namespace

BarcodeSettings BarcodeForm::defaultSettings() {
    BarcodeSettings s;
    s.kind = BarcodeKind::qr;
    s.content = "https://tavren.app/";
    s.ecc = QRErrorCorrection::M;
    s.moduleSize = 0.5;
    s.barHeight = 15;
    s.quietZone = true;
    s.humanReadable = true;
    s.invert = false;
    return s;
}

BarcodeForm BarcodeForm::load(const SettingsStore& defaults) {
    const auto text = defaults.string(settingsKey);
    if (!text) return {};
    try {
        const auto j = quarn::json::parse(*text);
        BarcodeForm f;
        f.settings = BarcodeSettings::fromJson(j.at("settings"));
        f.sizeByWidth = j.at("sizeByWidth").get<bool>();
        if (!j.at("width").is_number()) return {};
        f.width = j.at("width").get<double>();
        return f;
    } catch (const std::exception&) {
        return {};
    }
}

void BarcodeForm::save(SettingsStore& defaults) const {
    try {
        const nlohmann::json j{{"settings", settings.toJson()}, {"sizeByWidth", sizeByWidth}, {"width", width}};
        defaults.setValue(settingsKey, j.dump());
    } catch (const std::exception&) {
        defaults.remove(settingsKey);
    }
}

BarcodeSettings BarcodeForm::resolved(const TextFieldValues& values) const {
    BarcodeSettings s = settings;
    s.moduleSize = heldTo(s.moduleSize, minModule, maxModule);
    s.barHeight = heldTo(s.barHeight, minBarHeight, maxBarHeight);
    if (sizeByWidth) {
        try {
            const auto symbol = BarcodeSymbol::encode(s.kind, TextFields::substitute(s.content, values), s.ecc);
            const double w = heldTo(width, 1, maxWidth);
            s.moduleSize = std::min(std::max(Barcode::moduleSize(w, symbol, s), 0.01), maxModule);
        } catch (const std::exception&) {
        }
    }
    return s;
}

BarcodeForm::Preview BarcodeForm::preview(const TextFieldValues& values) const {
    const BarcodeSettings s = resolved(values);
    const std::string text = TextFields::substitute(s.content, values);
    Preview p;
    if (text.empty()) {
        p.error = "Type what the code should hold.";
        return p;
    }
    BarcodeSymbol symbol;
    try {
        symbol = BarcodeSymbol::encode(s.kind, text, s.ecc);
    } catch (const std::exception& e) {
        p.error = e.what();
        return p;
    }
    p.columns = symbol.columns;
    p.rows = symbol.rows;
    p.version = s.kind == BarcodeKind::qr ? (symbol.columns - 17) / 4 : 0;
    p.size = Barcode::size(symbol, s);
    p.moduleSize = s.moduleSize;
    return p;
}

std::string BarcodeForm::Preview::summary(Units units) const {
    if (error) return *error;
    const std::string u = units == Units::millimeters ? "mm" : "in";
    const std::string sizes = units.format(size.first) + " × " + units.format(size.second) + " " + u + ", module " +
                              units.format(moduleSize) + " " + u + ".";
    if (rows == 1) return fmt::format("{} modules wide, ", columns) + sizes;
    return fmt::format("Version {}, {} × {} modules, ", version, columns, rows) + sizes;
}

} // namespace quarn
