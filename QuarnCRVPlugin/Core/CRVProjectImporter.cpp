/*
 * Turns a CRV project, a compound file of named streams, into vectors, layers, models, toolpaths
 * and notes. importProject sets the scale and origin from the material first, since the geometry,
 * models and toolpaths are all placed by them. It then collects the vectors, places the models,
 * suggests a job, reads the toolpaths and assigns layers to the paths that remain. CrvImportRun
 * carries the open file and one work budget through these steps, so the scanners draw on a common
 * limit. Missing vector data ends the import; many lesser problems become notes.
 */
#include "QuarnCRVPlugin/Core/CRVProjectImporter.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "QuarnCore/Foundation/Cancellation.h"
#include "QuarnCore/Import/ImportError.h"
#include "QuarnCRVPlugin/Core/CompoundFile.h"
#include "QuarnCRVPlugin/Core/CrvLayers.h"
#include "QuarnCRVPlugin/Core/CrvMaterial.h"
#include "QuarnCRVPlugin/Core/CrvModels.h"
#include "QuarnCRVPlugin/Core/CrvNotes.h"
#include "QuarnCRVPlugin/Core/CrvToolpathRecords.h"
#include "QuarnCRVPlugin/Core/CrvVectors.h"

namespace quarn::crv {

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::string_view vectorStreamName = "2dDataV2";
constexpr std::string_view previewLayerName = "Toolpath Previews";

// A plain search of the raw bytes, used as a hint that a class occurs in the stream without
// parsing its records.
bool containsAscii(const Bytes& bytes, std::string_view needle) {
    return std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end()) != bytes.end();
}

// One import's state: the compound file, the notes, and the readers' shared budget.
class CrvImportRun {
public:
    // Keeps a reference to the result and adds notes to it, so the result must outlive the run.
    CrvImportRun(std::span<const std::uint8_t> data, ImportedVectors& out)
        : fileBytes_(data.size()), file_(data), out_(out) {
        // Directory sizes are claims: the streams together hold at most the file.
        std::uint64_t streamBytes = 0;
        // Each claim is held to the file's size before it is added, and so is the sum. In a
        // 1000-byte file, claims of 900 and 5000 add up to 1900 and count as 1000, so a false
        // directory can't buy more work.
        for (const auto& e : file_.entries())
            if (e.type == CompoundFile::streamType)
                streamBytes += std::min<std::uint64_t>(e.size, fileBytes_);
        budget_.workLimit = CrvBudget::workFor(std::min<std::uint64_t>(streamBytes, fileBytes_));
    }

    // The first stream of exactly this name; a stream shorter than its
    // directory entry says gives the cut-short note once.
    std::optional<Bytes> stream(std::string_view name) {
        // A short stream is still returned, with what could be read, so one damaged stream needn't
        // end the import.
        for (const auto& e : file_.entries()) {
            if (e.type != CompoundFile::streamType || e.name != name)
                continue;
            Bytes bytes = file_.contents(e);
            if (bytes.size() < e.size)
                noteCutShort();
            return bytes;
        }
        return std::nullopt;
    }

    // Takes the flag from each scan in turn. As the budget is shared, several may report it spent,
    // but the user sees one note.
    void noteBudgetSpent(bool spent) {
        if (spent && !budgetNoted_) {
            budgetNoted_ = true;
            out_.notes.push_back(ImportNote::check(std::string(notes::workBudgetSpent)));
        }
    }

    CrvBudget& budget() { return budget_; }

    // Between the steps that do not poll the flag themselves.
    void checkCancelled() const {
        // Cancelling leaves by exception, so a half-built result is dropped and not returned.
        if (budget_.cancelled())
            throw CancelledError();
    }

    // Set by importProject before the toolpaths are read.
    CrvToolpathReader::Limits toolpathLimits;

private:
    void noteCutShort() {
        if (cutShortNoted_)
            return;
        cutShortNoted_ = true;
        out_.notes.push_back(ImportNote::check("The file seems to be cut short; part of it couldn't be read."));
    }

    std::uint64_t fileBytes_;
    CompoundFile file_;
    ImportedVectors& out_;
    CrvBudget budget_;
    bool cutShortNoted_ = false;
    bool budgetNoted_ = false;
};

// False for a path a saved project could not hold: a coordinate past the
// geometry's range, or more flattened points than one path or file may have.
bool fitsProject(const VectorPath& path, std::size_t& pointsSoFar) {
    // The min keeps the subtraction from wrapping if the total is already past the limit. The
    // total grows only when a path passes every check, so rejected paths use up none of the
    // allowance.
    const auto& pts = path.points();
    if (pts.size() > VectorPath::maxFlattenedOnRead ||
        pts.size() > VectorPath::maxFlattenedPerFile - std::min(pointsSoFar, VectorPath::maxFlattenedPerFile))
        return false;
    const Rect2 box = path.bounds();
    for (double v : {box.minX, box.minY, box.maxX, box.maxY})
        if (!std::isfinite(v) || std::abs(v) > PathCurve::maxCoordinate)
            return false;
    pointsSoFar += pts.size();
    return true;
}

// The closed rectangle a placed model is carved within.
VectorPath modelFrame(double x, double y, double w, double h) {
    // Four corners from the lower left, closed, under a fresh identifier that the model then
    // refers to.
    return VectorPath(Uuid::random(), {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}, true);
}

// Adds each model together with its frame, or neither. An unreadable stream costs the models and
// leaves a note, while the vectors already found stay.
void placeModels(CrvImportRun& run, const Bytes& objectData, double scale, double originX, double originY,
                 ImportedVectors& out) {
    CrvModelReader::Models read;
    try {
        read = CrvModelReader::components(objectData, scale, &run.budget());
    } catch (const CancelledError&) {
        throw;
    } catch (const Error& e) {
        out.notes.push_back(ImportNote::notImported(std::string(notes::modelSubject),
                                                    std::string("couldn't be read (") + e.what() + ")"));
        return;
    }
    std::size_t outOfRange = 0, pointsSoFar = 0;
    for (const auto& c : read.components) {
        run.checkCancelled();
        // The reader was given the scale, but the origin is still in file units and is scaled
        // here. In an inch file, a minX of 50.8 with an origin of 1 lands at 25.4.
        VectorPath frame = modelFrame(c.minX - originX * scale, c.minY - originY * scale, c.width, c.height);
        // A frame the project could not hold would make it fail to reopen.
        if (!fitsProject(frame, pointsSoFar)) {
            ++outOfRange;
            continue;
        }
        // Asked for before anything is added, so a component without a picture leaves no frame
        // behind.
        auto png = c.map.pngData();
        if (!png)
            continue;
        // Uses frame.id before the frame is moved into the paths on the next line.
        out.models.emplace_back(Uuid::random(), frame.id, std::move(*png), c.depth, c.name, true);
        out.paths.push_back(std::move(frame));
    }
    if (outOfRange > 0)
        out.notes.push_back(ImportNote::notImported(
            std::string(notes::modelSubject),
            std::to_string(outOfRange) + " lay outside the range a project holds and were left out"));
    if (read.flags.modelsOverBudget)
        out.notes.push_back(ImportNote::notImported(std::string(notes::modelSubject),
                                                    notes::modelsOverBudget(read.components.size())));
    for (const auto& r : read.flags.reduced)
        out.notes.push_back(ImportNote::check(notes::modelReduced(r.name, r.width, r.height, r.newWidth, r.newHeight)));
    for (const auto& name : read.flags.endedEarly)
        out.notes.push_back(ImportNote::check(notes::modelEndedEarly(name)));
    if (read.components.size() >= 2)
        out.notes.push_back(ImportNote::check(std::to_string(read.components.size()) +
                                              " 3D components came in as separate models. Tavren doesn't "
                                              "combine them, so check where they overlap."));
}

// The toolpaths, the construction vectors no toolpath uses dropped, and each
// imported program sealed to the vectors it follows.
void readToolpaths(CrvImportRun& run, const Bytes& stream, const Bytes& vectors,
                   const std::map<ObjectKey, Uuid>& pathIDs, const std::unordered_map<Uuid, std::string>& layerOf,
                   bool inches, double scale, double originX, double originY, double top, ImportedVectors& out) {
    // The keys of the imported contours, which let the group scan tell a contour among a group's
    // members.
    std::set<ObjectKey> contours;
    for (const auto& entry : pathIDs)
        contours.insert(entry.first);
    auto groups = CrvVectorReader::groupMembers(vectors, contours, &run.budget());
    run.noteBudgetSpent(groups.workBudgetSpent);
    // placeModels must have run by now. The frames go to the toolpath reader and are also kept
    // from being dropped below.
    std::vector<Uuid> frames;
    for (const auto& m : out.models)
        frames.push_back(m.frameID);

    auto read = CrvToolpathReader::read(stream, pathIDs, groups.members, scale, inches, frames,
                                        CrvMoveReader::Placement{scale, originX, originY, top}, &run.budget(),
                                        run.toolpathLimits);
    run.noteBudgetSpent(read.workBudgetSpent);
    out.notes.insert(out.notes.end(), read.notes.begin(), read.notes.end());

    run.checkCancelled();
    // Needs the job's size to judge by and at least one path in use. Without toolpaths nothing
    // shows which vectors are construction, so all stay.
    if (out.suggestedJob && !read.usedPathIDs.empty()) {
        // Frames count as in use even when no toolpath names them, because a model refers to its
        // frame by identifier.
        auto inUse = read.usedPathIDs;
        inUse.insert(frames.begin(), frames.end());
        auto dropped = droppingConstruction(std::move(out.paths), out.suggestedJob->width, out.suggestedJob->height,
                                            inUse, layerOf);
        out.paths = std::move(dropped.kept);
        if (dropped.note)
            out.notes.push_back(ImportNote::notImported("Construction vectors", std::move(*dropped.note)));
    }

    // Built after the drop, since it points into out.paths. Adding or removing paths while it is
    // in use would leave the pointers dangling.
    std::unordered_map<Uuid, const VectorPath*> byID;
    for (const auto& p : out.paths)
        byID.try_emplace(p.id, &p);
    for (auto& record : read.importedMoves) {
        const auto spec = std::find_if(read.toolpaths.begin(), read.toolpaths.end(),
                                       [&](const ToolpathSpec& s) { return s.id == record.specID; });
        if (spec == read.toolpaths.end())
            continue;
        std::vector<const VectorPath*> followed;
        for (const auto& id : spec->pathIDs) {
            const auto it = byID.find(id);
            // A missing vector keeps its place as null, so the list stays as long as the
            // toolpath's and in the same order.
            followed.push_back(it == byID.end() ? nullptr : it->second);
        }
        record.vectorsFingerprint = ImportedMoves::fingerprint(followed);
    }
    // Moved last, because the loop above looks up each program's toolpath in this list.
    out.toolpaths = std::move(read.toolpaths);
    out.importedMoves = std::move(read.importedMoves);
}

} // namespace

// Uses default options, so this entry passes no cancel flag or limits of its own.
ImportedVectors CRVProjectImporter::importVectors(std::string_view bytes, const std::string& filename) const {
    return importProject(bytes, filename, {});
}

// The order of the steps matters: readToolpaths needs the paths, the models and the suggested job,
// and layers come last because it may remove paths.
ImportedVectors CRVProjectImporter::importProject(std::string_view bytes, const std::string& filename,
                                                  const Options& options) {
    if (bytes.size() > maxFileBytes)
        throw ImportError(std::string(errorDomain), 3, "This CRV project is larger than 1 GB, the most Tavren opens.");
    ImportedVectors out;
    // Views the caller's bytes without copying them here, so they must stay valid for the whole
    // call.
    CrvImportRun run(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), out);
    run.toolpathLimits = options.limits;
    // Set before the first scan, so that the flag is in place for each one that polls it.
    run.budget().cancel = options.cancel;

    const auto vectors = run.stream(vectorStreamName);
    if (!vectors)
        throw ImportError(std::string(errorDomain), 2,
                          "No 2D vector data was found in this project. Tavren can read CRV projects saved in the "
                          "version 11 format or later.");

    // Placement: file units to millimetres, the material's lower-left corner at the origin.
    std::optional<MaterialSize> material;
    // A missing stream and one that doesn't parse both leave the material absent, and lead to the
    // same note and the same assumption of inches.
    if (auto raw = run.stream("MaterialSize"))
        material = MaterialSize::parse(*raw);
    if (!material)
        out.notes.push_back(
            ImportNote::check("The material size couldn't be read, so inches were assumed. Check Job Setup."));
    const bool inches = !material || material->inches;
    const double scale = inches ? 25.4 : 1.0;
    const double originX = material ? material->minX : 0, originY = material ? material->minY : 0;

    const CrvLayerOrder layerOrder = parseLayerOrder(*vectors, &run.budget());
    run.noteBudgetSpent(layerOrder.workBudgetSpent);
    std::map<LayerKey, std::string> layerNames;
    // If a key occurs twice, the later record's name wins.
    for (const auto& r : layerOrder.records)
        layerNames[r.id] = r.name;
    // A set, as more than one layer may carry the preview name.
    std::set<LayerKey> previewLayers;
    for (const auto& [key, name] : layerNames)
        if (name == previewLayerName)
            previewLayers.insert(key);

    auto found = CrvVectorReader::findContourObjects(*vectors, &run.budget());
    run.noteBudgetSpent(found.workBudgetSpent);
    // Fixed before the fallback fills the same list, so it keeps telling which way the objects
    // were found. Later steps trust an object's layer and identifier only when it is true.
    const bool byClassName = !found.objects.empty();
    if (!byClassName) {
        auto bare = CrvVectorReader::scanBareContours(*vectors, &run.budget());
        run.noteBudgetSpent(bare.workBudgetSpent);
        for (auto& spans : bare.spanLists) {
            // A bare contour brings spans alone; its layer and identifier keep their defaults and
            // must not be looked up.
            CrvVectorReader::ContourObject o;
            o.spans = std::move(spans);
            found.objects.push_back(std::move(o));
        }
    }

    // Links the file's object keys to the imported paths, which is how toolpaths find their
    // vectors. Paths that were left out have no entry.
    std::map<ObjectKey, Uuid> pathIDs;
    std::unordered_map<Uuid, std::string> layerOf;
    std::unordered_map<Uuid, LayerKey> layerKeyOf;
    std::size_t droppedPreviews = 0, outOfRange = 0, pointsSoFar = 0;
    std::size_t objectCount = 0;
    for (const auto& object : found.objects) {
        // Looks at the flag once in 1024 objects, to keep the check cheap in a large file.
        if ((++objectCount & 1023) == 0)
            run.checkCancelled();
        // Comes before the polyline is built, so previews use up none of the point allowance.
        if (byClassName && previewLayers.contains(object.layer)) {
            ++droppedPreviews;
            continue;
        }
        auto path = CrvVectorReader::polyline(object.spans, scale, originX, originY);
        if (!path)
            continue;
        if (!fitsProject(*path, pointsSoFar)) {
            ++outOfRange;
            continue;
        }
        // A bare contour has no identifier and keeps the fresh one.
        if (auto id = CrvVectorReader::uuid(object.uuid); id && byClassName) {
            // Must come before the layer maps are filled, since these are keyed by the path's
            // final identifier.
            path->id = *id;
            pathIDs.emplace(object.uuid, *id);
        }
        if (byClassName) {
            // Empty names are left out of layerOf, while layerKeyOf takes the key in any case, so
            // a path on a nameless layer can still be matched to a layer at the end.
            if (auto it = layerNames.find(object.layer); it != layerNames.end() && !it->second.empty())
                layerOf[path->id] = it->second;
            layerKeyOf[path->id] = object.layer;
        }
        out.paths.push_back(std::move(*path));
    }
    if (outOfRange > 0)
        out.notes.push_back(ImportNote::notImported(
            "Vectors", std::to_string(outOfRange) + " lay outside the range a project holds and were left out"));

    if (containsAscii(*vectors, "txtBlock"))
        out.notes.push_back(ImportNote::notImported(
            "Text", "convert it to curves in the program that made the file, then save and import again"));
    if (!byClassName)
        out.notes.push_back(ImportNote::check(
            "The file's layout is unfamiliar, so layers were lost and toolpath previews may be included."));
    const bool previewLayerNamed = std::any_of(layerNames.begin(), layerNames.end(),
                                               [](const auto& entry) { return entry.second == previewLayerName; });
    // Warns only when the preview class occurs in the data but neither a dropped object nor a
    // layer name accounts for it, so previews may have come in as ordinary vectors.
    if (byClassName && droppedPreviews == 0 && !previewLayerNamed && containsAscii(*vectors, "vcCadToolpathPreview"))
        out.notes.push_back(
            ImportNote::check("Toolpath previews may be included. Delete any offset outlines you didn't draw."));

    // Kept beyond the models, since the material's name is read from the same stream further down.
    const auto objectData = run.stream("ObjectData");
    if (objectData)
        placeModels(run, *objectData, scale, originX, originY, out);

    // Checked after the models, whose frames count as paths, so a project with only models doesn't
    // get this note.
    if (out.paths.empty())
        out.notes.push_back(ImportNote::note("No vectors were found in " + filename + "."));

    // Needs a real width and height, otherwise no job is suggested. An inch file 12 wide gives
    // 304.8 mm, and a thickness of zero or less becomes 0.1 so that the job has some depth.
    if (material && material->maxX > material->minX && material->maxY > material->minY)
        out.suggestedJob = SuggestedJob{inches ? Units::inches : Units::millimeters,
                                        (material->maxX - material->minX) * scale,
                                        (material->maxY - material->minY) * scale,
                                        std::max((material->maxZ - material->minZ) * scale, 0.1), std::nullopt};

    if (objectData) {
        if (auto name = CrvMaterial::name(*objectData)) {
            if (auto species = CrvMaterial::species(*name)) {
                // The wood has nowhere to go without a suggested job. An unknown name is noted
                // either way.
                if (out.suggestedJob)
                    out.suggestedJob->species = species;
            } else {
                out.notes.push_back(ImportNote::check("The material \u201C" + *name +
                                                      "\u201D isn't one of Tavren's woods. Choose the wood in Job Setup."));
            }
        }
    }

    // The top is passed in file units together with the scale, like the origin. It is 0 when the
    // material is unknown.
    if (const auto toolpathData = run.stream("ToolpathData"))
        readToolpaths(run, *toolpathData, *vectors, pathIDs, layerOf, inches, scale, originX, originY,
                      material ? material->maxZ : 0.0, out);

    run.checkCancelled();
    if (byClassName) {
        // Gathered from the paths that are left, so a layer whose vectors were all dropped doesn't
        // count as used.
        std::set<LayerKey> used;
        for (const auto& p : out.paths)
            if (auto it = layerKeyOf.find(p.id); it != layerKeyOf.end())
                used.insert(it->second);
        // The records were read once above; reading them again would find the same list.
        auto made = importLayers(layerOrder.records, used);
        // Frames have no entry in layerKeyOf and are passed over, as are paths whose layer wasn't
        // made.
        for (auto& p : out.paths)
            if (auto it = layerKeyOf.find(p.id); it != layerKeyOf.end())
                if (auto layer = made.idOf.find(it->second); layer != made.idOf.end())
                    p.layerID = layer->second;
        out.layers = std::move(made.layers);
    }

    // Stays absent when the file has no such stream, which isn't an error.
    out.previewPNG = run.stream("Preview3D_PNG");
    return out;
}

} // namespace quarn::crv
