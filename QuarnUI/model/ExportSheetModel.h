#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>

#include "QuarnCore/Export/GcodeFiles.h"
#include "QuarnCore/Layers/ToolpathReadiness.h"
#include "QuarnCore/Post/PostProcessor.h"
#include "QuarnUI/model/Fields.h"
#include "QuarnUI/model/ModelChanges.h"

namespace quarn {

class Document;
class Exports;
class Generation;
class SettingsStore;
class Toolpaths;

// What the Save G-code sheet shows and does, without widgets: its own view
// state (another format, a save waiting for its toolpaths, the plans and the
// measurements made in the background) and everything else it derives from
// the application model afresh on every read.
class ExportSheetModel : public QObject {
    Q_OBJECT
public:
    static constexpr const char* laserPostPrefix = "laser-post:";
    static constexpr const char* waitingTitle = "Saving when ready\u2026";
    static constexpr const char* saveTitleText = "Save\u2026";
    static constexpr const char* savingTitle = "Writing the G-code files\u2026";
    static constexpr const char* stoppingTitle = "Stopping\u2026";

    // What the sheet reads and changes of the application model.
    struct Facets {
        SettingsStore& settings;
        const Toolpaths& toolpaths;
        const Generation& generation;
        Exports& exports;
        const Document& document;
        Fields& fields;
        ModelChanges& changes;
    };

    explicit ExportSheetModel(Facets model, QObject* parent = nullptr);
    ~ExportSheetModel() override;
    const Facets& model() const { return model_; }

    // The user's settings the files are written with.
    bool spindleOn() const;
    void setSpindleOn(bool on);
    double spindleDelay() const;
    void setSpindleDelay(double seconds);
    bool arcs() const;
    void setArcs(bool on);
    bool oneFile(const PostProcessor& post) const;
    void setOneFile(const PostProcessor& post, bool on);

    // Another format for this save only: a post id or "laser-post:" + a laser profile id.
    const std::optional<std::string>& otherFormatID() const { return otherFormatID_; }
    // Also ends a save that waits.
    void setOtherFormatID(std::optional<std::string> id);

    std::optional<PostProcessor> otherFormat() const;
    std::vector<PostProcessor> posts() const;
    std::optional<MachineKind> saveKind() const;
    std::optional<PostProcessor> routerPost() const;
    std::optional<PostProcessor> laserPost() const;
    bool laserOnly() const;
    ToolpathReadiness readiness() const;
    std::vector<std::string> missingMessages() const;
    // With another format: the output toolpaths of the other machine kind, by name.
    std::vector<std::string> skippedNames() const;
    std::int64_t tileCount() const;
    // What the sheet shows of the save's plans: made on the measuring thread
    // by measure(), once for each change of what they are made from, and kept
    // without the files' moves. The last plans made show until the next land;
    // none before the first, and while a toolpath of the save computes, waits
    // or failed.
    const std::vector<GcodeFiles::SavePlan>& plans() const;

    struct FileRow {
        std::string title;
        std::string detail;
        std::optional<std::string> tileNote;
        bool operator==(const FileRow&) const = default;
    };
    std::vector<FileRow> rows(const std::vector<GcodeFiles::SavePlan>& plans) const;
    // The list scrolls within this height from this many rows on.
    static constexpr int scrollRows = 5;
    static constexpr int scrollHeight = 220;

    // The machines box.
    std::string routerLine() const;
    std::string laserLine() const;
    std::optional<std::string> laserPostLine() const;
    std::optional<std::string> legacyFormatNote() const;
    std::vector<std::string> machineNotes() const;

    // The bits block: the number of distinct router bits (0 when under two) and its sentence.
    std::int64_t routerBitCount() const;
    std::optional<std::string> bitsText() const;
    // With several bits in one file on a post made from LinuxCNC's: the tool
    // numbers LinuxCNC needs in its tool table (1 to the bit count), or nothing.
    std::optional<std::int64_t> linuxcncToolTableCount() const;
    // With several bits: the note on zeroing the next bit on the floor the first one cleared.
    std::optional<std::string> clearedFloorNote(const std::vector<GcodeFiles::SavePlan>& plans) const;

    // The park fields: the value shown (stored or automatic) in the job's units.
    enum class ParkField { x, y, z };
    double parkAutomatic(ParkField field) const;
    double parkShown(ParkField field) const;
    bool parkIsAuto(ParkField field) const;
    void setParkAuto(ParkField field, bool on);
    // A typed number in the job's units; the height is kept at its minimum.
    void setParkTyped(ParkField field, double typed);
    std::string parkExplanation() const;

    // The action area.
    MachineKind askKind() const;
    bool waiting() const;
    std::string saveTitle() const;
    bool saveEnabled() const;
    // Whether a save's files are being written; no other save starts meanwhile.
    bool saving() const;
    // What the sheet says while they are, with the count written once it is known.
    std::string savingText() const;
    // Whether every toolpath of the save is calculated but the files the sheet
    // lists are still being made.
    bool makingPlans() const;
    // Whether the files the sheet lists are made for what the job is now.
    bool plansCurrent() const;
    // The readiness the notices show: while the files are made and none is
    // listed yet, the calculated toolpaths count as still being calculated.
    ToolpathReadiness shownReadiness() const;
    // Asks for fields first when the output needs them; else saves now or waits.
    void pressSave();
    // The continuation once the fields are in.
    void continueSave();
    void save();
    bool saveWhenReady() const { return saveWhenReady_; }
    // Clears a pending run of the save's machine kind; the sheet calls it as it goes.
    void disappeared();
    // Set when the save must ask for fields first; the sheet presents it.
    const std::optional<Fields::FieldAskRequest>& fieldAsk() const { return fieldAsk_; }
    void clearFieldAsk() { fieldAsk_.reset(); }

    // Line counts and the largest router file, measured off the main thread.
    struct LineCounts {
        std::int64_t arcs = 0;
        std::int64_t lines = 0;
        bool operator==(const LineCounts&) const = default;
    };
    const std::optional<LineCounts>& lineCounts() const { return lineCounts_; }
    const std::optional<std::int64_t>& largestFileBytes() const { return largestFileBytes_; }
    std::string lineCountKey() const;
    std::string oneFileKey() const;
    // Starts the plans and the measurements whose keys changed since the last
    // call. Only a snapshot of the job is taken here; the plans are made,
    // counted and rendered on other threads, and the results land on a later
    // turn.
    void measure();
    // Whether started plans or a started measurement have not landed yet; the
    // fields keep their last values meanwhile.
    bool measuring() const;
    // Runs on the measuring thread before a measurement starts its work; tests
    // hold a measurement there.
    std::function<void()> beforeMeasuring;
    // The same for the plans.
    std::function<void()> beforePlanning;
    std::optional<std::string> lineCountSentence() const;
    // Results of measurements whose key is no longer current are dropped.
    void setLineCounts(const std::string& key, std::optional<LineCounts> counts);
    void setLargestFileBytes(const std::string& key, std::optional<std::int64_t> bytes);

Q_SIGNALS:
    void changed();

private:
    void modelChanged(ModelChanges::Change change);
    void plan();

    // What the plans were last made from.
    struct PlanKey;
    std::unique_ptr<PlanKey> plannedFor_;
    std::shared_ptr<const std::vector<GcodeFiles::SavePlan>> plans_;

    Facets model_;
    std::optional<std::string> otherFormatID_;
    bool saveWhenReady_ = false;
    std::optional<Fields::FieldAskRequest> fieldAsk_;
    std::optional<LineCounts> lineCounts_;
    std::optional<std::int64_t> largestFileBytes_;
    std::string countedKey_, measuredKey_;
    // The latest measurements started, shared with their tasks so that a
    // superseded one stops early; and the latest that landed.
    struct Runs {
        std::atomic<std::uint64_t> count{0}, size{0}, plan{0};
    };
    std::shared_ptr<Runs> runs_ = std::make_shared<Runs>();
    std::uint64_t countDone_ = 0, sizeDone_ = 0, planDone_ = 0;
};

} // namespace quarn
