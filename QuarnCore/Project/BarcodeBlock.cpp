/*
 * Turns barcode settings and placed barcodes into JSON and back, and hashes both. Enums go into
 * the JSON as text looked up in small tables, so the order of the enumerators can change without
 * changing what is stored. Reading checks that text and throws a decoding error for a kind or
 * correction level it does not know. A placed barcode nests its settings under a key of their own
 * and reuses their reader and writer.
 */
#include "QuarnCore/Project/BarcodeBlock.h"

#include "QuarnCore/Foundation/Hasher.h"
#include "QuarnCore/Foundation/Json.h"
#include "QuarnCore/Project/detail/EnumTable.h"

namespace quarn {

namespace barcodeKind {

namespace {
// These texts are the stored form, used for both writing and reading; changing one makes barcodes
// saved with the old text unreadable.
constexpr detail::EnumTable barcodeRawValues(allBarcodeKinds, {{BarcodeKind::qr, "qr"},
                                                                {BarcodeKind::code128, "code128"},
                                                                {BarcodeKind::code39, "code39"}});
// Display names only, free to change without affecting saved projects.
constexpr detail::EnumTable barcodeLabels(allBarcodeKinds, {{BarcodeKind::qr, "QR Code"},
                                                             {BarcodeKind::code128, "Code 128"},
                                                             {BarcodeKind::code39, "Code 39"}});
} // namespace

std::string_view rawValue(BarcodeKind kind) { return barcodeRawValues[kind]; }
std::optional<BarcodeKind> fromRawValue(std::string_view text) { return barcodeRawValues.find(text); }
std::string_view label(BarcodeKind kind) { return barcodeLabels[kind]; }

// A number of modules, not a length in mm: 10 modules of 0.5 mm make 5 mm.
int quietModules(BarcodeKind kind) { return kind == BarcodeKind::qr ? 4 : 10; }
// Every kind but QR counts as linear, here and in quietModules(), so adding another
// two-dimensional kind means changing both.
bool isLinear(BarcodeKind kind) { return kind != BarcodeKind::qr; }

} // namespace barcodeKind

namespace {

// Must keep the order of QRErrorCorrection: toJson() indexes it by the enum value and fromJson()
// casts the index back, so "Q" at index 2 becomes the value 2.
constexpr const char* eccTexts[] = {"L", "M", "Q", "H"};

} // namespace

nlohmann::json BarcodeSettings::toJson() const {
    return {{"kind", std::string(barcodeKind::rawValue(kind))},
            {"content", content},
            {"ecc", eccTexts[static_cast<int>(ecc)]},
            {"moduleSize", json::number(moduleSize)},
            {"barHeight", json::number(barHeight)},
            {"quietZone", quietZone},
            {"humanReadable", humanReadable},
            {"invert", invert}};
}

BarcodeSettings BarcodeSettings::fromJson(const nlohmann::json& j) {
    json::requireObject(j, "settings");
    BarcodeSettings s;
    const std::string kind = json::requireString(j, "kind");
    const auto k = barcodeKind::fromRawValue(kind);
    if (!k) throw DecodingError::dataCorrupted("kind", "Unknown barcode kind \"" + kind + "\".");
    s.kind = *k;
    s.content = json::requireString(j, "content");
    const std::string ecc = json::requireString(j, "ecc");
    // Needed because s.ecc already holds the default M; without the flag an unknown text would
    // quietly read as M.
    bool found = false;
    for (int i = 0; i < 4; ++i)
        if (ecc == eccTexts[i]) s.ecc = static_cast<QRErrorCorrection>(i), found = true;
    if (!found) throw DecodingError::dataCorrupted("ecc", "Unknown error correction level \"" + ecc + "\".");
    s.moduleSize = json::requireDouble(j, "moduleSize");
    s.barHeight = json::requireDouble(j, "barHeight");
    s.quietZone = json::requireBool(j, "quietZone");
    s.humanReadable = json::requireBool(j, "humanReadable");
    s.invert = json::requireBool(j, "invert");
    return s;
}

nlohmann::json BarcodeBlock::toJson() const {
    return {{"id", json::uuid(id)},
            {"settings", settings.toJson()},
            {"renderedContent", renderedContent},
            {"center", center.toJson()}};
}

BarcodeBlock BarcodeBlock::fromJson(const nlohmann::json& j) {
    json::requireObject(j, "barcode");
    // Filled by position, so this order has to follow the member order of BarcodeBlock. Braces
    // evaluate from left to right, so the id is read first.
    return {json::requireUuid(j, "id"), BarcodeSettings::fromJson(json::require(j, "settings")),
            json::requireString(j, "renderedContent"), Vec2::fromJson(json::require(j, "center"))};
}

} // namespace quarn

// Covers the same eight fields as the defaulted ==, so equal settings hash alike. A field added to
// the struct belongs here too.
std::size_t std::hash<quarn::BarcodeSettings>::operator()(const quarn::BarcodeSettings& s) const noexcept {
    quarn::Hasher h;
    h.add(static_cast<int>(s.kind)).add(s.content).add(static_cast<int>(s.ecc)).add(s.moduleSize).add(s.barHeight);
    h.add(s.quietZone).add(s.humanReadable).add(s.invert);
    return h.value();
}

std::size_t std::hash<quarn::BarcodeBlock>::operator()(const quarn::BarcodeBlock& b) const noexcept {
    quarn::Hasher h;
    h.addHashed(b.id).addHashed(b.settings).add(b.renderedContent).add(b.center.x).add(b.center.y);
    return h.value();
}
