/*
 * Paints a rounded sample in the wood's base colour and works out from the photo files on disk
 * which label and note belong to it. candidateNames lists the names to try, bundledPhoto looks
 * each one up in the woods folder, and the label and the note compare the first hit with the cut's
 * own name. The folder is searched again on every lookup, so a changed woodsFolder counts from the
 * next call.
 */
#include "QuarnUI/sheets/WoodSwatch.h"

#include <filesystem>

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>

#include "QuarnCore/Foundation/Characters.h"
#include "QuarnKit/Widgets/QtStrings.h"

namespace quarn {

namespace {

std::optional<std::string> installedWoodsFolder() {
    // A folder set here is returned unchecked; if it does not exist, bundledPhoto simply finds no
    // files in it.
    if (WoodSwatch::woodsFolder) return WoodSwatch::woodsFolder;
    std::error_code ec;
    for (std::filesystem::path dir = QCoreApplication::applicationDirPath().toStdString(); !dir.empty();
         dir = dir.parent_path()) {
        const auto candidate = dir / "assets" / "woods";
        if (std::filesystem::is_directory(candidate, ec)) return candidate.string();
        // The parent of the root is the root itself, so without this test the climb would never
        // end.
        if (dir == dir.parent_path()) break;
    }
    return std::nullopt;
}

// The first candidate photo that is installed, by name.
std::optional<std::string> firstInstalledPhoto(WoodSpecies species, SawCut cut) {
    for (const auto& name : WoodSwatch::candidateNames(species, cut))
        if (WoodSwatch::bundledPhoto(name)) return name;
    return std::nullopt;
}

std::string cutOwnName(WoodSpecies species, SawCut cut) {
    return std::string(species.rawValue()) + "-" + std::string(cut.rawValue());
}

// "Flat-sawn (plain)" → "flat-sawn".
std::string cutWords(SawCut cut) {
    std::string label(cut.label());
    if (const auto plain = label.find(" (plain)"); plain != std::string::npos) label.erase(plain);
    return characters::lowerCased(label);
}

} // namespace

WoodSwatch::WoodSwatch(WoodSpecies species, SawCut cut, GrainDirection grain, QWidget* parent)
    : QWidget(parent), species_(species) {
    setObjectName("WoodSwatch");
    setFixedSize(swatchWidth, swatchHeight);
    setAccessibleName(qs(accessibilityLabel(species, cut, grain)));
}

std::vector<std::string> WoodSwatch::candidateNames(WoodSpecies species, SawCut cut) {
    if (species == WoodSpecies::generic) return {};
    const std::string raw(species.rawValue());
    if (!species.supportsCut()) return {raw};
    // The bare species name is the fallback and stands for the flat-sawn photo, which the label
    // and the note rely on.
    return {cutOwnName(species, cut), raw};
}

std::optional<std::string> WoodSwatch::bundledPhoto(const std::string& name) {
    const auto folder = installedWoodsFolder();
    if (!folder) return std::nullopt;
    const auto path = std::filesystem::path(*folder) / (name + ".jpg");
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    return path.string();
}

std::optional<std::string> WoodSwatch::missingCutNote(WoodSpecies species, SawCut cut) {
    if (!species.supportsCut()) return std::nullopt;
    const auto photo = firstInstalledPhoto(species, cut);
    // There is nothing to explain when no photo is installed, when the cut has its own photo, or
    // when flat was asked for, since the fallback is flat already.
    if (!photo || *photo == cutOwnName(species, cut) || cut == SawCut::flat) return std::nullopt;
    return "No " + cutWords(cut) + " photo for " + characters::lowerCased(species.label()) + " yet, so this shows " +
           cutWords(SawCut::flat) + ".";
}

std::string WoodSwatch::accessibilityLabel(WoodSpecies species, SawCut cut, GrainDirection grain) {
    std::string cutPart;
    if (species.supportsCut()) {
        const auto photo = firstInstalledPhoto(species, cut);
        // The label names the cut that the photo shows: rift with only the bare species photo
        // reads as flat, while rift with no photo at all stays rift.
        const SawCut shown = photo && *photo != cutOwnName(species, cut) ? SawCut(SawCut::flat) : cut;
        cutPart = characters::lowerCased(shown.label()) + ", ";
    }
    return std::string(species.label()) + ", " + cutPart + "grain along " + (grain == GrainDirection::x ? "X" : "Y");
}

void WoodSwatch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto c = species_.baseColor();
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 6, 6);
    p.fillPath(clip, QColor::fromRgbF(float(c.red), float(c.green), float(c.blue)));
    // The border lies inside the edge.
    QPainterPath border;
    // A one-pixel pen is centred on its path, so half a pixel of inset keeps the whole stroke
    // inside the widget; the radius shrinks by the same half, from 6 to 5.5.
    border.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5.5, 5.5);
    p.setPen(QPen(QColor(0, 0, 0, int(0.15 * 255)), 1));
    p.drawPath(border);
}

} // namespace quarn
