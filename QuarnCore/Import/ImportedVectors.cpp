/*
 * Builds an import result from what a reader found and converts between warning texts and notes.
 * Layers, paths and notes stay in the order they were given.
 */
#include "QuarnCore/Import/ImportedVectors.h"

#include "QuarnCore/Foundation/Hasher.h"
#include "QuarnCore/Project/Project.h"

namespace quarn {

ImportedVectors ImportedVectors::read(std::vector<VectorPath> paths, std::vector<Layer> layers,
                                      const std::vector<std::string>& warnings) {
    ImportedVectors out;
    out.paths = std::move(paths);
    out.layers = std::move(layers);
    out.addWarnings(warnings);
    return out;
}

std::vector<std::string> ImportedVectors::warnings() const {
    std::vector<std::string> out;
    out.reserve(notes.size());
    for (const ImportNote& n : notes) out.push_back(n.line());
    return out;
}

// Passing the result of warnings() back in flattens the notes: each becomes a plain one, with its
// former subject as part of the text.
void ImportedVectors::setWarnings(const std::vector<std::string>& warnings) {
    notes.clear();
    addWarnings(warnings);
}

void ImportedVectors::addWarnings(const std::vector<std::string>& warnings) {
    for (const std::string& w : warnings) notes.push_back(ImportNote::note(w));
}

std::set<Uuid> ImportedVectors::importedMovesInLine() const {
    // The check itself belongs to Project, so a scratch project is filled with copies of the
    // paths, toolpaths and moves. Without moves that copying is spared.
    if (importedMoves.empty()) return {};
    Project scratch(Project::defaultJob(), paths, toolpaths);
    scratch.importedMoves = importedMoves;
    return scratch.importedMovesInLine(std::nullopt);
}

} // namespace quarn

std::size_t std::hash<quarn::SuggestedJob>::operator()(const quarn::SuggestedJob& j) const noexcept {
    quarn::Hasher h;
    h.add(j.units.rawValue()).add(j.width).add(j.height).add(j.thickness).add(j.species.has_value());
    if (j.species) h.add(j.species->rawValue());
    return h.value();
}
