#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Geometry/Vec2.h"
#include "QuarnCore/Project/BarcodeBlock.h"
#include "QuarnCore/Project/TextBlock.h"
#include "QuarnCore/Geometry/PathCurve.h"
#include "QuarnCore/Project/VectorPath.h"

namespace quarn {

class AppModel;
class Document;
class ModelChanges;
class Project;
class ViewRequests;
enum class TextAlignment;

// Text blocks and barcodes on the design: the Text sheet's request, adding
// and editing text, laying letters out straight or along a curve, and adding
// barcodes. Main thread only. An edit selects what it made and asks the
// toolpaths it touched again, so it holds the model it belongs to.
class Texts final {
  public:
    struct Services {
        ModelChanges& changes;
        AppModel& model;
        Document& document;
        ViewRequests& view;
        // Queues these toolpaths at once unless they have a result or are computing.
        std::function<void(const std::vector<Uuid>& ids)> requeueAtOnce;
    };

    explicit Texts(Services services);
    Texts(const Texts&) = delete;
    Texts& operator=(const Texts&) = delete;
    ~Texts();

    // The request that shows the Text sheet: new text at origin (along curveID), or an edit.
    struct TextPlacement {
        Vec2 origin;
        std::optional<Uuid> curveID;
        std::optional<TextBlock> editing;
        bool operator==(const TextPlacement&) const = default;
    };

    const std::optional<TextPlacement>& textPlacement() const { return textPlacement_; }
    void setTextPlacement(std::optional<TextPlacement> placement);
    void addText(const TextBlock& block, std::vector<VectorPath> paths, const std::optional<Uuid>& removing,
                 const std::string& label);
    void setTextAlignment(TextAlignment alignment, const std::vector<Uuid>& blockIDs);
    std::optional<TextBlock> editableTextBlock(const std::optional<Uuid>& pathID) const;
    void beginEditText(const TextBlock& block);
    bool beginEditTextAtPath(const Uuid& pathID);
    bool textEditRedrawsShapes(const Uuid& blockID) const;
    double textDrawnScale(const Uuid& blockID) const;
    void updateText(const TextBlock& edited);
    // Outlines of a block, straight or along its curve; none when the curve has no length.
    static std::optional<std::vector<PathCurve>> layout(const TextBlock& block, const VectorPath* curve);
    static std::optional<std::vector<PathCurve>> layoutIn(const TextBlock& block, const Project& project);
    // The block laid along `curve` whatever curve it names itself; overflow
    // when the text is longer than an open curve. None when the curve has no length.
    struct CurveLayout {
        std::vector<PathCurve> loops;
        bool overflow = false;
    };
    static std::optional<CurveLayout> layoutAlong(const TextBlock& block, const VectorPath& curve);
    // Words another part of the app hands to the next new text.
    const std::optional<std::string>& textSeed() const { return textSeed_; }
    void setTextSeed(std::optional<std::string> text) { textSeed_ = std::move(text); }
    // Stores the edited block and re-lays its letters where the old ones stand;
    // none, with the project unchanged, when nothing could be laid.
    static std::optional<bool> relayoutText(Project& project, const TextBlock& edited);

    // None when added, else the message to show.
    std::optional<std::string> addBarcode(const BarcodeSettings& settings);
    // Throws the encoder's error.
    static std::vector<VectorPath> barcodePaths(const BarcodeSettings& settings, const std::string& content,
                                                Vec2 center, const Uuid& group);

  private:
    Services s_;
    AppModel& model_;
    Document& document_;
    std::optional<TextPlacement> textPlacement_;
    std::optional<std::string> textSeed_;
};

} // namespace quarn
