#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuarnCore/Foundation/ChunkMemo.h"
#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Geometry/Vec2.h"
#include "QuarnCore/Project/ParameterValues.h"
#include "QuarnCore/Project/VectorPath.h"
#include "QuarnCore/Vectors/VectorOptimizer.h"
#include "QuarnKit/Design/DesignHost.h"

namespace quarn {

class AppModel;
class DesignTool;
class ModelChanges;
class SettingsStore;
class VectorCommand;
struct TextBlock;
struct VectorCommandResult;

// Selecting and editing the open design: the selection and its rules, the
// design tools and their live edits, adding, deleting and grouping vectors,
// the clipboard and placed pictures, the inspector's vector commands and the
// edits of placed models. It is the host the design tools are given; the
// document itself stays with the model, which every edit goes through.
class Editing final : public DesignHost {
  public:
    // A delete that waits for the user to confirm removing live arrays.
    struct PendingArrayDelete {
        Uuid id;
        std::set<Uuid> selection;
        std::optional<std::string> label;
        std::int64_t copies = 0;
        bool operator==(const PendingArrayDelete&) const = default;
    };

    // A command with parameters waiting for its settings sheet.
    struct CommandSettingsRequest {
        Uuid id;
        std::shared_ptr<VectorCommand> command;
        ParameterValues values;
        bool operator==(const CommandSettingsRequest&) const = default;
    };

    explicit Editing(AppModel& model);
    Editing(const Editing&) = delete;
    Editing& operator=(const Editing&) = delete;
    ~Editing() override;

    // The model this facet belongs to, for a design tool that needs more of it than the host gives.
    AppModel& model() const { return model_; }

    // The model's document, as the design tools read and write it.
    const Project& project() const override;
    void setProject(Project project) override;

    // Selection -------------------------------------------------------------------
    const IDSet& selection() const override { return selection_; }
    // Runs the selection rules: copies go to their sources, ids that name no
    // path and paths on locked or hidden layers drop out.
    void setSelection(IDSet selection) override;
    std::vector<VectorPath> selectedPaths() const;
    Rect2 selectionBounds() const override;
    void selectAll();
    std::vector<TextBlock> selectedTextBlocks() const;
    bool selectionIsText() const;
    const std::optional<Uuid>& pendingDetailTip() const { return pendingDetailTip_; }
    void setPendingDetailTip(std::optional<Uuid> id);

    // Design tools ----------------------------------------------------------------
    std::string activeToolID() const override { return activeToolID_; }
    void setActiveToolID(std::string id) override;
    // The registered tool for the id, else the registered Select tool, else a new one.
    std::shared_ptr<DesignTool> activeTool() const;
    bool snapToGrid() const override { return snapToGrid_; }
    void setSnapToGrid(bool on);
    Units units() const override;

    // Live edits and transforms -----------------------------------------------------
    void beginLiveEdit() override { beginLiveEditWithLabel("Move"); }
    void beginLiveEditWithLabel(const std::string& label) override;
    // Drops the live edit's undo entry; with no live edit open, nothing.
    void cancelLiveEdit() override;
    // Logs the gesture under its undo entry and drops stale results. With no
    // live edit open it still commits and invalidates, but logs nothing.
    void endLiveEdit(const Project& before) override;
    bool liveEditOpen() const { return liveEditOpen_; }
    void transformSelection(const Transform2D& transform) override { transformSelection(transform, "Move"); }
    void transformSelection(const Transform2D& transform, const std::string& label);
    void mirrorSelection(bool horizontal);
    void centerSelectionOnMaterial();
    bool openForEditing(const Uuid& pathID) override;
    SettingsStore* userSettings() override;

    // Adding, deleting and grouping -------------------------------------------------
    void addPaths(std::vector<VectorPath> paths, bool select) override { addPaths(std::move(paths), select, "Draw"); }
    void addPaths(std::vector<VectorPath> paths, bool select, const std::string& label);
    void deleteSelection() override { deleteSelection(std::nullopt, false); }
    void deleteSelection(const std::optional<std::string>& label, bool confirmed);
    IDSet expandGroups(const IDSet& ids) const override;
    bool canGroupSelection() const;
    bool canUngroupSelection() const;
    void groupSelection();
    void ungroupSelection();
    bool confirmingArrayDelete(const IDSet& selection, const std::optional<std::string>& label);
    void deleteConfirmedArray(const PendingArrayDelete& pending);
    const std::optional<PendingArrayDelete>& pendingArrayDelete() const { return pendingArrayDelete_; }
    void setPendingArrayDelete(std::optional<PendingArrayDelete> pending);

    // Traced outlines become one group, fitted with curves (tolerance in mm).
    void addTracedVectors(const std::vector<std::vector<Vec2>>& outlines, double tolerance, bool centered);
    VectorOptimizer::Report optimizeVectors(const VectorOptimizer::Options& options);

    // Clipboard and placed pictures (canvas) ---------------------------------------------
    // Clipboard and dropped pictures and SVG larger than this are refused unread.
    static constexpr std::int64_t maxPastedBytes = std::int64_t{256} << 20;
    static constexpr std::size_t svgSniffLength = 2000;
    static constexpr std::int64_t placedPictureMaxSide = 3000;
    static constexpr double placedPictureShare = 0.8;
    static const std::vector<std::string>& pictureExtensions();
    static bool isPicturePath(const std::string& path);
    // 6.35 mm in an inch job, else 5 mm.
    double pasteNudge() const;
    int pasteCount() const { return pasteCount_; }
    void copySelection();
    // Cached from the clipboard's change signal: asking the X11 clipboard can block.
    bool canPaste() const;
    void paste(std::optional<Vec2> at);
    // Placing a picture decodes it and encodes it again as PNG on the thread
    // pool; the picture lands later on the main thread, placings in the order
    // they began, sized from the job as it is then. False when the data is
    // refused at once (too large, with the alert); a picture that cannot be
    // decoded alerts when its turn comes. `placed` runs once it is in the document.
    bool pasteImage(std::vector<std::uint8_t> data, const std::string& name, std::optional<Vec2> at);
    bool placeImage(std::vector<std::uint8_t> data, const std::string& name, std::optional<Vec2> at,
                    const std::string& label, std::function<void()> placed = {});
    // Reads and places a picture file, the read on the pool too, under the label
    // "Place image " and the file name; the toolpaths tab follows.
    void placeImageFile(const std::string& path, std::optional<Vec2> at);
    void placeImageFile(const std::string& path, std::optional<Vec2> at, std::function<void()> placed);
    // The name of the first picture still being read for placing.
    std::optional<std::string> placingPicture() const;
    // A picture still being read belonged to the job that was replaced: it never lands in the new one.
    void dropPlacings();
    // Asks for a picture file and places it on the material's centre.
    void placeImage();
    // A whole file of at most maxPastedBytes; none, with the reason, otherwise.
    static std::optional<std::vector<std::uint8_t>> readCappedFile(const std::string& path, std::string& error);
    // A whole file of at most `limit` bytes; none otherwise, with the reason
    // in `error`, or the size of a larger file in `oversize`.
    static std::optional<std::vector<std::uint8_t>> readFileUpTo(const std::string& path, std::int64_t limit,
                                                                 std::string& error, std::int64_t& oversize);

    // Vector commands and placed models (the inspector's operations) ----------------
    static constexpr double defaultModelCleanWidth = 3.0; // mm
    static inline const std::string modelCleanWidthKey = "modelCleanWidth";
    static inline const std::string commandValuesKeyPrefix = "command.";

    const std::optional<CommandSettingsRequest>& commandSettings() const { return commandSettings_; }
    void setCommandSettings(std::optional<CommandSettingsRequest> request);
    // At once without parameters, else through the settings sheet.
    void run(const std::shared_ptr<VectorCommand>& command);
    // Remembers the values, runs the command on the selection and applies its
    // result as one step titled with the command's title.
    void run(const std::shared_ptr<VectorCommand>& command, const ParameterValues& parameters);
    // The command's remembered values sanitised against its parameters; empty when none decode.
    static ParameterValues savedValues(const VectorCommand& command, const SettingsStore& settings);
    ParameterValues savedValues(const VectorCommand& command) const;
    static void applyCommandResult(Project& project, const VectorCommandResult& result);

    // Each does nothing when no model has the id.
    void setModelDepth(const Uuid& modelID, double depth);
    void cleanModelEdges(const Uuid& modelID, double width);
    void setModelProportionsLocked(const Uuid& modelID, bool locked);
    // The stored clean-up width when above 0, else the default; mm.
    static double modelCleanWidth(const SettingsStore& settings);

  private:
    AppModel& model_;
    ModelChanges& changes_;
    IDSet selection_;
    // The selected paths' bounds by chunk of paths, for the selection they
    // were worked out for: the canvas asks on every redraw of a drag.
    mutable ChunkMemo<VectorPath, Rect2> selectionBoundsMemo_;
    mutable IDSet selectionBoundsOf_;
    std::optional<Uuid> pendingDetailTip_;
    std::string activeToolID_;
    bool snapToGrid_ = false;
    bool liveEditOpen_ = false;
    std::optional<PendingArrayDelete> pendingArrayDelete_;
    int pasteCount_ = 0;
    mutable bool clipboardWatched_ = false;
    mutable bool canPasteCached_ = false;
    std::optional<CommandSettingsRequest> commandSettings_;
    struct Placing;
    // Reads the picture's bytes on the pool; none, with the reason, when it cannot.
    using PictureRead = std::function<std::optional<std::vector<std::uint8_t>>(std::string& error)>;
    void startPlacing(PictureRead read, const std::string& name, std::optional<Vec2> at, const std::string& label,
                      std::function<void()> placed);
    void landPlacings();
    // The design tab and the Select tool, after a paste.
    void showPastedPicture();
    std::deque<std::shared_ptr<Placing>> placings_; // oldest first
};

} // namespace quarn
