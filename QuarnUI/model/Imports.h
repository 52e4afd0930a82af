#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "QuarnCore/Geometry/Vec2.h"
#include "QuarnCore/Import/ImportNote.h"
#include "QuarnCore/Models/DepthMapImage.h"
#include "QuarnCore/Models/MeshSolid.h"
#include "QuarnCore/Models/ThreeMFWriter.h"
#include "QuarnCore/Tracing/TraceSeed.h"
#include "QuarnUI/model/ImportFlows.h"
#include "QuarnUI/model/ModelChanges.h"

namespace quarn {

class AppModel;
class CloudFilesModel;
class OpenDesignUpdates;
class RecentDesignList;
class VectorImporter;
struct HeightMap;
struct PlacedModel;
class VectorPath;

// Bringing files in and writing models out: vector, picture and 3D model
// imports, file drops, STEP in and out, the cloud pick and Open Recent's list,
// the cloud files model, the depth map's export and trace seeds. It reaches
// the document, the selection, the messages and the views through the model
// that owns it.
class Imports final {
  public:
    explicit Imports(AppModel& model);
    Imports(const Imports&) = delete;
    Imports& operator=(const Imports&) = delete;
    ~Imports();

    // Import flows: vectors, drops, recent designs, 3D models, STEP (VectorImport.cpp,
    // FileDrops.cpp, ModelImport.cpp) ---------------------------------------------------------
    static constexpr std::int64_t maxVectorFileBytes = std::int64_t{512} << 20;
    static constexpr std::int64_t maxModelFileBytes = std::int64_t{1} << 30;
    // Coordinates the project reader accepts, mm.
    static constexpr double maxImportCoordinate = 1'000'000;
    // The Import Vectors command: the cloud pick, else the open panel.
    void importVectors();
    // Never throws: every failure becomes a note of the import card or the
    // "Nothing imported" alert. With `importer`, no importer is looked up; with
    // `data`, no file is read.
    void importVectors(const std::vector<std::string>& paths, std::shared_ptr<const VectorImporter> importer = nullptr,
                       const std::optional<std::string>& data = std::nullopt);
    // The same, with the files read and their readers run on the thread pool;
    // the import lands on a later turn of the main thread, never once the
    // model is gone, and after every such import started before it. A large
    // drawing (a STEP assembly) takes long to read.
    void importVectorsReadInBackground(const std::vector<std::string>& paths);
    // Whether such an import has not landed yet.
    bool readingVectors() const { return vectorReadsLanded_ < vectorReadsStarted_; }
    // A library design given as file bytes, centred on the material and shrunk
    // to fit unless it carries a job, models or toolpaths. The placed paths;
    // throws when no importer reads the format or nothing cuttable came in.
    std::vector<VectorPath> placeDesign(const std::string& data, const std::string& format, const std::string& title);
    static std::vector<ImportNote> modelNotes(const std::vector<PlacedModel>& models,
                                              const std::vector<VectorPath>& frames, Units units);
    // Routes files from outside; true when one of a handled kind was among them.
    bool dropFiles(const std::vector<std::string>& paths);
    // What dropFiles answers, decided from the file kinds alone.
    bool handlesDrop(const std::vector<std::string>& paths) const;
    void importModel();
    void importModelChoice(const std::vector<std::string>& paths);
    // The Import Image command: places the chosen picture on the material.
    void importImage();
    static std::vector<std::string> importModelExtensions();
    const std::optional<CloudPick>& cloudPick() const { return cloudPick_; }
    void setCloudPick(std::optional<CloudPick> pick);
    // Offers the pick in the cloud browser when the cloud has such files, else runs its local action.
    void choose(CloudPick pick);
    // Open Recent's local half, kept by the cloud files model.
    RecentDesignList& recents() const;
    // Made on first use: in QUARN_CLOUD_FILES, else in the data folder.
    CloudFilesModel& cloudFiles() const;
    // Made on first use, watching the open design against the cloud files.
    OpenDesignUpdates& designUpdates();
    // The general cloud pick of File ▸ Open.
    void browseCloud();

    const std::optional<ModelImport>& modelImport() const { return modelImport_; }
    void setModelImport(std::optional<ModelImport> pending);
    // The file name the loading badge shows.
    const std::optional<std::string>& modelLoading() const { return modelLoading_; }
    void prepareModelImport(const std::string& path);
    // Reads on the thread pool; `done` runs on the main thread with the import,
    // or none after the failure alert, and never once the model is gone.
    void loadModelImport(const std::string& path, std::optional<std::vector<std::uint8_t>> data, bool showingBadge,
                         std::function<void(std::optional<ModelImport>)> done);
    // Throws the reader's error.
    static ModelImport readModelImport(const std::string& path, std::shared_ptr<const std::vector<std::uint8_t>> data);
    ModelSize suggestedModelSize(const ModelImport& pending) const;
    // The kept bytes read again for the import's side or inversion, as the
    // first read does; throws the reader's error.
    static ModelImport rereadModelImport(ModelImport pending);
    std::optional<PlacedModel> placeModel(const HeightMap& map, const std::string& name, double width, double height,
                                          double depth, std::optional<Vec2> center);

    // The STEP reader; until installed, STEP files say they can't be read here.
    STEPFlows& stepFlows() { return stepFlows_; }
    // Reads and analyses on the thread pool, then offers the import (or runs it
    // at once for launch automation).
    void prepareSTEPImport(const std::string& path);
    const std::optional<STEPImport>& stepImport() const { return stepImport_; }
    void setStepImport(std::optional<STEPImport> pending);
    // Throws the reader's error.
    static STEPImport readSTEPImport(const std::string& path, STEPOutlines::View view);
    // The side a read looks from, and the automation request (with the 3D model or not).
    STEPOutlines::View stepHookView = STEPOutlines::View::top;
    std::optional<bool> stepHookRun;
    // The outline road runs before this returns; the 3D model converts on the
    // converter and is placed later, in its own undo step.
    void runSTEPImport(const STEPImport& pending, bool outlines, bool toolpaths, bool model3D);
    // Cancels the running read or conversion and clears the busy text at once.
    void stopSTEPConversion();
    void convertSTEPModel(const STEPImport& pending, STEPMeshConverter& converter, bool outlinesImported);
    // Replaces the account's session as STEP-to-mesh converter (launch automation, tests).
    std::shared_ptr<STEPMeshConverter> stepConverterOverride;
    // The override; the account's session comes with the account.
    std::shared_ptr<STEPMeshConverter> stepConverter() const { return stepConverterOverride; }
    bool canSaveAsSTEP() const;
    // Why the cloud can't do this now (`signIn` names the task), none when it can.
    // Signed out until the account joins.
    std::optional<std::string> cloudUnavailableReason(const std::string& signIn) const;
    // Without a STEP exporter (signed out, or none installed) says so and gives false.
    bool exportSTEP(const std::optional<std::string>& to);
    // Offers to save a finished design-to-STEP conversion.
    void saveConvertedSTEP(const std::vector<std::uint8_t>& bytes);
    // The save panel for STEP bytes; the saved file's name, none when cancelled or failed.
    std::optional<std::string> saveSTEPWithPanel(const std::vector<std::uint8_t>& bytes);
    const std::optional<std::string>& stepBusy() const { return stepBusy_; }
    void setStepBusy(std::optional<std::string> text);
    const std::optional<std::string>& stepExportBusy() const { return stepExportBusy_; }
    // Replaces the account's session as exporter (launch automation, tests).
    std::shared_ptr<STEPDesignExporter> stepExporterOverride;
    // The override; the account's session comes with the account.
    std::shared_ptr<STEPDesignExporter> stepExporter() const { return stepExporterOverride; }
    // Sends the cut list and waits off the main thread; `done` gets whether the
    // cloud returned a STEP file (and, with `to`, it was written there). Does
    // nothing while an export runs.
    void startSTEPExport(std::optional<CutList::Parts> parts, std::optional<std::string> to = std::nullopt,
                         std::function<void(bool)> done = {});
    bool stepExportRunning() const { return stepExportTask_ != nullptr; }
    void stopSTEPExport();
    static std::string stepSummary(const ConversionReport& report, const CutList& list);
    void setStepExportBusy(std::optional<std::string> text);
    const std::optional<double>& lastCloudConversionEnd() const { return lastCloudConversionEnd_; }
    void setLastCloudConversionEnd(std::optional<double> date) { lastCloudConversionEnd_ = date; }
    // Finished conversions named by a tapped notification (CloudConversions.cpp).
    static constexpr double conversionQuietSeconds = 600;
    CloudConversions& cloudConversions() { return cloudConversions_; }
    void openConversion(const std::optional<std::string>& id, bool failed);

    // A placed model or a calculated router toolpath to write as a 3D model.
    bool hasModelToExport() const;
    // 3D model export (MeshExport.cpp): ids win, else the models whose frames
    // are selected, else all.
    std::vector<PlacedModel> modelsForExport(const std::vector<Uuid>& ids) const;
    std::vector<MeshSolid::GridSize> modelExportGrid(ModelExportKind kind, ModelExportDetail detail,
                                                     const std::vector<Uuid>& modelIDs) const;
    MeshSolid::Estimate modelExportEstimate(ModelExportKind kind, ModelExportDetail detail) const;
    using ModelExportResult = std::variant<std::vector<ThreeMFWriter::Object>, std::string>; // objects or the error
    // Builds on the thread pool; `done` runs on the main thread while the model lives.
    void buildModelExport(ModelExportKind kind, ModelExportDetail detail, const std::vector<Uuid>& modelIDs,
                          std::function<void(ModelExportResult)> done) const;
    static std::vector<std::uint8_t> encodeModelExport(const std::vector<ThreeMFWriter::Object>& objects,
                                                       ModelExportFormat format, const std::string& title);
    // With the save panel, the busy flag and the alerts.
    void exportModel(ModelExportFormat format, ModelExportKind kind, ModelExportDetail detail,
                     const std::vector<Uuid>& modelIDs, std::function<void()> finished = {});
    // To a given file, without panel; `done` tells whether the file was written.
    void exportModel(std::optional<ModelExportFormat> format, ModelExportKind kind, ModelExportDetail detail,
                     const std::string& to, std::function<void(bool)> done);
    // Replaces the file whole or not at all; throws the write error.
    static void writeModelFile(const std::vector<std::uint8_t>& bytes, const std::string& to);
    bool modelExportBusy() const { return modelExportBusy_; }
    void showSTEPExport();

    // Depth maps of placed models (DepthMapExport.cpp) ------------------------------------
    bool showDepthMapExport() const { return showDepthMapExport_; }
    void setShowDepthMapExport(bool shown);
    const std::optional<Uuid>& depthMapModelID() const { return depthMapModelID_; }
    // The given model, else the selection's, else the only one; none: nothing.
    void openDepthMapExport(const std::optional<Uuid>& modelID);
    void saveDepthMap(const Uuid& modelID, const DepthMapImage::Options& options);
    // Options from comma-separated words: "8", "16", "invert", "dpi=<number>".
    static DepthMapImage::Options depthMapOptions(std::string_view words);
    // A model's depth map as a picture to trace, white high; none when it can't be made.
    std::optional<TraceSeed> depthMapTraceSeed(const Uuid& modelID) const;
    // Opens Image to Vectors on the model's depth map; from the Trace Model
    // Detail sheet the seed waits until that sheet has closed.
    void traceDepthMapAsImage(const std::optional<Uuid>& modelID, bool fromSheet);
    const std::optional<TraceSeed>& imageTraceSeed() const { return imageTraceSeed_; }
    void setImageTraceSeed(std::optional<TraceSeed> seed);
    const std::optional<TraceSeed>& queuedImageTraceSeed() const { return queuedImageTraceSeed_; }
    void setQueuedImageTraceSeed(std::optional<TraceSeed> seed);
    // A picture file the Image to Vectors sheet loads when it opens, then clears.
    std::optional<std::string> traceImageSeed;
    // Asks before a save writes over a file other than the one the panel
    // confirmed (the extension was changed); true to go on.
    bool confirmReplacing(const std::string& target, const std::string& confirmed);

  private:
    void notify(ModelChanges::Change change) { changes_.publish(change); }
  // Files brought in from this computer; the cloud files model queues them once it exists.
    void cloudFilesImported(const std::string& path, std::optional<CloudFileKind> kind,
                            const std::vector<VectorPath>& paths);

    AppModel& model_;
    ModelChanges& changes_; // the model's one change signal
    std::optional<CloudPick> cloudPick_;
    std::optional<ModelImport> modelImport_;
    std::optional<std::string> modelLoading_;
    // Background vector reads land in the order they were started.
    std::uint64_t vectorReadsStarted_ = 0, vectorReadsLanded_ = 0;
    std::map<std::uint64_t, std::function<void()>> vectorReadsWaiting_;
    bool modelExportBusy_ = false;
    STEPFlows stepFlows_;
    CloudConversions cloudConversions_;
    std::optional<std::string> stepBusy_;
    std::optional<STEPImport> stepImport_;
    std::shared_ptr<ConversionTask> stepExportTask_;
    // The cancel flag of the latest read or conversion.
    std::shared_ptr<std::atomic<bool>> stepTask_;
    std::shared_ptr<ConversionTask> stepConversion_; // the converter's own task, cancelled by Stop
    std::optional<std::string> stepExportBusy_;
    std::optional<double> lastCloudConversionEnd_;
    bool showDepthMapExport_ = false;
    std::optional<Uuid> depthMapModelID_;
    std::optional<TraceSeed> imageTraceSeed_;
    std::optional<TraceSeed> queuedImageTraceSeed_;
    // Last, so they go first: they call back into the model.
    mutable std::unique_ptr<CloudFilesModel> cloudFiles_;
    std::unique_ptr<OpenDesignUpdates> designUpdates_;
};

} // namespace quarn
