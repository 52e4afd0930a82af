/*
 * Reads a STEP file into outlines and, on request, turns it into a height-map model through a
 * cloud converter. prepareSTEPImport parses on the background pool and either publishes a pending
 * import or runs it at once; runSTEPImport imports the outlines and may start convertSTEPModel,
 * which turns the returned STL into a height map on the pool and places it on the main thread.
 * Reading and converting share stepTask_, a cancel flag whose pointer also identifies the current
 * run, so queued work can tell whether it has been stopped or replaced.
 */
#include <cmath>
#include <filesystem>
#include <set>

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <fmt/format.h>

#include "QuarnCore/Foundation/Cancellation.h"
#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/STEP/STEPFile.h"
#include "QuarnCore/STEP/STEPVectorImporter.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/BackgroundPool.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Imports.h"
#include "QuarnUI/model/Messages.h"

namespace quarn {

namespace {

// Hands the vector import the outlines already extracted, so the bytes are not
// sniffed, parsed and extracted a second time on the main thread.
class PreparedSTEPImporter : public VectorImporter {
public:
    PreparedSTEPImporter(STEPOutlines::Result analysis, bool suggestToolpaths)
        : analysis_(std::move(analysis)), suggestToolpaths_(suggestToolpaths) {}
    std::string id() const override { return "step"; }
    std::string name() const override { return "STEP"; }
    std::vector<std::string> fileExtensions() const override { return {"step", "stp"}; }
    // Both arguments go unused: the result depends only on the stored analysis and the toolpath
    // choice.
    ImportedVectors importVectors(std::string_view, const std::string&) const override {
        return STEPVectorImporter::vectors(analysis_, suggestToolpaths_);
    }

private:
    STEPOutlines::Result analysis_;
    bool suggestToolpaths_;
};

// Cells along the longer side of a converted shape's height map.
constexpr std::int64_t stepModelGridSide = 1000;

} // namespace

// Counts distinct face depths after rounding to 1/10000, so that tiny differences don't make extra
// levels: 3.00001 and 3.00002 both become 30000 and count once, while 3.0001 becomes 30001 and
// counts separately. No faces give 0.
int STEPImport::levels() const {
    std::set<long long> keys;
    for (const STEPOutlines::Face& face : analysis.faces) keys.insert(std::llround(face.depth * 10000));
    return static_cast<int>(keys.size());
}

void Imports::setStepImport(std::optional<STEPImport> pending) {
    stepImport_ = std::move(pending);
    notify(ModelChanges::Topic::Sheets);
}

// Runs on a pool thread, so it uses its arguments and touches no model state. Failures leave it as
// exceptions, whose text the caller shows.
STEPImport Imports::readSTEPImport(const std::string& path, STEPOutlines::View view) {
    std::string error;
    std::int64_t oversize = 0;
    auto bytes = Editing::readFileUpTo(path, static_cast<std::int64_t>(STEPFile::maxBytes), error, oversize);
    // Tested before the general read error, so that a file over the limit is reported with its
    // size.
    if (oversize > 0) throw STEPError::tooLarge(static_cast<std::size_t>(oversize));
    if (!bytes) throw Error(error);
    auto data = std::make_shared<const std::string>(bytes->begin(), bytes->end());
    // Frees the read buffer before parsing, so the file isn't held twice in memory meanwhile.
    bytes.reset();
    // Sniffing first gives other files a clear error instead of whatever the parser would stumble
    // on.
    if (!STEPFile::sniff(*data)) throw STEPError::notPart21();
    STEPImport out;
    out.url = path;
    out.data = data;
    out.file = std::make_shared<const STEPFile>(STEPFile::parse(*data));
    out.view = view;
    out.analysis = STEPOutlines::extract(*out.file, view);
    return out;
}

void Imports::prepareSTEPImport(const std::string& path) {
    // A prepareImport flow, when set, replaces everything below, including the badge and the
    // cancel flag.
    if (stepFlows_.prepareImport) {
        stepFlows_.prepareImport(path);
        return;
    }
    modelLoading_ = std::filesystem::path(path).filename().string();
    notify(ModelChanges::Topic::View);
    // A new read takes over Stop from whatever ran before.
    if (stepTask_) stepTask_->store(true);
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    stepTask_ = cancelled;
    // Read here on the main thread, as the worker gets only copies and a guarded pointer that it
    // passes along unused.
    const STEPOutlines::View view = stepHookView;
    QPointer<AppModel> self(&model_);
    backgroundPool().start([self, path, view, cancelled] {
        std::optional<STEPImport> result;
        std::string failure;
        try {
            result = readSTEPImport(path, view);
        } catch (const std::exception& e) {
            // Kept as text, because the exception must not leave the pool's thread.
            failure = e.what();
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, path, cancelled, result = std::move(result), failure] {
                if (!self) return;
                // Only this read's own flag is cleared; one that a newer run has put there must
                // stay, or that run could no longer be stopped.
                if (self->imports().stepTask_ == cancelled) self->imports().stepTask_.reset();
                // A read replaced by a newer one leaves the badge to it.
                if (cancelled->load() && self->imports().stepTask_) return;
                // Also reached after a stop that no newer run followed: stopSTEPConversion leaves
                // modelLoading_ alone, so the badge has to go here, before the cancel check.
                self->imports().modelLoading_.reset();
                self->imports().notify(ModelChanges::Topic::View);
                if (cancelled->load()) return;
                if (!result) {
                    self->messages().setAlert(Messages::AlertMessage{
                        Uuid::random(), "Couldn't read the STEP file", failure, std::nullopt});
                    return;
                }
                self->imports().cloudFilesImported(path, CloudFileKind::model, {});
                // An empty stepHookRun leaves the choice to whoever handles the pending import. A
                // set one runs the import at once with outlines and toolpaths, and its value says
                // whether to make the 3D model as well, provided there is a converter.
                if (!self->imports().stepHookRun) {
                    self->imports().setStepImport(*result);
                    return;
                }
                const bool withModel = *self->imports().stepHookRun && self->imports().stepConverter();
                // Cleared before the run, so it applies to one import only.
                self->imports().stepHookRun.reset();
                self->imports().runSTEPImport(*result, true, true, withModel);
            },
            Qt::QueuedConnection);
    });
}

void Imports::runSTEPImport(const STEPImport& pending, bool outlines, bool toolpaths, bool model3D) {
    // Tells the conversion whether outlines went in, which decides the model's size and centre and
    // the wording of a failure.
    bool imported = false;
    if (outlines && (!pending.analysis.faces.empty() || !pending.analysis.outline.empty())) {
        // The outlines are extracted already: the importer reads no bytes.
        importVectors({pending.url}, std::make_shared<PreparedSTEPImporter>(pending.analysis, toolpaths), std::string());
        imported = true;
    }
    if (!model3D) return;
    const std::shared_ptr<STEPMeshConverter> converter = stepConverter();
    // The converter is sent the file's own bytes, so without them there is nothing to convert.
    if (!converter || !pending.data) return;
    convertSTEPModel(pending, *converter, imported);
}

void Imports::convertSTEPModel(const STEPImport& pending, STEPMeshConverter& converter, bool outlinesImported) {
    const std::string name = std::filesystem::path(pending.url).filename().string();
    std::optional<Vec2> centre;
    // The middle of the outlines, so the model lands on them: a size of 100 by 60 gives (50, 30).
    // Without outlines the centre stays empty.
    if (outlinesImported) centre = Vec2{pending.analysis.sizeMM.x / 2, pending.analysis.sizeMM.y / 2};
    setStepBusy("Converting " + name + " on Quarn Cloud…");
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    stepTask_ = cancelled;
    // The height map is taken from the side the outlines were viewed from, or from the top when
    // the view has no matching orientation.
    const HeightMap::Orientation orientation =
        HeightMap::orientation(STEPOutlines::rawValue(pending.view)).value_or(HeightMap::Orientation::top);
    QPointer<AppModel> self(&model_);
    // Ends the road on the main thread: the busy text goes, and an error says so.
    auto fail = [self, cancelled, outlinesImported](const std::string& error) {
        if (!self) return;
        if (self->imports().stepTask_ == cancelled) self->imports().stepTask_.reset();
        self->imports().stepConversion_.reset();
        self->imports().setStepBusy(std::nullopt);
        self->imports().setLastCloudConversionEnd(self->clock().wallClock());
        self->messages().setAlert(Messages::AlertMessage{
            Uuid::random(), "Couldn't convert the 3D shape",
            error + "\n\n" + (outlinesImported ? "The outlines were imported. " : "") +
                "Or export STL or 3MF from your CAD program and import that as a 3D model.",
            std::nullopt});
    };
    auto placed = [self, cancelled, outlinesImported, name, centre](HeightMap::Conversion mesh) {
        // Runs on the main thread. A stop may have come while the mesh was queued, and then
        // nothing may be placed.
        if (!self || cancelled->load()) return;
        if (self->imports().stepTask_ == cancelled) self->imports().stepTask_.reset();
        self->imports().stepConversion_.reset();
        self->imports().setStepBusy(std::nullopt);
        self->imports().setLastCloudConversionEnd(self->clock().wallClock());
        double width = 0, height = 0, depth = 0;
        if (outlinesImported) {
            // Beside outlines the model keeps the mesh's own width and height so that the two
            // match, each at least 1. The depth is held to the material and to at least 0.1: a
            // mesh 25 deep in a thickness of 18 becomes 18, one of 0.02 becomes 0.1.
            width = std::max(mesh.size.across, 1.0);
            height = std::max(mesh.size.up, 1.0);
            depth = std::max(std::min(self->document().project().job.thickness, mesh.size.depth), 0.1);
        } else {
            // With no outlines to match, the usual size suggestion applies; this temporary import
            // carries the mesh's data to it.
            ModelImport suggested;
            suggested.url = name;
            suggested.format = ModelFormat::stl;
            suggested.map = mesh.map;
            suggested.fileSize = mesh.size;
            const ModelSize size = self->imports().suggestedModelSize(suggested);
            width = size.width;
            height = size.height;
            depth = size.depth;
        }
        self->imports().placeModel(mesh.map, name, width, height, depth, centre);
    };
    ConversionProgress progress = [self, cancelled](const std::string& text) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, cancelled, text] {
                // Text that arrives after the busy state has ended must not bring it back.
                if (self && !cancelled->load() && self->imports().stepBusy_) self->imports().setStepBusy(text);
            },
            Qt::QueuedConnection);
    };
    ConversionDone done = [self, cancelled, orientation, fail, placed](std::optional<ConvertedFile> file,
                                                                      std::exception_ptr error) {
        // The flag is tested again after each hop between threads, since a stop can come while a
        // step is waiting in a queue.
        if (cancelled->load()) return;
        if (!file) {
            // Used when the converter gives neither a file nor an error.
            std::string message = "The conversion failed.";
            bool stopped = false;
            try {
                if (error) std::rethrow_exception(error);
            } catch (const CancelledError&) {
                stopped = true;
            } catch (const std::exception& e) {
                message = e.what();
            }
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, cancelled, stopped, message, fail] {
                    if (cancelled->load()) return;
                    if (!stopped) return fail(message);
                    // The converter reported a cancel although this flag was never raised; the
                    // busy text goes without an alert.
                    if (!self) return;
                    if (self->imports().stepTask_ == cancelled) self->imports().stepTask_.reset();
                    self->imports().setStepBusy(std::nullopt);
                },
                Qt::QueuedConnection);
            return;
        }
        // Shared, so that copying the task's closure doesn't copy the whole mesh file.
        auto bytes = std::make_shared<const std::string>(std::move(file->bytes));
        backgroundPool().start([bytes, cancelled, orientation, fail, placed] {
            std::optional<HeightMap::Conversion> mesh;
            std::string failure;
            try {
                const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes->data());
                // The raw flag pointer stays valid during the call because the closure holds
                // `cancelled`; it lets a stop reach the long computation.
                mesh = HeightMap::fromSTL(std::span<const std::uint8_t>(begin, bytes->size()), orientation,
                                          stepModelGridSide, cancelled.get());
            } catch (const CancelledError&) {
                return;
            } catch (const std::exception& e) {
                failure = e.what();
            }
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [cancelled, mesh = std::move(mesh), failure, fail, placed]() mutable {
                    if (cancelled->load()) return;
                    if (!mesh) return fail(failure);
                    placed(std::move(*mesh));
                },
                Qt::QueuedConnection);
        });
    };
    // fail and placed run from posted calls, so they reset stepConversion_ after this assignment
    // even when the converter answers at once.
    stepConversion_ = converter.convertSTEP(*pending.data, name, std::move(progress), std::move(done));
}

// Ends a running read as well as a conversion, since both keep their flag in stepTask_. The flag
// goes up before the converter is cancelled, so callbacks that the cancel sets off are dropped; as
// they no longer clear the busy text, it is cleared here.
void Imports::stopSTEPConversion() {
    if (stepTask_) stepTask_->store(true);
    stepTask_.reset();
    if (stepConversion_) stepConversion_->cancel();
    stepConversion_.reset();
    setStepBusy(std::nullopt);
}

} // namespace quarn
