#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuarnCore/Import/ImportNote.h"
#include "QuarnCore/Import/ImportedText.h"
#include "QuarnCore/Project/ImportedMoves.h"
#include "QuarnCore/Project/Layer.h"
#include "QuarnCore/Project/PlacedImage.h"
#include "QuarnCore/Project/PlacedModel.h"
#include "QuarnCore/Project/ToolpathSpec.h"
#include "QuarnCore/Project/Units.h"
#include "QuarnCore/Project/VectorPath.h"
#include "QuarnCore/Project/WoodSpecies.h"

namespace quarn {

// The job an imported file suggests. Lengths mm.
struct SuggestedJob {
    Units units;
    double width = 0;
    double height = 0;
    double thickness = 0;
    std::optional<WoodSpecies> species;

    bool operator==(const SuggestedJob&) const = default;
};

// What an importer brings into the open design.
struct ImportedVectors {
    std::vector<VectorPath> paths; // file order, mm, y up
    std::vector<ImportNote> notes;
    std::optional<SuggestedJob> suggestedJob;
    std::vector<ToolpathSpec> toolpaths;
    std::vector<PlacedModel> models;
    std::vector<PlacedImage> images;
    std::vector<ImportedText> textBlocks;
    std::optional<std::vector<std::uint8_t>> previewPNG;
    std::vector<ImportedMoves> importedMoves;
    std::vector<Layer> layers;

    // What a format reader found: paths, layers and one plain note per warning.
    static ImportedVectors read(std::vector<VectorPath> paths, std::vector<Layer> layers,
                                const std::vector<std::string>& warnings);

    // Each note's line, in order.
    std::vector<std::string> warnings() const;
    // Replaces every note by one plain note per text.
    void setWarnings(const std::vector<std::string>& warnings);
    // Appends one plain note per text.
    void addWarnings(const std::vector<std::string>& warnings);
    // The carried imported-moves toolpaths whose recorded moves still fit their vectors.
    std::set<Uuid> importedMovesInLine() const;
};

// Reads one kind of file into vectors for the open design. Implementations keep
// no state, so one instance may run several imports at once.
class VectorImporter {
public:
    virtual ~VectorImporter() = default;
    virtual std::string id() const = 0;
    virtual std::string name() const = 0;
    // Lower case, without the point.
    virtual std::vector<std::string> fileExtensions() const = 0;
    // Throws the importer's error when the file cannot be read.
    virtual ImportedVectors importVectors(std::string_view bytes, const std::string& filename) const = 0;
    virtual ImportedVectors importVectors(std::string_view bytes, const std::string& filename, Units) const {
        return importVectors(bytes, filename);
    }
};

} // namespace quarn

template <> struct std::hash<quarn::SuggestedJob> {
    std::size_t operator()(const quarn::SuggestedJob& j) const noexcept;
};
