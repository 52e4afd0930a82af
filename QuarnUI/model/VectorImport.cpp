// The vector import: drawings, projects and other programs' files added to
// the open project in labelled steps, with one import card at the end.
#include <algorithm>
#include <cmath>
#include <filesystem>

#include <fmt/format.h>

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Import/ImportReport.h"
#include "QuarnCore/Import/ImporterRegistry.h"
#include "QuarnCore/Tools/ToolLibrary.h"
#include "QuarnKit/Design/SelectTool.h"
#include "QuarnKit/Plugins/PluginHost.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/BackgroundPool.h"
#include "QuarnUI/model/Generation.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Imports.h"
#include "QuarnUI/model/DialogService.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Layers.h"
#include "QuarnUI/model/Library.h"
#include "QuarnUI/model/Messages.h"
#include "QuarnUI/model/Stores.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/text/TextGeometry.h"

namespace quarn {

namespace {

// Both the background read and the import name a file through this, which is how ReadImporter
// finds the right read again. The folder is dropped, so two chosen files can end up with one name.
std::string importFileName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// The extension as written, without its dot; empty when there is none.
std::string writtenExtension(const std::string& path) {
    // Only the last extension counts and its case is kept: "a/part.v2.SVG" gives "SVG". A name
    // that is nothing but a leading dot and a word, such as ".svg", has no extension here.
    std::string ext = std::filesystem::path(path).extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    return ext;
}

// Hands the import what each file held, read on the pool, so the main thread
// neither parses nor extracts it again; a file that could not be read fails
// with its reader's error, as it would have there.
class ReadImporter : public VectorImporter {
public:
    // Holds either the vectors or the reason there are none; error is thrown only when vectors is
    // empty.
    struct Read {
        std::string name;
        std::optional<ImportedVectors> vectors;
        std::string error;
    };
    // taken_ is sized from the member reads_, not from the moved-from parameter, so reads_ has to
    // stay declared before taken_.
    explicit ReadImporter(std::vector<Read> reads) : reads_(std::move(reads)), taken_(reads_.size(), false) {}
    std::string id() const override { return "read"; }
    std::string name() const override { return "Read"; }
    std::vector<std::string> fileExtensions() const override { return {}; }
    ImportedVectors importVectors(std::string_view, const std::string& filename) const override {
        // Files are asked for in the order they were read; two may share a name.
        for (std::size_t i = 0; i < reads_.size(); ++i) {
            // With two reads named "a.svg", the first request takes the first and marks it, and
            // the second request skips it and takes the other.
            if (taken_[i] || reads_[i].name != filename) continue;
            taken_[i] = true;
            if (!reads_[i].vectors) throw Error(reads_[i].error);
            // The vectors are moved out, not copied, so each read can be handed over once. The
            // mark in taken_ keeps the emptied entry from being found again.
            return std::move(*reads_[i].vectors);
        }
        throw Error("The file changed while it was being read. Import it again.");
    }
    // Read with the units of the job when the read began.
    ImportedVectors importVectors(std::string_view bytes, const std::string& filename, Units) const override {
        // The units passed in are ignored, because the vectors were already built with those
        // captured when the read was started.
        return importVectors(bytes, filename);
    }

private:
    // Mutable because the importer interface is const, while handing a read over uses it up. There
    // is no locking, so one instance must not be asked from two threads at once.
    mutable std::vector<Read> reads_;
    mutable std::vector<bool> taken_;
};

// An empty list gives Rect2::empty, which callers have to rule out before they use the edges.
Rect2 importedBounds(const std::vector<VectorPath>& paths) {
    Rect2 box = Rect2::empty;
    for (const VectorPath& p : paths) box = box.unionWith(p.bounds());
    return box;
}

// Whether the project reader would refuse a coordinate of the path.
bool pastReadableRange(const VectorPath& path, double limit) {
    const Rect2 b = path.bounds();
    if (b.isEmpty()) return false;
    // Written as a negated "all within" test so that a NaN edge also counts as past the range:
    // every comparison with NaN is false. A coordinate exactly at the limit is still accepted.
    return !(std::abs(b.minX) <= limit && std::abs(b.maxX) <= limit && std::abs(b.minY) <= limit &&
             std::abs(b.maxY) <= limit);
}

// Decimal megabytes rounded to the nearest whole number: 52,428,800 bytes reads as "52".
std::string megabytes(std::int64_t bytes) {
    return fmt::format("{}", static_cast<std::int64_t>(std::llround(static_cast<double>(bytes) / 1e6)));
}

std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? separator : "") + parts[i];
    return out;
}

// What one file brings, under fresh identities: its paths in one group, its
// texts as outlines, and the models, images and toolpaths that still have
// their paths.
struct AdoptedVectors {
    std::vector<VectorPath> paths;
    std::vector<TextBlock> texts;
    std::vector<PlacedModel> models;
    std::vector<PlacedImage> images;
    std::vector<ToolpathSpec> toolpaths;
    // Each entry's specID already names the copied toolpath, not the one in the file.
    std::vector<ImportedMoves> moves;
    Project::IDSet inLine;
};

// Works in two stages: the paths get new ids first and the identity map remembers old to new, then
// everything that refers to a path is rewritten through that map. Whatever points at a path
// missing from result is dropped or loses that reference, so paths must be filtered before this
// call. The fresh ids let the same file be added twice without clashes.
AdoptedVectors adoptImported(const ImportedVectors& result, const Uuid& group) {
    AdoptedVectors out;
    std::map<Uuid, Uuid> identity;
    for (const VectorPath& p : result.paths) {
        VectorPath copy = p;
        copy.id = Uuid::random();
        copy.groupID = group;
        identity[p.id] = copy.id;
        out.paths.push_back(std::move(copy));
    }
    // The outlines made from text are appended as they come: they do not take the file's group and
    // do not enter the identity map.
    TextGeometry::Imported texts = TextGeometry::importedText(result.textBlocks);
    for (VectorPath& p : texts.paths) out.paths.push_back(std::move(p));
    out.texts = std::move(texts.blocks);
    for (const PlacedModel& m : result.models)
        if (const auto it = identity.find(m.frameID); it != identity.end()) {
            // A model is kept only if its frame path was adopted, since its place and size on the
            // sheet are read from that frame.
            PlacedModel copy = m;
            copy.id = Uuid::random();
            copy.frameID = it->second;
            out.models.push_back(std::move(copy));
        }
    for (const PlacedImage& image : result.images)
        if (const auto it = identity.find(image.frameID); it != identity.end()) {
            PlacedImage copy = image;
            copy.id = Uuid::random();
            copy.frameID = it->second;
            out.images.push_back(std::move(copy));
        }
    const std::set<Uuid> inLine = result.importedMovesInLine();
    for (const ToolpathSpec& spec : result.toolpaths) {
        ToolpathSpec copy = spec;
        copy.id = Uuid::random();
        // The references are rebuilt from the ones that still resolve. A toolpath over three
        // paths, one of which was left out, goes on with the other two.
        copy.pathIDs.clear();
        for (const Uuid& id : spec.pathIDs)
            if (const auto it = identity.find(id); it != identity.end()) copy.pathIDs.push_back(it->second);
        // Imported moves carry their own motion, so such a toolpath is kept even with no path
        // left, but is dropped when its moves are absent. For the other kinds the paths are the
        // input, and one without any is dropped.
        if (spec.kind.rawValue == "imported-moves") {
            const auto moves = std::find_if(result.importedMoves.begin(), result.importedMoves.end(),
                                            [&](const ImportedMoves& m) { return m.specID == spec.id; });
            if (moves == result.importedMoves.end()) continue;
            ImportedMoves carried = *moves;
            // The moves are tied to their toolpath by id only, so they have to follow it to its
            // new one.
            carried.specID = copy.id;
            out.moves.push_back(std::move(carried));
            if (inLine.contains(spec.id)) out.inLine.insert(copy.id);
        } else if (copy.pathIDs.empty()) {
            continue;
        }
        out.toolpaths.push_back(std::move(copy));
    }
    return out;
}

// The job a file suggests, named after its source.
void takeSuggestedJob(JobSetup& job, const SuggestedJob& suggested, const std::string& name) {
    // Everything but the species is overwritten; without a suggested species the job keeps the one
    // it has.
    job.name = name;
    job.units = suggested.units;
    job.width = suggested.width;
    job.height = suggested.height;
    job.thickness = suggested.thickness;
    if (suggested.species) job.species = *suggested.species;
}

} // namespace

// Sets up one picker with two ways out. Files from the local panel may be several and are read on
// the pool, while a single picked path goes straight to the import. The local callback holds the
// registry by reference, so the registry has to outlive the pick.
void Imports::importVectors() {
    const ImporterRegistry& registry = model_.plugins().importers();
    CloudPick pick;
    pick.title = "Import Vectors";
    pick.verb = "Import";
    pick.kinds = {CloudFileKind::vector, CloudFileKind::crv, CloudFileKind::design};
    std::set<std::string> extensions;
    for (const std::string& e : registry.fileExtensions()) extensions.insert(e);
    pick.extensions = extensions;
    pick.local = [this, &registry] {
        DialogService::FilePanel panel;
        panel.title = "Import Vectors";
        panel.folderKind = "vectors";
        panel.extensions = registry.fileExtensions();
        std::vector<std::string> names;
        for (const auto& importer : registry.all()) names.push_back(importer->name());
        panel.message = "Formats: " + joined(names, ", ");
        const std::vector<std::string> chosen = model_.dialogs().openFiles(panel);
        if (!chosen.empty()) importVectorsReadInBackground(chosen);
    };
    pick.picked = [this](const std::string& path) { importVectors({path}); };
    choose(std::move(pick));
}

// Reads and parses the files on the pool, then runs the ordinary import on the application
// object's thread with the results. Readers and units are fetched before the pool job starts, so
// the job itself does not touch the model. Imports land in the order they were started, whichever
// read finishes first.
void Imports::importVectorsReadInBackground(const std::vector<std::string>& paths) {
    struct File {
        std::string path;
        std::shared_ptr<const VectorImporter> reader;
    };
    std::vector<File> files;
    for (const std::string& path : paths)
        files.push_back({path, model_.plugins().importers().importerForExtension(writtenExtension(path))});
    // Landing waits for vectorReadsLanded_ + 1, so tickets must be consecutive and every started
    // read must land, even if all its files failed. A ticket that never arrived would hold back
    // all later imports.
    const std::uint64_t ticket = ++vectorReadsStarted_;
    // The pointer turns null when the model is destroyed. The pool job only carries it along; it
    // is checked and used in the queued callback.
    QPointer<AppModel> self(&model_);
    backgroundPool().start([self, paths, ticket, files = std::move(files), units = model_.document().project().job.units] {
        std::vector<ReadImporter::Read> reads;
        for (const File& f : files) {
            // A failure is stored in the read instead of ending the loop, so the remaining files
            // are still read and the import reports each failure under its own file name.
            ReadImporter::Read read{importFileName(f.path), std::nullopt, {}};
            std::string error;
            std::int64_t oversize = 0;
            if (!f.reader) {
                read.error = "Tavren can't read ." + writtenExtension(f.path) + " files";
            } else if (const auto bytes = Editing::readFileUpTo(f.path, maxVectorFileBytes, error, oversize)) {
                try {
                    read.vectors = f.reader->importVectors(
                        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), read.name, units);
                } catch (const std::exception& e) {
                    read.error = e.what();
                }
            } else {
                // A positive oversize means the limit was exceeded; otherwise the message is the
                // one the file read left in error.
                read.error = oversize > 0 ? "The file is too large to import (" + megabytes(oversize) + " MB)." : error;
            }
            reads.push_back(std::move(read));
        }
        // Queued to the application object, so the project, the messages and the ticket
        // bookkeeping are touched from its thread only. The importer is shared because the stored
        // callback has to be copyable.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, paths, ticket, importer = std::make_shared<const ReadImporter>(std::move(reads))] {
                if (!self) return;
                Imports& imports = self->imports();
                // The reads are in the importer: no file is read again here.
                imports.vectorReadsWaiting_[ticket] = [self, paths, importer] {
                    // The data argument is set, which makes the import skip its own file reading;
                    // ReadImporter ignores those bytes and looks the result up by name.
                    if (self) self->imports().importVectors(paths, importer, std::string());
                };
                // Runs every import whose turn has come. If ticket 2 arrives first, nothing is
                // found under 1 and it stays in the map; when 1 arrives, the loop lands 1 and then
                // 2.
                for (auto next = imports.vectorReadsWaiting_.find(imports.vectorReadsLanded_ + 1);
                     next != imports.vectorReadsWaiting_.end();
                     next = imports.vectorReadsWaiting_.find(imports.vectorReadsLanded_ + 1)) {
                    // The callback is taken out, erased and counted before it runs. Should another
                    // read arrive while it is running, that one finds the map and the counter
                    // already up to date and cannot run this import again.
                    const std::function<void()> land = std::move(next->second);
                    imports.vectorReadsWaiting_.erase(next);
                    ++imports.vectorReadsLanded_;
                    land();
                    // The import may have led to the model being destroyed, and imports is a
                    // reference into it, so the loop must not touch it again without this check.
                    if (!self) return;
                }
            },
            Qt::QueuedConnection);
    });
}

// One line for each model whose frame is among the given paths. The width and height come from the
// frame's bounds and the depth from the model, so the models and frames must carry matching,
// already adopted ids.
std::vector<ImportNote> Imports::modelNotes(const std::vector<PlacedModel>& models,
                                            const std::vector<VectorPath>& frames, Units units) {
    std::vector<ImportNote> notes;
    for (const PlacedModel& model : models) {
        const auto frame = std::find_if(frames.begin(), frames.end(),
                                        [&](const VectorPath& p) { return p.id == model.frameID; });
        if (frame == frames.end()) continue;
        const Rect2 box = frame->bounds();
        // The name only serves to tell several models apart, so a lone model goes unnamed.
        const std::optional<std::string> name =
            models.size() > 1 && !model.name.empty() ? std::optional(model.name) : std::nullopt;
        notes.push_back(ImportNote::imported(
            ImportReport::modelLine(name, box.maxX - box.minX, box.maxY - box.minY, model.depth, units)));
    }
    return notes;
}

// Gathers everything from all files first and only then changes the project, so a file that fails
// costs a note and not the whole import. With an importer given, it handles every path; otherwise
// each file gets one by its extension. With data given, that stands in for the content of every
// path. The project changes in up to four steps: job setup, paths with layers, images and texts,
// then models, then toolpaths.
void Imports::importVectors(const std::vector<std::string>& paths, std::shared_ptr<const VectorImporter> importer,
                            const std::optional<std::string>& data) {
    struct Suggestion {
        SuggestedJob job;
        std::string source;
    };
    std::vector<VectorPath> importedPaths;
    std::vector<TextBlock> importedTexts;
    std::vector<PlacedImage> importedImages;
    std::vector<PlacedModel> importedModels;
    std::vector<Layer> importedLayers;
    std::vector<ToolpathSpec> importedToolpaths;
    std::vector<ImportedMoves> importedMoves;
    Project::IDSet inLineToolpaths;
    // A set, so a bit used by many toolpaths is named once in the note.
    std::set<std::string> libraryBitNames;
    std::vector<ImportNote> notes;
    std::optional<Suggestion> suggestion;
    std::vector<std::pair<std::string, std::vector<VectorPath>>> importedFiles;

    for (const std::string& path : paths) {
        const std::string name = importFileName(path);
        std::shared_ptr<const VectorImporter> reader = importer;
        if (!reader) reader = model_.plugins().importers().importerForExtension(writtenExtension(path));
        if (!reader) {
            notes.push_back(ImportNote::notImported(name, "Tavren can't read ." + writtenExtension(path) + " files"));
            continue;
        }
        std::string bytes;
        if (data) {
            bytes = *data;
        } else {
            std::string error;
            std::int64_t oversize = 0;
            const auto read = Editing::readFileUpTo(path, maxVectorFileBytes, error, oversize);
            if (!read) {
                notes.push_back(ImportNote::notImported(
                    name, oversize > 0 ? "The file is too large to import (" + megabytes(oversize) + " MB)." : error));
                continue;
            }
            bytes.assign(read->begin(), read->end());
        }
        // One group for each file, so the paths of a drawing stay together and apart from those of
        // the other files in the same import.
        const Uuid fileGroup = Uuid::random();
        ImportedVectors result;
        try {
            result = reader->importVectors(bytes, name, model_.document().project().job.units);
        } catch (const std::exception& e) {
            notes.push_back(ImportNote::notImported(name, e.what()));
            continue;
        }
        // Paths the project reader would refuse never enter the project.
        const std::size_t before = result.paths.size();
        // Has to come before adoption: models, images and toolpaths that depended on a removed
        // path then fall away by themselves in adoptImported.
        std::erase_if(result.paths, [](const VectorPath& p) { return pastReadableRange(p, maxImportCoordinate); });
        if (const std::size_t far = before - result.paths.size(); far > 0) {
            // The job is sized from what was imported, not from the whole drawing.
            if (result.suggestedJob && !result.paths.empty()) {
                const Rect2 kept = importedBounds(result.paths);
                // The suggestion can only shrink, and never below 1. If 5000 was suggested and the
                // remaining paths span 300, the width becomes 300; if they span nothing, as a
                // vertical line does, it becomes 1.
                result.suggestedJob->width = std::min(result.suggestedJob->width, std::max(1.0, kept.width()));
                result.suggestedJob->height = std::min(result.suggestedJob->height, std::max(1.0, kept.height()));
            }
            notes.push_back(ImportNote::notImported(
                name, (far == 1 ? std::string("1 path lies") : fmt::format("{} paths lie", far)) +
                          " more than 1,000 m from the origin, beyond what a project can hold, and " +
                          std::string(far == 1 ? "was left out." : "were left out.")));
        }
        // Keeps the paths as the reader gave them, with their own ids and before any shift onto
        // the material, for the report at the end.
        if (!result.paths.empty()) importedFiles.emplace_back(path, result.paths);

        AdoptedVectors adopted = adoptImported(result, fileGroup);
        auto append = [](auto& to, auto& from) { to.insert(to.end(), from.begin(), from.end()); };
        append(importedPaths, adopted.paths);
        append(importedTexts, adopted.texts);
        append(importedLayers, result.layers);
        append(importedModels, adopted.models);
        append(importedImages, adopted.images);
        append(importedMoves, adopted.moves);
        inLineToolpaths.insert(adopted.inLine.begin(), adopted.inLine.end());
        for (ToolpathSpec& copy : adopted.toolpaths) {
            // When the library knows the tool but its geometry differs, the shape fields are taken
            // from the library. The other fields of the file's tool are left as they were.
            if (const std::optional<Tool> library = model_.stores().toolLibrary().geometryMatch(copy.tool);
                library && !library->sameGeometry(copy.tool)) {
                copy.tool.type = library->type;
                copy.tool.angle = library->angle;
                copy.tool.tipRadius = library->tipRadius;
                copy.tool.flatDiameter = library->flatDiameter;
                copy.tool.neckDiameter = library->neckDiameter;
                copy.tool.profile = library->profile;
                libraryBitNames.insert(library->name);
            }
            importedToolpaths.push_back(std::move(copy));
        }
        notes.insert(notes.end(), result.notes.begin(), result.notes.end());
        // A file that brings no paths suggests no job: nothing of it is there to size the job by.
        if (!suggestion && result.suggestedJob && !adopted.paths.empty())
            suggestion = Suggestion{*result.suggestedJob, std::filesystem::path(name).stem().string()};
    }
    if (!libraryBitNames.empty())
        notes.push_back(ImportNote::imported("Bit shapes from your Tool Library: " +
                                             joined({libraryBitNames.begin(), libraryBitNames.end()}, ", ")));

    // A suggested job only for an empty project.
    std::optional<ImportNote> materialNote;
    // The first file with a usable suggestion decides; later ones are ignored. This step must come
    // before the material size and the units are read below, because the notes and the placement
    // go by the new job.
    if (suggestion && model_.document().project().paths.empty() && model_.document().project().toolpaths->empty()) {
        const SuggestedJob job = suggestion->job;
        model_.document().mutate("Job setup from " + suggestion->source,
                      [&](Project& p) { takeSuggestedJob(p.job, job, suggestion->source); });
        const std::optional<std::string> species =
            job.species ? std::optional(std::string(job.species->label())) : std::nullopt;
        materialNote = ImportNote::imported(
            ImportReport::materialLine(job.width, job.height, job.thickness, species, job.units));
    }
    // The card's order is material, models, the notes of the files, then the zero reminder. The
    // reminder appears only when the job setup was changed.
    std::vector<ImportNote> ordered;
    if (materialNote) ordered.push_back(*materialNote);
    for (ImportNote& n : modelNotes(importedModels, importedPaths, model_.document().project().job.units)) ordered.push_back(std::move(n));
    ordered.insert(ordered.end(), notes.begin(), notes.end());
    if (materialNote) ordered.push_back(ImportNote::check(std::string(ImportReport::zeroLine)));

    std::vector<std::string> names;
    for (const std::string& path : paths) names.push_back(importFileName(path));
    const std::string title = ImportReport::titleFor(names);
    auto reportImported = [&] {
        // The cloud files model queues imported files once it exists.
        for (const auto& [path, filePaths] : importedFiles) cloudFilesImported(path, std::nullopt, filePaths);
    };

    // Paths decide: layers or toolpaths that came without a single path are not added. The job is
    // untouched in this case, because a suggestion is accepted only from a file that brought
    // paths.
    if (importedPaths.empty()) {
        // importCard may give no card; the plain alert then makes sure the user still gets an
        // answer.
        if (auto card = Messages::AlertMessage::importCard("Nothing imported", ordered))
            model_.messages().setAlert(std::move(card));
        else
            model_.messages().setAlert(Messages::AlertMessage{Uuid::random(), "Nothing imported",
                                                              "No usable vectors were found.", std::nullopt});
        reportImported();
        return;
    }

    const Rect2 box = importedBounds(importedPaths);
    const double W = model_.document().project().job.width, H = model_.document().project().job.height;
    // Moves the drawing only if it lies wholly off the material. On a sheet 600 wide, a drawing
    // from x 700 to 800 is moved so that its lower left corner is at the origin; one from 580 to
    // 700 overlaps and stays where it is.
    if (box.minX > W || box.maxX < 0 || box.minY > H || box.maxY < 0) {
        const Transform2D shift = Transform2D::translation(-box.minX, -box.minY);
        for (VectorPath& p : importedPaths) p = p.transformed(shift);
        // Moves and text origins need the same shift as the paths, or the toolpaths and editable
        // texts would no longer lie on their outlines.
        for (ImportedMoves& m : importedMoves) m = m.transformed(shift);
        for (TextBlock& b : importedTexts) b.origin = shift.apply(b.origin);
    }

    const std::optional<Uuid> activeLayer = model_.layers().activeLayerID();
    std::map<Uuid, Uuid> layerMap;
    model_.document().mutate("Import " + joined(names, ", "), [&](Project& p) {
        // The step works on a copy that it then empties into the project, which leaves
        // importedPaths intact for the selection below.
        std::vector<VectorPath> adding = importedPaths;
        layerMap = p.mergeLayers(importedLayers, adding, activeLayer);
        for (VectorPath& path : adding) p.paths.push_back(std::move(path));
        p.images.mutate().insert(p.images->end(), importedImages.begin(), importedImages.end());
        p.textBlocks.mutate().insert(p.textBlocks->end(), importedTexts.begin(), importedTexts.end());
    });
    Project::IDSet selected;
    for (const VectorPath& p : importedPaths) selected.insert(p.id);
    model_.editing().setSelection(std::move(selected));
    // Toolpaths still name the file's layers. They get the project's layer through the map from
    // the merge, or none if the layer is not in it, and this has to happen before they are
    // inserted.
    for (ToolpathSpec& spec : importedToolpaths)
        if (spec.layerID) {
            const auto it = layerMap.find(*spec.layerID);
            spec.layerID = it == layerMap.end() ? std::nullopt : std::optional(it->second);
        }
    // Comes after the paths, since each model refers to its frame by id.
    if (!importedModels.empty())
        model_.document().mutate("Import 3D model",
                      [&](Project& p) { p.models.mutate().insert(p.models->end(), importedModels.begin(), importedModels.end()); });
    // The library's note has to be added before the card is built further down.
    if (auto filed = model_.designLibrary().fileInLibrary(paths)) ordered.push_back(std::move(*filed));
    model_.view().setSidebarTab(SidebarTab::design);
    if (!importedToolpaths.empty()) {
        // Toolpaths and their moves go in together and are sealed in the same step, so the project
        // is not left with a toolpath whose moves are still to come.
        model_.document().mutate("Import toolpaths", [&](Project& p) {
            p.toolpaths.mutate().insert(p.toolpaths->end(), importedToolpaths.begin(), importedToolpaths.end());
            p.importedMoves.mutate().insert(p.importedMoves->end(), importedMoves.begin(), importedMoves.end());
            p.sealImportedMoves(inLineToolpaths);
        });
        model_.view().setSidebarTab(SidebarTab::toolpaths);
        // Computing goes by id, so it can start only once the toolpaths are in the project.
        for (const ToolpathSpec& spec : importedToolpaths) model_.generation().compute(spec.id);
    }
    model_.view().requestZoomToFit();
    if (auto card = Messages::AlertMessage::importCard(title, ordered))
        model_.messages().setAlert(std::move(card));
    reportImported();
}

// Adds one design from memory, centred on the material, and returns its paths as the project then
// holds them. It throws if no importer takes the format, if the reader fails or if there are no
// usable paths, in each case before the project is changed.
std::vector<VectorPath> Imports::placeDesign(const std::string& data, const std::string& format,
                                             const std::string& title) {
    std::string ext = format;
    // The cast matters: tolower is undefined for negative char values, which bytes outside ASCII
    // can be.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto importer = model_.plugins().importers().importerForExtension(ext);
    if (!importer) throw Error("No importer is installed for ." + ext + " files.");
    const ImportedVectors result = importer->importVectors(data, title + "." + ext, model_.document().project().job.units);
    AdoptedVectors placed = adoptImported(result, Uuid::random());
    const Rect2 box = importedBounds(placed.paths);
    if (placed.paths.empty() || box.isEmpty())
        throw Error("“" + title +
                    "” has no vectors Tavren can cut (a project that only holds toolpaths, such as spoilboard "
                    "flattening, has nothing to save).");

    // Changed before the material size is read, so a design placed in an empty project is measured
    // against its own suggested sheet.
    if (result.suggestedJob && model_.document().project().paths.empty() && model_.document().project().toolpaths->empty()) {
        const SuggestedJob job = *result.suggestedJob;
        model_.document().mutate("Job setup from " + title, [&](Project& p) { takeSuggestedJob(p.job, job, title); });
    }
    const double W = model_.document().project().job.width, H = model_.document().project().job.height;
    const double w = box.maxX - box.minX, h = box.maxY - box.minY;
    // Toolpaths, models and a suggested job belong to a real size, so a design with any of these
    // is never scaled, only reported when it is too large.
    const bool keepsSize = result.suggestedJob || !result.models.empty() || !result.toolpaths.empty();
    const bool larger = w > W || h > H;
    double scale = 1;
    std::optional<std::string> realSize;
    const Units units = model_.document().project().job.units;
    const std::string unitWord = units == Units::millimeters ? "mm" : "in";
    if (larger && keepsSize) {
        realSize = "“" + title + "” is " + units.format(w) + " × " + units.format(h) + " " + unitWord +
                   " and the material is " + units.format(W) + " × " + units.format(H) + " " + unitWord +
                   ". It was placed at its real size, because a project's toolpaths and 3D model are made for that "
                   "size.";
        if (const auto& job = result.suggestedJob)
            *realSize += " To cut it as designed, set Job Setup to the file's material: " + job->units.format(job->width) +
                         " × " + job->units.format(job->height) + " × " + job->units.format(job->thickness) + " " +
                         (job->units == Units::millimeters ? "mm" : "in") + ".";
    } else if (larger) {
        // The tighter side decides: 1200 × 500 on 600 × 400 gives 0.5 and 0.8, so the scale is
        // 0.5. The floor of 1e-9 avoids dividing by zero for a design without width or height. As
        // one side is larger than the material, the result is below 1.
        scale = std::min(W / std::max(w, 1e-9), H / std::max(h, 1e-9));
    }
    const Vec2 centre{(box.minX + box.maxX) / 2, (box.minY + box.maxY) / 2};
    // At scale 1 this is a plain shift of the design's centre to the middle of the sheet: a 100 ×
    // 50 design at the origin moves by 250 and 175 on a 600 × 400 sheet.
    const Transform2D placement = Transform2D::translation(W / 2, H / 2)
                                      .concatenating(Transform2D::scale(scale, scale))
                                      .concatenating(Transform2D::translation(-centre.x, -centre.y));
    for (VectorPath& p : placed.paths) p = p.transformed(placement);
    for (TextBlock& b : placed.texts) {
        b.origin = placement.apply(b.origin);
        // The origin is only a point, so the letter height has to be scaled separately to match
        // the outlines.
        b.capHeight *= scale;
    }
    // Moves come only from a design with toolpaths, which keeps its size, so they are shifted here
    // but not scaled.
    for (ImportedMoves& m : placed.moves) m = m.transformed(placement);

    const std::optional<Uuid> activeLayer = model_.layers().activeLayerID();
    // Unlike the file import, everything goes in as one step. The layer map exists only inside it,
    // so the toolpaths are given their layers here, before they are inserted.
    model_.document().mutate("Add " + title + " from library", [&](Project& p) {
        std::vector<VectorPath> adding = placed.paths;
        const std::map<Uuid, Uuid> layerMap = p.mergeLayers(result.layers, adding, activeLayer);
        for (VectorPath& path : adding) p.paths.push_back(std::move(path));
        p.models.mutate().insert(p.models->end(), placed.models.begin(), placed.models.end());
        p.images.mutate().insert(p.images->end(), placed.images.begin(), placed.images.end());
        p.textBlocks.mutate().insert(p.textBlocks->end(), placed.texts.begin(), placed.texts.end());
        for (ToolpathSpec& spec : placed.toolpaths)
            if (spec.layerID) {
                const auto it = layerMap.find(*spec.layerID);
                spec.layerID = it == layerMap.end() ? std::nullopt : std::optional(it->second);
            }
        p.toolpaths.mutate().insert(p.toolpaths->end(), placed.toolpaths.begin(), placed.toolpaths.end());
        p.importedMoves.mutate().insert(p.importedMoves->end(), placed.moves.begin(), placed.moves.end());
        p.sealImportedMoves(placed.inLine);
    });
    Project::IDSet selected;
    for (const VectorPath& p : placed.paths) selected.insert(p.id);
    model_.editing().setSelection(std::move(selected));
    model_.editing().setActiveToolID(SelectTool::toolID);
    model_.view().setViewMode(ViewMode::design);
    model_.view().requestZoomToFit();
    for (const ToolpathSpec& spec : placed.toolpaths) model_.generation().compute(spec.id);

    std::vector<ImportNote> notes;
    if (realSize) notes.push_back(ImportNote::check(*realSize));
    // True only when the design was shrunk to fit; a scale of 0.5 is reported as 50%.
    if (scale < 1)
        notes.push_back(ImportNote::imported(fmt::format("“{}” was scaled to {}% to fit the material.", title,
                                                         static_cast<std::int64_t>(std::llround(scale * 100)))));
    notes.insert(notes.end(), result.notes.begin(), result.notes.end());
    if (auto card = Messages::AlertMessage::importCard("Added " + title, notes))
        model_.messages().setAlert(std::move(card));
    std::vector<VectorPath> out;
    // Read back from the project so the caller gets the paths as they stand after the layer merge.
    // The lookup is dereferenced unchecked and relies on the step above having added each path
    // under the same id.
    for (const VectorPath& p : placed.paths) out.push_back(*model_.document().project().path(p.id));
    return out;
}

} // namespace quarn
