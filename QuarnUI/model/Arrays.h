#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Geometry/Transform2D.h"
#include "QuarnCore/Project/PathArray.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Project/VectorPath.h"

namespace quarn {

class AppModel;
class ArrayLayoutCache;
class Document;
class ModelChanges;
class SettingsStore;
struct TextFieldValues;

// Live arrays on the design: the layouts of varying copies and the renderer
// that lays them out, the draft the Array sheet edits with its preview and
// summary, commit and break apart. Main thread only. It reads the selection
// and the field values of the model it belongs to, so it holds that model.
class Arrays final {
  public:
    struct Services {
        ModelChanges& changes;
        AppModel& model;
        Document& document;
        SettingsStore& settings; // the last array settings
    };

    static constexpr std::size_t arrayLayoutMinimum = 1024;
    static constexpr std::string_view lastArraySettingsKey = "array.lastSettings";

    explicit Arrays(Services services);
    Arrays(const Arrays&) = delete;
    Arrays& operator=(const Arrays&) = delete;
    ~Arrays();

    // The array being set up in the Array sheet.
    struct ArrayDraft {
        Uuid id;
        Uuid arrayID;
        bool isNew = true;
        std::set<Uuid> sourceIDs;
        ArraySettings settings;
        std::optional<std::string> skippedNote;
        bool operator==(const ArrayDraft&) const = default;
    };
    // What the canvas draws while an array is set up.
    struct ArrayPreview {
        // Copies share their source's points; each is drawn moved by its entry in `moves`.
        std::vector<VectorPath> paths;
        std::vector<Transform2D> moves;
        std::set<Uuid> hidden;
        // Path i's move (none past the end of `moves`) and the path where it is drawn.
        const Transform2D& move(std::size_t i) const { return i < moves.size() ? moves[i] : Transform2D::identity; }
        VectorPath placed(std::size_t i) const {
            return move(i) == Transform2D::identity ? paths[i] : paths[i].transformed(move(i));
        }
        bool operator==(const ArrayPreview&) const = default;
    };
    struct ArraySummary {
        std::int64_t layout = 0;
        std::int64_t made = 1;
        std::optional<std::string> split;
        std::optional<std::string> shortRun;
        bool operator==(const ArraySummary&) const = default;
        std::string headline(bool fill) const;
    };

    // Lays out a text block or barcode afresh for array copies. By default the
    // renderer over arrayLayouts(); unset: the project's barcodes only.
    std::function<Project::ArrayRenderer(const Project&)>& arrayRenderer() { return arrayRenderer_; }
    ArrayLayoutCache& arrayLayouts() const { return *arrayLayouts_; }
    // Sets the layout cache's limit and regenerates; true when the arrays changed.
    bool regenerateArraysIn(Project& project, const TextFieldValues& values);
    static Project::ArrayRenderer arrayRenderer(const Project& project, ArrayLayoutCache& layouts);
    bool canArraySelection() const;
    std::optional<PathArray> selectedArray() const;
    void beginArray();
    const std::optional<ArrayDraft>& arrayDraft() const { return arrayDraft_; }
    void setArrayDraft(std::optional<ArrayDraft> draft);
    const std::optional<ArrayPreview>& arrayPreview() const { return arrayPreview_; }
    ArraySettings lastArraySettings() const;
    void setLastArraySettings(const ArraySettings& settings);
    std::optional<Project> arrayPreviewProject(const ArrayDraft& draft, Project::ArrayMoves* deferred = nullptr) const;
    std::optional<ArraySummary> previewArray(const std::optional<ArrayDraft>& draft);
    std::optional<ArraySummary> arraySummary(const ArrayDraft& draft) const;
    static ArraySummary arraySummary(const Project& project, const PathArray& array);
    void commitArray(const ArrayDraft& draft);
    void breakApartSelectedArray();
    std::optional<std::string> arrayShortRunNote(const PathArray& array) const;
    std::vector<std::string> arrayShortRunNotes() const;
    std::map<Uuid, std::int64_t> runCopiesByField() const;

  private:
    Services s_;
    AppModel& model_;
    Document& document_;
    std::unique_ptr<ArrayLayoutCache> arrayLayouts_;
    std::function<Project::ArrayRenderer(const Project&)> arrayRenderer_;
    // The design's copies as the last edit made them, for the next.
    Project::ArrayCopyMemo copyMemo_;
    std::optional<ArrayDraft> arrayDraft_;
    std::optional<ArrayPreview> arrayPreview_;
};

} // namespace quarn
