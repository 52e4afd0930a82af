#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "QuarnCore/Project/WoodSpecies.h"

namespace quarn {

// A small sample of the job's material: the wood's photo in its saw cut and
// grain direction, or the material's plain colour when no photo can be drawn.
// Photo textures come with the previews' wood textures; until then every
// material shows its colour, while the names of the installed photos already
// decide the label and the missing-cut note.
class WoodSwatch : public QWidget {
    Q_OBJECT
public:
    static constexpr int swatchWidth = 120;
    static constexpr int swatchHeight = 60;

    WoodSwatch(WoodSpecies species, SawCut cut, GrainDirection grain, QWidget* parent = nullptr);

    // The photo names tried for a species and cut, best first.
    static std::vector<std::string> candidateNames(WoodSpecies species, SawCut cut);
    // The installed photo "<name>.jpg" in the woods folder, or none.
    static std::optional<std::string> bundledPhoto(const std::string& name);
    // The folder the photos are read from; none: "assets/woods" beside the
    // program or in a folder above it. Tests point it at their own photos.
    static inline std::optional<std::string> woodsFolder;

    // "No rift-sawn photo for black walnut yet, so this shows flat-sawn." or none.
    static std::optional<std::string> missingCutNote(WoodSpecies species, SawCut cut);
    static std::string accessibilityLabel(WoodSpecies species, SawCut cut, GrainDirection grain);

    QSize sizeHint() const override { return {swatchWidth, swatchHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    WoodSpecies species_;
};

} // namespace quarn
