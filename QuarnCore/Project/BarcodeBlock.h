#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Geometry/Vec2.h"

namespace quarn {

enum class BarcodeKind { qr, code128, code39 };
inline constexpr std::array allBarcodeKinds{BarcodeKind::qr, BarcodeKind::code128, BarcodeKind::code39};

namespace barcodeKind {
std::string_view rawValue(BarcodeKind kind);
std::optional<BarcodeKind> fromRawValue(std::string_view text);
std::string_view label(BarcodeKind kind);
int quietModules(BarcodeKind kind);
bool isLinear(BarcodeKind kind);
} // namespace barcodeKind

// QR error-correction levels, stored as "L", "M", "Q", "H".
enum class QRErrorCorrection { L, M, Q, H };

// A barcode as the user set it up. Lengths mm.
struct BarcodeSettings {
    BarcodeKind kind = BarcodeKind::qr;
    std::string content; // as typed, may hold field placeholders
    QRErrorCorrection ecc = QRErrorCorrection::M;
    double moduleSize = 0;
    double barHeight = 0;
    bool quietZone = false;
    bool humanReadable = false;
    bool invert = false;

    bool operator==(const BarcodeSettings&) const = default;

    // All eight keys required.
    nlohmann::json toJson() const;
    static BarcodeSettings fromJson(const nlohmann::json& j);
};

// One placed barcode; its id is the group id of its module paths.
struct BarcodeBlock {
    static constexpr std::string_view dataKey = "quarn.barcodes";

    Uuid id;
    BarcodeSettings settings;
    std::string renderedContent; // after field substitution, as drawn
    Vec2 center;

    bool operator==(const BarcodeBlock&) const = default;

    // All four keys required.
    nlohmann::json toJson() const;
    static BarcodeBlock fromJson(const nlohmann::json& j);
};

} // namespace quarn

template <> struct std::hash<quarn::BarcodeSettings> {
    std::size_t operator()(const quarn::BarcodeSettings& s) const noexcept;
};
template <> struct std::hash<quarn::BarcodeBlock> {
    std::size_t operator()(const quarn::BarcodeBlock& b) const noexcept;
};
