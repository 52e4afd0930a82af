#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuarnCore/Project/JobField.h"
#include "QuarnCore/Project/PathArray.h"
#include "QuarnCore/Foundation/Cow.h"
#include "QuarnCore/Foundation/CowList.h"
#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Geometry/Rect2.h"
#include "QuarnCore/Geometry/Transform2D.h"
#include "QuarnCore/Geometry/Vec2.h"
#include "QuarnCore/Project/GroupAnnotation.h"
#include "QuarnCore/Project/ImportedMoves.h"
#include "QuarnCore/Project/JobSetup.h"
#include "QuarnCore/Project/Layer.h"
#include "QuarnCore/Project/PlacedImage.h"
#include "QuarnCore/Project/PlacedModel.h"
#include "QuarnCore/Project/TextBlock.h"
#include "QuarnCore/Project/ToolpathSpec.h"
#include "QuarnCore/Project/VectorPath.h"
#include "QuarnCore/Project/CutOrderOptions.h"

namespace quarn {

// Subsystems that only some callers need stay behind declarations: include
// their headers where their types are used.
namespace DepthMapImage {
struct Options;
}
namespace ArrayLayout {
struct Plan;
}
namespace ReliefTrace {
struct LevelOptions;
struct Options;
struct Result;
}
namespace TextRelayout {
enum class Fallback;
}
struct BarcodeBlock;
struct DetailCandidate;
struct LaserDepthOptions;
struct LayerAtDepth;
struct LayerDepthRow;
struct RunSheet;
struct TextFieldValues;

struct HeightMap;
class ToolpathRegistry;
struct ParameterDescriptor;

// One recorded edit of the document.
struct ChangeEntry {
    Uuid id;
    double date = 0; // seconds since 2001-01-01 00:00:00 UTC
    std::string label;
    std::int64_t pathCount = 0;
    std::int64_t toolpathCount = 0;

    bool operator==(const ChangeEntry&) const = default;

    // All five keys written and required.
    nlohmann::json toJson() const;
    static ChangeEntry fromJson(const nlohmann::json& j);
};

// The document the user edits and saves. A plain value: copies are cheap
// because every list, and the bulk data inside records, is shared between
// copies until one of them writes it (`list.mutate()`, `paths.mutableAt(i)`); equality compares
// shared storage by identity before contents. Lengths are mm.
class Project {
public:
    using Bytes = std::vector<std::uint8_t>;
    using PluginData = std::map<std::string, Cow<Bytes>>;
    using IDSet = std::set<Uuid>;

    static constexpr std::int64_t currentFormatVersion = 16;
    static constexpr std::size_t maxChangeLogEntries = 500;

    std::int64_t formatVersion = currentFormatVersion;
    Uuid projectID;
    JobSetup job;
    CowList<VectorPath> paths; // chunked: one edited path detaches only its chunk
    Cow<std::vector<ToolpathSpec>> toolpaths;
    Cow<std::vector<ChangeEntry>> changeLog;
    Cow<std::vector<TextBlock>> textBlocks;
    Cow<std::vector<GroupAnnotation>> annotations;
    Cow<std::vector<PlacedImage>> images;
    Cow<std::vector<PlacedModel>> models;
    Cow<PluginData> pluginData; // compact JSON per key
    Cow<std::vector<ImportedMoves>> importedMoves;
    Cow<std::vector<Layer>> layers; // never empty in a document made here or read
    std::optional<CutOrderOptions> cutOrderOptions;
    Cow<RunSheet> runSheet;
    Cow<std::vector<JobField>> jobFields;
    Cow<std::vector<PathArray>> arrays;

    // The given job, paths and toolpaths, a fresh id, one first layer, no cut-order options.
    explicit Project(JobSetup job = defaultJob(), std::vector<VectorPath> paths = {},
                     std::vector<ToolpathSpec> toolpaths = {});
    // A new document: the default job and cut-order options grouping by bit.
    static Project newJob();
    static JobSetup defaultJob();
    static Layer firstLayer();

    std::int64_t formatVersionToSave() const { return std::max(formatVersion, currentFormatVersion); }
    bool isFromNewerVersion() const { return formatVersion > currentFormatVersion; }

    // Change log ------------------------------------------------------------
    // Records an edit with the counts of the document as it is now; keeps the newest 500.
    void appendChange(std::string label, double date);
    Project withoutChangeLog() const;

    // Plug-in data ------------------------------------------------------------
    // The stored value parsed as JSON; none when missing or unreadable.
    std::optional<nlohmann::json> pluginValue(const std::string& key) const;
    // None removes the key. A value that cannot be encoded (a non-finite number,
    // text that is not UTF-8) throws EncodingError and keeps the earlier bytes.
    void setPluginValue(const std::string& key, const std::optional<nlohmann::json>& value);
    // Kept under "quarn.barcodes"; empty when missing or not readable in full.
    std::vector<BarcodeBlock> barcodes() const;
    void setBarcodes(const std::vector<BarcodeBlock>& blocks);

    // Text fields and job fields (ProjectJobFields.cpp) ------------------------
    // Kept under "quarn.textCounter"; 1 when missing or not an integer.
    std::int64_t textCounter() const;
    void setTextCounter(std::int64_t counter);
    // The stored texts of text blocks, then the contents of barcodes.
    std::vector<std::string> fieldTexts() const;
    std::vector<JobField> usedJobFields() const;
    // Copies of an array stand for the texts of its sources.
    std::vector<JobField> jobFieldsUsedByPaths(const IDSet& pathIDs) const;
    // Texts follow renamed fields; two names may be exchanged in one call.
    void setJobFields(std::vector<JobField> fields);
    bool renameJobField(const Uuid& id, const std::string& name);
    std::int64_t jobFieldUseCount(const JobField& field) const;
    bool keepJobFieldPositions(const Project& other);
    // Moves the positions of used list and number fields; returns the wrap notes.
    std::vector<std::string> advanceJobFields(std::int64_t step);
    std::vector<std::string> advanceJobFields(const std::function<std::int64_t(const JobField&)>& step);
    std::vector<std::string> advanceJobFieldsAfterRun();
    bool usesTextCounter() const;
    bool showsClock() const;
    // Undo and redo keep the run state of the project being replaced.
    bool keepTextCounter(const Project& other);

    // Live arrays (ProjectArrays.cpp) --------------------------------------------
    // The outlines of a text block or barcode laid out afresh with the given text;
    // none when the group is neither or the text cannot be drawn.
    using ArrayRenderer =
        std::function<std::optional<std::vector<VectorPath>>(const Uuid& group, const std::string& text)>;
    struct ArrayCopies {
        std::vector<VectorPath> paths;
        std::vector<std::map<Uuid, std::vector<Uuid>>> maps; // per copy: source path a toolpath holds -> copy paths
    };
    // Copies of one array left where their source lies, with the move that
    // places each, in the order of the path list: a preview draws them moved
    // rather than storing every copy's points again.
    struct ArrayMoves {
        Uuid array;
        std::vector<std::pair<Uuid, Transform2D>> moves;
    };
    // What the copies last written were made from, kept from one edit to the
    // next by whoever regenerates them: a copy whose unmoved path and move are
    // those its standing path was made from is that path, without its points
    // being compared. Only storage held by both proves it, so a memo left by
    // another state of the design costs a compare, never a wrong copy.
    struct ArrayCopyMemo {
        struct Made {
            VectorPath::Storage placed;
            Transform2D move;
            VectorPath::Storage made;
        };
        std::map<Uuid, std::vector<std::vector<Made>>> arrays; // per array, copy and path
        // The room the last copies and their moves were made in, emptied: the
        // next are written into pages the process holds already.
        std::vector<VectorPath> paths;
        std::vector<std::pair<Uuid, Transform2D>> moves;
    };
    struct ArrayValuesLeft {
        JobField field;
        std::int64_t left = 0;
    };
    // One array makes at most this many copy paths.
    static constexpr std::int64_t maxArrayCopyPaths = 1'000'000;
    // The most places (the original's included) an array of that many source paths fills.
    static constexpr std::int64_t arrayCopyCap(std::int64_t sourcePaths) {
        return sourcePaths < 1 ? maxArrayCopyPaths : 1 + maxArrayCopyPaths / sourcePaths;
    }

    IDSet arrayCopyGroupIDs() const;
    IDSet arrayCopyPathIDs() const;
    bool isArrayCopy(const VectorPath& path) const;
    std::vector<VectorPath> arraySourcePaths(const PathArray& array) const;
    ArrayLayout::Plan arrayPlan(const PathArray& array) const;
    std::int64_t countArrayCopies(const PathArray& array) const;
    std::optional<std::string> arrayGroupVaries(const Uuid& group, const std::vector<BarcodeBlock>& barcodes) const;
    std::optional<std::string> arrayGroupShown(const Uuid& group, const std::vector<BarcodeBlock>& barcodes) const;
    ArrayCopies makeCopies(const PathArray& array, const std::vector<VectorPath>& source,
                           const std::vector<Transform2D>& transforms, const TextFieldValues& values,
                           const ArrayRenderer& render, const std::vector<BarcodeBlock>& barcodes,
                           ArrayMoves* deferred = nullptr, std::vector<VectorPath> room = {}) const;
    std::vector<std::string> arraySourceTexts(const PathArray& array) const;
    std::optional<ArrayValuesLeft> arrayValuesLeft(const PathArray& array) const;
    std::int64_t runCopies(const JobField& field) const;
    std::int64_t runCounterStep() const;
    ArrayRenderer barcodeArrayRenderer() const;
    // Brings every array's copies up to date; true when the project changed.
    bool regenerateArrays(const TextFieldValues& values, const ArrayRenderer& render = {},
                          ArrayMoves* deferred = nullptr, ArrayCopyMemo* memo = nullptr);
    std::int64_t arrayInputs(const PathArray& array, const std::vector<VectorPath>& source,
                             const ArrayLayout::Plan& plan, std::int64_t made, const TextFieldValues& values,
                             const std::vector<BarcodeBlock>& barcodes) const;
    bool removeArrayCopies(const PathArray& array);
    IDSet redirectingArrayCopies(const IDSet& ids) const;
    // Frames of placed pictures and models: never array sources.
    IDSet pictureAndModelFrameIDs() const;
    // Lookups and edits (ProjectArrayEdits.cpp).
    std::optional<PathArray> arrayContaining(const Uuid& pathID) const;
    std::optional<PathArray> arrayContainingAny(const IDSet& ids) const;
    std::vector<PathArray> arraysWholly(const IDSet& in) const;
    bool arrayCopiesVary() const;
    std::int64_t arrayVaryingCopyLayouts() const;
    struct ArrayCopyCounts {
        std::int64_t layout = 0;
        std::int64_t made = 0;
    };
    ArrayCopyCounts arrayCopies(const PathArray& array) const;
    std::optional<Uuid> addArray(const IDSet& of, const ArraySettings& settings, const Uuid& id,
                                 const TextFieldValues& values, const ArrayRenderer& render = {},
                                 ArrayMoves* deferred = nullptr);
    void setArraySettings(const Uuid& arrayID, const ArraySettings& settings, const TextFieldValues& values,
                          const ArrayRenderer& render = {}, ArrayMoves* deferred = nullptr);
    Project previewArray(const PathArray& array, const TextFieldValues& values,
                         const ArrayRenderer& render = {}) const;
    void breakApartArray(const Uuid& arrayID);
    void removeArray(const Uuid& arrayID);

    // Lookups ---------------------------------------------------------------
    // The first path with this id; null when there is none. Valid until the path list changes.
    const VectorPath* path(const Uuid& id) const;
    // In document order; each path at most once.
    std::vector<VectorPath> pathsWithIDs(const std::vector<Uuid>& ids) const;
    std::optional<TextBlock> textBlock(const std::optional<Uuid>& groupID) const;
    std::optional<GroupAnnotation> annotation(const std::optional<Uuid>& groupID) const;
    std::optional<PlacedImage> image(const Uuid& frameID) const;
    std::optional<PlacedModel> model(const Uuid& frameID) const;

    // Layers ----------------------------------------------------------------
    // Every path is on one layer: its own when it exists, else the first.
    // Layer pointers stay valid until the layer list is written.
    void ensureLayers();
    Uuid firstLayerID() const;
    const Layer* layer(const Uuid& id) const;
    Uuid layerID(const VectorPath& path) const;
    const Layer* layer(const VectorPath& path) const;
    std::vector<Uuid> pathIDsOnLayer(const Uuid& layerID) const;
    const Layer* commonLayer(const std::vector<Uuid>& pathIDs) const;
    bool isVisible(const VectorPath& path) const;
    bool isSelectable(const VectorPath& path) const;
    IDSet unselectablePathIDs() const;
    Uuid addLayer(const std::optional<std::string>& name = std::nullopt,
                  const std::optional<std::string>& color = std::nullopt);
    std::string nextLayerName() const;
    void deleteLayer(const Uuid& layerID);
    void stampFirstLayer();
    void moveLayer(std::int64_t from, std::int64_t to);
    void reorderLayer(std::int64_t from, std::int64_t to);
    void moveVectors(const IDSet& pathIDs, const Uuid& layerID);
    std::map<Uuid, Uuid> mergeLayers(const std::vector<Layer>& incoming, std::vector<VectorPath>& into,
                                     const std::optional<Uuid>& defaultLayer);

    // Picking on the canvas, leaving out locked and hidden layers (mm).
    std::optional<Uuid> hitTestPath(Vec2 point, double tolerance) const;
    std::vector<Uuid> pathIDsEnclosedBy(const Rect2& rect) const;

    // Layer depths: one row per layer, whether any outputting layer states a
    // depth, and layers with a depth shallow first.
    std::vector<LayerDepthRow> layerDepthRows() const;
    bool hasLayerDepths() const;
    std::vector<LayerAtDepth> layersByDepth(const std::vector<Layer>& layers) const;

    // Toolpaths and their layers ----------------------------------------------
    // Stored layer when it exists, else the paths' common layer, else the first.
    Uuid layerID(const ToolpathSpec& spec) const;
    const Layer* layer(const ToolpathSpec& spec) const;
    // 0 when no layer has the toolpath's layer id.
    std::size_t layerIndex(const ToolpathSpec& spec) const;
    bool isToolpathLocked(const ToolpathSpec& spec) const;
    bool isToolpathOutput(const ToolpathSpec& spec) const;
    bool isToolpathShown(const ToolpathSpec& spec) const;
    bool canEditToolpath(const Uuid& toolpathID) const;
    Uuid layerForNewToolpath(const std::vector<Uuid>& pathIDs, const std::optional<Uuid>& active) const;
    std::vector<Uuid> pathIDsForNewToolpath(const Uuid& layerID, const IDSet& selection) const;
    std::vector<ToolpathSpec> toolpathsOnLayer(const Uuid& layerID) const;
    bool moveToolpath(const Uuid& toolpathID, const Uuid& layerID, const std::optional<Uuid>& before);

    // Layer settings for toolpaths: the editor's note on a toolpath made from
    // its layer; a new laser toolpath's layer defaults (the note, or none);
    // pushing a layer's committed laser settings into its laser toolpath (its
    // id when it changed).
    std::optional<std::string> layerNote(const ToolpathSpec& editing) const;
    std::optional<std::string> applyLayerDefaults(ToolpathSpec& spec, bool isLaser,
                                                  const std::vector<ParameterDescriptor>& declared) const;
    std::optional<Uuid> applyLayerLaserSettings(const Uuid& layerID, const ToolpathRegistry& registry);

    // Toolpaths from layers -----------------------------------------------------
    // "pocket", "profile", "vcarve": the kinds whose layer toolpaths follow layer depths.
    static const std::array<ToolpathKind, 3>& routerLayerKinds();
    std::string uniqueToolpathName(const std::string& wanted) const;
    std::optional<std::size_t> routerLayerToolpathIndex(const Uuid& layerID, const ToolpathKind& kind) const;
    std::optional<std::size_t> layerPresetIndex(const Layer& layer, const ToolpathKind& kind) const;
    LayerToolpathsReport routerToolpathsFromLayers(const ToolpathKind& kind, const Tool& tool, const IDSet& layerIDs,
                                                   const IDSet& allowTooDeep, const ToolpathRegistry& registry);
    std::vector<Uuid> applyLayerDepth(const Uuid& layerID);
    LayerToolpathsReport toolpathsFromLayers(const Tool& tool, const ToolpathRegistry& registry);
    LayerToolpathsReport toolpathsFromLayers(const Tool& tool, const std::optional<LaserDepthOptions>& depths,
                                             const ToolpathRegistry& registry);
    std::vector<Uuid> applyLayerDepthsToLaser(const Tool& tool, const LaserDepthOptions& options);

    // Cut order -------------------------------------------------------------
    // The toolpath's own priority, else its layer's, else 0.
    std::int64_t priority(const ToolpathSpec& spec) const;
    CutKey cutKey(const ToolpathSpec& spec) const;
    // Ascending cut key; equal keys keep the list order.
    std::vector<ToolpathSpec> cutOrder(const std::vector<ToolpathSpec>& specs) const;
    std::vector<ToolpathSpec> cutOrder() const { return cutOrder(*toolpaths); }
    // The cut order, gathered by bit when the cut-order options ask for it.
    std::vector<ToolpathSpec> routerCutOrder(const std::vector<ToolpathSpec>& specs) const;
    // Makes the computed order show `ids` with the rows at `from` dropped at `to`,
    // by the fewest priority, layer and list changes. Changes nothing when a
    // locked layer stands in the way.
    void moveInCutOrder(const std::vector<Uuid>& ids, const std::set<std::size_t>& from, std::size_t to);
    // Priorities that make the given toolpaths run in that order; the ids changed.
    std::vector<Uuid> orderShallowToDeep(const std::vector<Uuid>& ids);

    // Imported moves ----------------------------------------------------------
    static constexpr std::string_view missingMovesProblem =
        "This toolpath's imported moves are missing. Import it from the CRV project again.";
    static constexpr std::string_view brokenLinkProblem =
        "This toolpath was imported from a CRV project and can't follow this edit; undo or re-import. Its moves "
        "are fixed: they only follow moving, scaling, turning or mirroring all of its vectors together.";

    // The first record of the toolpath spec.
    const ImportedMoves* importedMovesFor(const Uuid& specID) const;
    std::string importedMovesFingerprint(const ToolpathSpec& spec) const;
    std::optional<std::string> importedMovesProblem(const ToolpathSpec& spec) const;
    void sealImportedMoves(const IDSet& specIDs);
    // Imported toolpaths without a problem that use any of the paths (all when none given).
    IDSet importedMovesInLine(const std::optional<IDSet>& following) const;
    void carryImportedMoves(const IDSet& following, const Transform2D& t, const IDSet& inLine);

    // Group edits -------------------------------------------------------------
    void transformVectors(const IDSet& ids, const Transform2D& t, bool reversing);
    std::vector<VectorPath> groupPaths(const Uuid& groupID) const;
    bool groupMatchesLayout(const Uuid& groupID, const std::vector<VectorPath>& previousLayout) const;
    // None when the group has no paths or the new layout is empty; else whether
    // the group still matched its previous layout.
    std::optional<bool> replaceGroupOutlines(const Uuid& groupID, const std::vector<VectorPath>& previousLayout,
                                             const std::vector<VectorPath>& newLayout,
                                             TextRelayout::Fallback fallback);
    // Drops text blocks, annotations, pictures, models and surface details whose paths are gone.
    void pruneTextBlocks();

    // Placed models -----------------------------------------------------------
    // Mends impossible model depths after reading; the ids of the mended models.
    std::vector<Uuid> repairModelDepths();
    void setModelProportionsLocked(const Uuid& modelID, bool locked);
    // At least 0.1 mm; with the proportions locked the frame and its group scale to match.
    void setModelDepth(const Uuid& modelID, double depth);
    // The depth alone, unlocking the proportions first; the frame never moves.
    void setModelCarveDepth(const Uuid& modelID, double depth);
    // How far an unlocked depth has drifted from the model's own proportions.
    std::optional<std::string> modelProportionNote(const PlacedModel& model) const;
    // Model depths (floored at 0.1), detail heights, imported moves and toolpath depths.
    void scaleDepths(double factor);
    static bool isNearIdentity(const Transform2D& t);

    // Surface details ---------------------------------------------------------
    std::vector<SurfaceDetail> details(const Uuid& frameID) const;
    struct DetailMatch {
        PlacedModel model;
        SurfaceDetail detail;
    };
    std::optional<DetailMatch> detail(const Uuid& pathID) const;
    bool isDetailMember(const Uuid& pathID) const { return detail(pathID).has_value(); }
    // Members in path order; frame paths never count.
    std::vector<VectorPath> detailPaths(const SurfaceDetail& detail) const;
    std::unordered_set<Uuid> detailMemberIDs() const;
    // The new detail, none when the model or every member is missing.
    std::optional<SurfaceDetail> addDetail(const std::vector<Uuid>& members, const Uuid& modelID,
                                           SurfaceDetail::Carve carve, double height, double lineWidth,
                                           SurfaceDetail::Wall wall, double wallAngle);
    void removeDetail(const std::vector<Uuid>& members);
    void setDetail(const SurfaceDetail& detail);
    void pruneDetails();
    // Changes with the details and their members' points; 0 without details.
    std::int64_t detailSignature(const PlacedModel& model) const;

    // Closed paths along a height level of the model, fitted and sharing one
    // new group; empty when the model or its frame is missing. Throws
    // HeightMap::ImportError when the stored heights do not decode.
    std::vector<VectorPath> tracedLevelPaths(const Uuid& modelID, const ReliefTrace::LevelOptions& options) const;
    // Ridge, valley and shape paths of the model (in that order), sharing one
    // new group; empty and throwing as tracedLevelPaths.
    std::vector<VectorPath> tracedDetailPaths(const Uuid& modelID, const ReliefTrace::Options& options) const;
    // Appends the paths of tracedDetailPaths and gives their ids in order; a
    // throw leaves the project as it was.
    std::vector<Uuid> traceModelDetail(const Uuid& modelID, const ReliefTrace::Options& options);
    // Traced point lists to paths of `groupID` with no layer: lines whose ends
    // meet are closed without the repeated point, lines of fewer than 2 points
    // and shapes of fewer than 3 are skipped; closed paths of 4 or more points
    // and open ones of 3 or more are fitted within `tolerance` mm.
    static std::vector<VectorPath> pathsFromTrace(const ReliefTrace::Result& result, const Uuid& groupID,
                                                  double tolerance);

    // Selection ---------------------------------------------------------------
    std::optional<PlacedModel> selectedModel(const IDSet& selection) const;
    std::optional<DetailCandidate> detailCandidate(const IDSet& selection) const;

    // Model frames and trimming (the work is ModelTrim's and ModelFrames') -------
    // Replaces the model's map by `map` lying in `rect`, cropped to its covered
    // cells, and rewrites the frame and hole paths; false changes nothing.
    bool refitModel(const Uuid& modelID, const HeightMap& map, const Rect2& rect);
    // After a canvas edit that began on `before`: trims the models whose frame
    // group was reshaped. The ids of the refitted models.
    std::vector<Uuid> trimModels(const Project& before);
    // Uncovers the cells of every model inside the loop. The ids of the refitted models.
    std::vector<Uuid> trimModels(const std::vector<Vec2>& insideLoop);
    // The share of the footprint removed, 0 when nothing was narrower than
    // `width` mm, none when the edit cannot be made.
    std::optional<double> cleanModelEdges(const Uuid& modelID, double width);
    // Every frame id and every path grouped with a frame.
    std::unordered_set<Uuid> modelFramePathIDs() const;
    // The frames of the models under the given paths, in model order.
    std::vector<Uuid> modelFrameIDs(const std::vector<Uuid>& under) const;
    // The model's depth-map PNG; nothing when the model, its frame or the picture
    // cannot be had. Throws the height map's decoding error.
    std::optional<std::vector<std::uint8_t>> depthMapPNG(const Uuid& modelID,
                                                         const DepthMapImage::Options& options) const;

    // File --------------------------------------------------------------------
    // "Tavren ", the build's display version and " linux".
    static std::string savedByStamp();
    // Indented JSON with sorted keys; throws EncodingError for a non-finite number.
    std::string encoded() const;
    nlohmann::json toJson() const;
    // Reads, then mends model depths. Throws DecodingError on any fault.
    static Project decode(std::string_view bytes);
    // Reads without the depth repair.
    static Project fromJson(const nlohmann::json& j);

    // Defined where every member type is complete.
    bool operator==(const Project&) const;

private:
    struct NoDefaults {};
    explicit Project(NoDefaults) {}
};

} // namespace quarn

template <> struct std::hash<quarn::ChangeEntry> {
    std::size_t operator()(const quarn::ChangeEntry& e) const noexcept;
};
template <> struct std::hash<quarn::Project> {
    std::size_t operator()(const quarn::Project& p) const noexcept;
};
