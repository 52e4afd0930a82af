#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QImage>
#include <QObject>

#include "QuarnCore/Geometry/Rect2.h"
#include "QuarnCore/Models/HeightMap.h"
#include "QuarnCore/Project/PlacedModel.h"
#include "QuarnCore/Relief/ReliefTrace.h"

namespace quarn {

class Document;
class Editing;
class Imports;
class Messages;
class Toolpaths;

// The Trace Model Detail sheet's state: which model, the two modes' settings,
// the quick count on a copy of at most 400 cells a side (off the main
// thread, only the newest applied) and the full trace through the model.
class TraceDetailSheetModel : public QObject {
    Q_OBJECT
public:
    enum class Mode { detail, height };
    using Executor = std::function<void(std::function<void()>)>;
    struct Count {
        std::int64_t lines = 0;
        std::int64_t shapes = 0;
        bool operator==(const Count&) const = default;
    };
    static constexpr std::int64_t countSide = 400;
    static constexpr ReliefTrace::Range sensitivityRange = ReliefTrace::Options::sensitivityRange;

    static std::string modeLabel(Mode m) { return m == Mode::detail ? "Find detail" : "At a height"; }

    struct Facets {
        Toolpaths& toolpaths;
        Imports& imports;
        const Document& document;
        const Editing& editing;
        Messages& messages;
    };

    // `executor` runs the counts; by default a worker thread.
    explicit TraceDetailSheetModel(Facets facets, Executor executor = {}, QObject* parent = nullptr);
    ~TraceDetailSheetModel() override;

    // Runs once, when the sheet is shown: takes the height flag, reads the model.
    void open();
    // When the sheet goes: a count in flight is never applied.
    void close();

    std::optional<PlacedModel> placed() const;
    std::optional<Rect2> frameRect() const;

    Mode mode() const { return mode_; }
    void setMode(Mode m);
    const ReliefTrace::Options& options() const { return options_; }
    void setOptions(const ReliefTrace::Options& o);
    double level() const { return level_; }
    void setLevel(double mm);
    // The slider's value: the level clamped into the range.
    double sliderLevel() const { return std::clamp(level_, range_.lo, range_.hi); }
    bool raised() const { return raised_; }
    void setRaised(bool v);
    const ReliefTrace::Range& range() const { return range_; }
    ReliefTrace::LevelOptions levelOptions() const { return {level_, raised_, options_.minLength}; }

    const std::optional<HeightMap>& map() const { return map_; }
    const std::optional<Count>& count() const { return count_; }
    const std::optional<std::vector<std::vector<Vec2>>>& loops() const { return loops_; }
    const std::optional<QImage>& picture() const { return picture_; }
    bool counting() const { return counting_; }
    std::int64_t countsStarted() const { return countsStarted_; }
    // The cells of the copy the last count ran on.
    std::int64_t lastCountSide() const { return lastCountSide_; }

    bool nothingFound() const;
    bool canTrace() const { return placed().has_value() && !nothingFound(); }
    std::string subtitle() const;
    std::string sensitivityText() const;
    std::string heightCaption() const;
    std::string countHeadline() const { return countHeadline(map_.has_value(), count_, counting_); }
    std::string countMessage() const { return countMessage(map_.has_value(), count_); }
    std::string levelHeadline() const { return levelHeadline(map_.has_value(), loops_, counting_); }
    std::string levelMessage() const { return levelMessage(map_.has_value(), loops_, raised_); }
    using Loops = std::vector<std::vector<Vec2>>;
    static std::string countHeadline(bool hasMap, const std::optional<Count>& count, bool counting);
    static std::string countMessage(bool hasMap, const std::optional<Count>& count);
    static std::string levelHeadline(bool hasMap, const std::optional<Loops>& loops, bool counting);
    static std::string levelMessage(bool hasMap, const std::optional<Loops>& loops, bool raised);

    // Traces at full resolution through the model; alerts when nothing came.
    void run();
    void traceAsImage();

Q_SIGNALS:
    void changed();
    void dismissRequested();

private:
    void load();
    void recount();

    Facets facets_;
    Executor executor_;
    bool opened_ = false;
    Mode mode_ = Mode::detail;
    ReliefTrace::Options options_;
    std::optional<HeightMap> map_;
    std::shared_ptr<const HeightMap> shared_;
    std::optional<Count> count_;
    bool counting_ = false;
    double level_ = 0;
    bool raised_ = true;
    ReliefTrace::Range range_{0, 1};
    std::optional<std::vector<std::vector<Vec2>>> loops_;
    std::optional<QImage> picture_;
    std::uint64_t serial_ = 0;
    std::int64_t countsStarted_ = 0;
    std::int64_t lastCountSide_ = 0;
    std::shared_ptr<std::atomic<bool>> inFlight_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace quarn
