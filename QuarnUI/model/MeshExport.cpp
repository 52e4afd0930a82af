// The placed 3D models or the finished piece written as closed meshes in 3MF
// or OBJ, built and encoded on the thread pool.
#include <cmath>
#include <filesystem>

#include <QCoreApplication>
#include <QLocale>
#include <QPointer>
#include <QThreadPool>
#include <fmt/format.h>

#include "QuarnCore/Foundation/FileIO.h"
#include "QuarnCore/GenerationContext/FieldCache.h"
#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/Models/OBJWriter.h"
#include "QuarnCore/Simulation/StockSimulator.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/BackgroundPool.h"
#include "QuarnUI/model/ComputeBudgetProvider.h"
#include "QuarnUI/model/DialogService.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Imports.h"
#include "QuarnUI/model/Messages.h"
#include "QuarnUI/model/Toolpaths.h"
#include "QuarnUI/model/ViewRequests.h"

namespace quarn {

// The text doubles as the file extension without its dot, since the save panel builds its filter
// and suggested name from it.
std::string_view modelExportRawValue(ModelExportFormat format) {
    switch (format) {
    case ModelExportFormat::threeMF: return "3mf";
    case ModelExportFormat::obj: return "obj";
    case ModelExportFormat::step: return "step";
    }
    return "3mf";
}

// Reads the text through modelExportRawValue, so the two directions cannot disagree. The match is
// exact: "obj" is found, "OBJ" gives none. A new format must be added to this list as well as to
// the switch.
std::optional<ModelExportFormat> modelExportFormat(std::string_view rawValue) {
    for (ModelExportFormat f : {ModelExportFormat::threeMF, ModelExportFormat::obj, ModelExportFormat::step})
        if (modelExportRawValue(f) == rawValue) return f;
    return std::nullopt;
}

// Both the size estimate and the real build take their budgets from these two functions, so a
// change here moves them together.
std::int64_t meshVertexBudget(ModelExportDetail detail) { return detail == ModelExportDetail::fast ? 600 : 1400; }
std::int64_t simulationCellBudget(ModelExportDetail detail) {
    return detail == ModelExportDetail::fast ? 800'000 : 3'000'000;
}

namespace {

constexpr const char* modelExportAlertTitle = "Couldn't export the 3D model";

// The name cut at slashes, backslashes and colons, joined with "-".
std::string exportFileStem(const std::string& title) {
    // Each separator is swapped for one dash, so the length stays the same: "Sign 3/4: oak"
    // becomes "Sign 3-4- oak". An empty title stays empty.
    std::string out = title;
    for (char& c : out)
        if (c == '/' || c == '\\' || c == ':') c = '-';
    return out;
}

std::string sizeInMB(std::int64_t bytes) {
    const double mb = static_cast<double>(bytes) / 1'048'576.0;
    // The choice of decimals is made before rounding: 5,242,880 bytes gives "5.0" and 12.3 MB
    // gives "12", while 9.97 MB is still under 10 and prints as "10.0".
    return mb >= 10 ? fmt::format("{:.0f}", mb) : fmt::format("{:.1f}", mb);
}

} // namespace

// Given ids win over the selection. The result follows the project's order, not the order of the
// ids, and a repeated id adds its model once. Ids that match nothing give an empty list, with no
// fall back to the selection.
std::vector<PlacedModel> Imports::modelsForExport(const std::vector<Uuid>& ids) const {
    std::vector<PlacedModel> out;
    if (!ids.empty()) {
        for (const PlacedModel& m : *model_.document().project().models)
            if (std::find(ids.begin(), ids.end(), m.id) != ids.end()) out.push_back(m);
        return out;
    }
    // Selection is tested on the model's frame, not on the model's own id. With no frame selected,
    // every placed model is taken.
    for (const PlacedModel& m : *model_.document().project().models)
        if (model_.editing().selection().contains(m.frameID)) out.push_back(m);
    if (out.empty()) out = *model_.document().project().models;
    return out;
}

// Works out only the mesh dimensions, one entry per relief or a single one for the finished piece,
// without building a mesh or running the simulation.
std::vector<MeshSolid::GridSize> Imports::modelExportGrid(ModelExportKind kind, ModelExportDetail detail,
                                                          const std::vector<Uuid>& modelIDs) const {
    std::vector<MeshSolid::GridSize> out;
    const std::int64_t budget = meshVertexBudget(detail);
    if (kind == ModelExportKind::model) {
        for (const PlacedModel& m : modelsForExport(modelIDs)) {
            try {
                const HeightMap map = m.heightMap();
                out.push_back(MeshSolid::reliefGrid(map.width, map.height, budget));
            } catch (const std::exception&) {
                // A relief that does not decode is left out, as the build leaves it out.
            }
        }
        return out;
    }
    const double w = model_.document().project().job.width, h = model_.document().project().job.height;
    // The cell edge that spreads the cell budget over the job's area, never finer than 0.05 mm. A
    // job of 800 by 1000 mm at the fast setting has 800,000 mm² for 800,000 cells, so the cell is
    // 1 mm; one of 40 by 40 mm would get about 0.045 and is held at 0.05.
    const double cell = std::max(std::sqrt(std::max(w * h, 1.0) / static_cast<double>(simulationCellBudget(detail))), 0.05);
    // One more sample than there are cells, so both edges of the job are covered: 800 mm at 1 mm
    // gives 801. The lower limit of 2 keeps a grid even for a job without width or height.
    const auto nx = std::max<std::int64_t>(static_cast<std::int64_t>(std::ceil(w / cell)) + 1, 2);
    const auto ny = std::max<std::int64_t>(static_cast<std::int64_t>(std::ceil(h / cell)) + 1, 2);
    const MeshSolid::SimulatorGrid grid = MeshSolid::simulatorGrid(nx, ny, cell, w, h, budget);
    out.push_back({grid.cols, grid.rows});
    return out;
}

// Passing no ids makes the sum cover the selected models, or all of them when none is selected.
MeshSolid::Estimate Imports::modelExportEstimate(ModelExportKind kind, ModelExportDetail detail) const {
    MeshSolid::Estimate total;
    for (const MeshSolid::GridSize& g : modelExportGrid(kind, detail, {})) {
        const MeshSolid::Estimate e = MeshSolid::estimate(g.cols, g.rows);
        total.triangles += e.triangles;
        total.modelBytes += e.modelBytes;
        total.zippedBytes += e.zippedBytes;
    }
    return total;
}

// Copies what it needs from the model first, then builds on the pool, so the task never reads the
// project while it may be edited. With nothing to export, done runs at once, before this function
// returns; otherwise it runs later from the application's event loop. Callers must cope with both.
void Imports::buildModelExport(ModelExportKind kind, ModelExportDetail detail, const std::vector<Uuid>& modelIDs,
                               std::function<void(ModelExportResult)> done) const {
    const std::int64_t vertices = meshVertexBudget(detail);
    std::function<ModelExportResult()> build;
    if (kind == ModelExportKind::model) {
        const std::vector<PlacedModel> models = modelsForExport(modelIDs);
        if (models.empty()) {
            done(std::string("No 3D model is placed. Import one with File ▸ Import 3D Model…."));
            return;
        }
        struct Part {
            PlacedModel model;
            Rect2 frame;
            double depth;
        };
        // Frames are looked up now because the project is out of reach of the pool task. A model
        // whose frame is missing or has no width or height is skipped, and depth is kept to at
        // least 0.01 so that the solid has some thickness.
        std::vector<Part> parts;
        for (const PlacedModel& m : models)
            if (const VectorPath* frame = model_.document().project().path(m.frameID)) {
                const Rect2 b = frame->bounds();
                if (b.maxX - b.minX > 0 && b.maxY - b.minY > 0) parts.push_back({m, b, std::max(m.depth, 0.01)});
            }
        build = [parts, vertices]() -> ModelExportResult {
            // Reached when models were placed but none had a usable frame. The text travels back
            // as the result, like any other failure of the build.
            if (parts.empty()) return std::string("The placed models have no frame to size them by.");
            std::vector<ThreeMFWriter::Object> objects;
            for (const Part& p : parts) {
                const HeightMap map = p.model.heightMap();
                // The bottom sits at Z = 0.
                objects.push_back({p.model.name, MeshSolid::fromRelief(map, p.frame, p.depth, vertices)
                                                     .translated(static_cast<float>(p.depth))});
            }
            return objects;
        };
    } else {
        std::vector<ToolpathResult> results = model_.toolpaths().calculatedRouterResults();
        if (results.empty()) {
            done(std::string("No calculated router toolpaths to export. Calculate them first."));
            return;
        }
        const JobSetup job = model_.document().project().job;
        const std::string name = job.name.empty() ? "Finished piece" : job.name;
        // Read here, with the job and the results, because the closure below runs on a pool thread
        // and must work from copies.
        const ComputeBudget budget = model_.budgetProvider().budget();
        const std::int64_t cells = simulationCellBudget(detail);
        build = [results = std::move(results), job, name, budget, cells, vertices]() -> ModelExportResult {
            auto context = std::make_shared<GenerationContext>(budget, std::make_shared<FieldCache>(2));
            return GenerationContext::run(context, [&]() -> ModelExportResult {
                StockSimulator simulator(job, cells);
                // All results go into one simulator in list order, so the mesh shows their
                // combined effect on the stock.
                for (const ToolpathResult& r : results) simulator.apply(r);
                return std::vector<ThreeMFWriter::Object>{
                    {name, MeshSolid::fromSimulator(simulator, vertices).translated(static_cast<float>(job.thickness))}};
            });
        };
    }
    QPointer<const AppModel> self(&model_);
    backgroundPool().start([self, build = std::move(build), done = std::move(done)] {
        ModelExportResult result;
        // No exception may leave a pool task, so a failed build is turned into error text and
        // delivered the same way as a result.
        try {
            result = build();
        } catch (const std::exception& e) {
            result = std::string(e.what());
        }
        // Queued to the application object so that done runs on its thread, where the model may be
        // used.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, result = std::move(result), done] {
                // The model can be destroyed while the build runs. The pointer is tested here, on
                // the receiving thread, and done is then never called.
                if (self) done(result);
            },
            Qt::QueuedConnection);
    });
}

// Runs on pool threads, so it works from its arguments alone and reads nothing from the model. The
// title reaches only the 3MF writer.
std::vector<std::uint8_t> Imports::encodeModelExport(const std::vector<ThreeMFWriter::Object>& objects,
                                                     ModelExportFormat format, const std::string& title) {
    if (format == ModelExportFormat::obj) return OBJWriter::data(objects, "Quarn");
    return ThreeMFWriter::data(objects, title, "Quarn");
}

// The view carries an explicit size, so zero bytes inside the data are written too. Callers run
// this inside a try block and show the exception's text.
void Imports::writeModelFile(const std::vector<std::uint8_t>& bytes, const std::string& to) {
    // A complete new file replaces the old one in one step: a failed write
    // leaves the old file whole.
    fileio::writeFileAtomically(to, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The interactive export: build on the pool, encode on the pool, then ask for a file and write it
// on the application's thread. A call made while another export is under way returns at once and
// does not call finished.
void Imports::exportModel(ModelExportFormat format, ModelExportKind kind, ModelExportDetail detail,
                          const std::vector<Uuid>& modelIDs, std::function<void()> finished) {
    if (modelExportBusy_) return;
    // Set before the build starts, because the build may answer directly from within this call.
    // From here on, each way out must go through end, or later exports stay blocked.
    modelExportBusy_ = true;
    notify(ModelChanges::Topic::Sheets);
    const std::string title = model_.document().project().job.name.empty() ? "job" : model_.document().project().job.name;
    QPointer<AppModel> self(&model_);
    // The shared way out for success, failure and cancel, so finished tells only that the export
    // is over. The flag is cleared before the notice, so that views reading it see the new state.
    auto end = [self, finished] {
        if (!self) return;
        self->imports().modelExportBusy_ = false;
        self->imports().notify(ModelChanges::Topic::Sheets);
        if (finished) finished();
    };
    buildModelExport(kind, detail, modelIDs, [self, format, kind, title, end](ModelExportResult built) {
        // The pointer needs no test here: buildModelExport calls back either directly from this
        // call or after checking that the model is alive.
        if (auto* error = std::get_if<std::string>(&built)) {
            self->messages().setAlert(
                Messages::AlertMessage{Uuid::random(), modelExportAlertTitle, *error, std::nullopt});
            end();
            return;
        }
        // Held by shared pointer so that copying the closures does not copy the meshes.
        auto objects = std::make_shared<std::vector<ThreeMFWriter::Object>>(
            std::move(std::get<std::vector<ThreeMFWriter::Object>>(built)));
        backgroundPool().start([self, objects, format, kind, title, end] {
            // Stays empty if encoding throws; the step after this tests it to tell failure from
            // success.
            std::optional<std::vector<std::uint8_t>> bytes;
            std::string failure;
            try {
                bytes = encodeModelExport(*objects, format, title);
            } catch (const std::exception& e) {
                failure = e.what();
            }
            // Counted here so that only the number, and not the meshes, has to travel on to the
            // final message.
            std::int64_t triangles = 0;
            for (const auto& o : *objects) triangles += o.mesh.triangleCount();
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, bytes = std::move(bytes), failure, triangles, format, kind, title, end] {
                    if (!self) return;
                    if (!bytes) {
                        self->messages().setAlert(Messages::AlertMessage{
                            Uuid::random(), modelExportAlertTitle, failure, std::nullopt});
                        end();
                        return;
                    }
                    const std::string ext(modelExportRawValue(format));
                    // The file is asked for only once the bytes exist, so a failed build or
                    // encoding never opens the panel. Cancelling discards the bytes without an
                    // alert.
                    DialogService::FilePanel panel;
                    panel.title = "Export 3D Model";
                    panel.extensions = {ext};
                    panel.suggestedName = exportFileStem(title) + "." + ext;
                    const std::optional<std::string> chosen = self->dialogs().saveFile(panel);
                    if (!chosen) {
                        end();
                        return;
                    }
                    std::filesystem::path file(*chosen);
                    // Forces the extension of the format: "part" and "part.obj" both become
                    // "part.3mf" for 3MF. The path can therefore differ from the one picked in the
                    // panel, which is why both are handed to confirmReplacing.
                    file.replace_extension("." + ext);
                    if (!self->imports().confirmReplacing(file.string(), *chosen)) {
                        end();
                        return;
                    }
                    try {
                        writeModelFile(*bytes, file.string());
                    } catch (const std::exception& e) {
                        self->messages().setAlert(Messages::AlertMessage{
                            Uuid::random(), modelExportAlertTitle, e.what(), std::nullopt});
                        end();
                        return;
                    }
                    // Closed only after the write succeeded; cancelling or a failed write does not
                    // close it, so the settings are at hand for another try.
                    self->view().setSheetShown(ViewRequests::Sheet::modelExport, false);
                    const std::string message =
                        "Saved " + std::string(kind == ModelExportKind::model ? "the 3D model" : "the finished piece") +
                        " as " + file.filename().string() + ": " +
                        QLocale().toString(static_cast<qlonglong>(triangles)).toStdString() + " triangles, " +
                        sizeInMB(static_cast<std::int64_t>(bytes->size())) + " MB, in millimeters. " +
                        (format == ModelExportFormat::obj
                             ? "Opens in Blender and most CAD programs."
                             : "Opens in PrusaSlicer, Bambu Studio, Cura and Windows 3D Viewer.");
                    self->messages().setAlert(
                        Messages::AlertMessage{Uuid::random(), "3D model saved", message, std::nullopt});
                    end();
                },
                Qt::QueuedConnection);
        });
    });
}

// The export to a known path: no panel, no question about replacing and no use of the busy flag.
// The path is written as given, even if its extension does not match the format.
void Imports::exportModel(std::optional<ModelExportFormat> format, ModelExportKind kind, ModelExportDetail detail,
                          const std::string& to, std::function<void(bool)> done) {
    if (!format) {
        std::string ext = std::filesystem::path(to).extension().string();
        // The cast to unsigned char is needed because tolower is undefined for negative char
        // values, which bytes outside ASCII can be. Lower case lets "PART.OBJ" count as OBJ; a
        // missing or unknown extension gives 3MF.
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        format = ext == ".obj" ? ModelExportFormat::obj
                 : ext == ".stp" || ext == ".step" ? ModelExportFormat::step
                                                    : ModelExportFormat::threeMF;
    }
    const std::string title = model_.document().project().job.name.empty() ? "job" : model_.document().project().job.name;
    QPointer<AppModel> self(&model_);
    buildModelExport(kind, detail, {}, [self, format = *format, title, to, done](ModelExportResult built) {
        // An empty text means success: no alert, and done receives true. Nothing is called once
        // the model is gone.
        auto report = [self, done](const std::string& failure) {
            if (!self) return;
            if (!failure.empty())
                self->messages().setAlert(
                    Messages::AlertMessage{Uuid::random(), modelExportAlertTitle, failure, std::nullopt});
            if (done) done(failure.empty());
        };
        if (auto* error = std::get_if<std::string>(&built)) {
            report(*error);
            return;
        }
        auto objects = std::make_shared<std::vector<ThreeMFWriter::Object>>(
            std::move(std::get<std::vector<ThreeMFWriter::Object>>(built)));
        // With the path known beforehand, the write can share the pool task with the encoding, and
        // one catch covers both.
        backgroundPool().start([objects, format, title, to, report] {
            std::string failure;
            try {
                writeModelFile(encodeModelExport(*objects, format, title), to);
            } catch (const std::exception& e) {
                failure = e.what();
            }
            // The report goes back to the application's thread because setting an alert publishes
            // a change, which ModelChanges allows only on its own thread.
            QMetaObject::invokeMethod(QCoreApplication::instance(), [report, failure] { report(failure); },
                                      Qt::QueuedConnection);
        });
    });
}

} // namespace quarn
