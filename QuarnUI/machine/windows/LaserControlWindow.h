/*
 * Ties a set of application-model references to the widgets and cached job data of one laser
 * window. The base class reaches it through the protected overrides, which cover the machine list,
 * selection, connection, macros and refreshes. The public side offers the job entry points and
 * hands out the widgets. Position and job controls are built and refreshed by separate private
 * functions, and both draw on the same model references. The job summary and the flag for a render
 * in progress are kept between calls, so code that changes either affects later ones.
 */
#pragma once

#include <optional>

#include "QuarnCore/Export/MachineRuns.h"
#include "QuarnCore/Layers/ToolpathReadiness.h"
#include "QuarnUI/machine/windows/MachineWindowRules.h"
#include "QuarnUI/machine/windows/MachineWindows.h"

class QComboBox;
class QToolButton;

namespace quarn {

// Forward declarations are enough here because these types appear only as pointers or references;
// code that calls their members or deletes them needs the full definitions.
class AdviceCard;
class Exports;
class JogFeedRow;
class JogStepPicker;
class LaserSettingsSyncSlot;
class Machines;
class SettingsStore;
class Stores;
class Toolpaths;
class ViewRequests;

// The Zided Evureru window: pick a laser, connect, jog, set the origin, and
// frame and burn the open design's laser job.
class LaserControlWindow : public MachineWindowBase {
    Q_OBJECT
public:
    static constexpr int defaultWidth = 860;
    static constexpr int defaultHeight = 760;

    // What the window reads and changes of the application model.
    struct Facets {
        // Each member is a reference, so Facets owns nothing, must be given every object when it
        // is created, and cannot be reassigned. The objects have to outlive the window.
        SettingsStore& settings;
        TaskQueue& clock;
        Stores& stores;
        Toolpaths& toolpaths;
        Exports& exports;
        Imports& imports;
        // The only const reference in the set: the window can read the document through it but not
        // edit it.
        const Document& document;
        Fields& fields;
        ViewRequests& view;
        Machines& machines;
        ModelChanges& changes;
    };

    // Taking Facets by value copies just the references, so a temporary Facets is fine as long as
    // the objects it refers to live on. A non-null parent deletes the window under Qt's ownership
    // rules.
    explicit LaserControlWindow(Facets model, QWidget* parent = nullptr);
    ~LaserControlWindow() override;

    // Returned by value, so altering the result does not alter what the window holds.
    LaserMachine laser() const;
    LaserPlacement placement() const;
    // The job's summary for the laser and placement, made again only when they change.
    const std::optional<MachineRuns::LaserProgram>& summaryProgram();
    int replans() const { return replans_; }

    // Renders the job's program off the main thread, then runs it.
    void startJob();
    // Whether a started job's program is still being rendered.
    bool preparing() const { return preparing_; }
    void openResume();

    // The accessors from here on lend out pointers that start as null; callers must not delete the
    // widgets.
    QWidget* positionCard() const { return positionCard_; }
    JogPad* jogPad() const { return pad_; }
    QPushButton* setOriginButton() const { return setOrigin_; }
    QPushButton* homeButton() const { return home_; }
    QPushButton* unlockButton() const { return unlock_; }
    QLabel* originNote() const { return originNote_; }
    AdviceCard* laserModeNotice() const { return laserMode_; }
    QPushButton* turnOnButton() const { return turnOn_; }
    LaserSettingsSyncSlot* settingsSync() const { return sync_; }
    QLabel* jobHeader() const { return header_; }
    QLabel* burnLine() const { return burns_; }
    QLabel* jobNote() const { return jobNote_; }
    QLabel* estimateLine() const { return estimate_; }
    QComboBox* startFromPicker() const { return startFrom_; }
    QWidget* anchorGrid() const { return anchors_; }
    // The index is not checked: it must run from 0 to one less than the number of cells. An index
    // of -1 would turn into the largest size_t, and while cells_ is empty even 0 is out of range.
    QToolButton* anchorCell(int index) const { return cells_[std::size_t(index)]; }
    QPushButton* frameButton() const { return frame_; }
    QPushButton* startButton() const { return start_; }
    QPushButton* stopButton() const { return stop_; }
    QPushButton* resumeButton() const { return resumeFrom_; }
    QPushButton* runFileButton() const { return runFile_; }

protected:
    std::vector<std::pair<Uuid, std::string>> machineList() const override;
    Uuid selectionID() const override;
    void select(const Uuid& id) override;
    QString summary() const override;
    QList<QWidget*> headerActions() override;
    std::optional<std::string> savedPort() const override;
    void connectMachine() override;
    MachineConnection savedConnection() const override;
    void storeConnection(const MachineConnection& connection) override;
    std::vector<Macro> macros() const override;
    ControllerFamily family() const override;
    void saveMacros(const std::vector<Macro>& macros) override;
    bool hasEditor() const override;
    void openEditor() override;
    bool machineRunsFromCard() const override;
    void useSelected() override;
    std::string selectedKey() const override;
    void addSections(QVBoxLayout* column) override;
    QString safetyNote() const override;
    void refreshWindow(std::uint32_t topics) override;
    void wideChanged() override;
    void appeared() override;
    JogKeys::Settings jogSettings() const override;
    // An empty optional means no value was given, which differs from a given 0.0.
    ResumeMachine resumeMachine(std::optional<double> safeZ, std::optional<double> plungeRate) const override;
    void resumeStart(const ResumePlan& plan, const StreamProgram& program,
                     const ResumeSheetModel::Source& source) override;

private:
    Facets model_;
    QWidget* buildPosition();
    QWidget* buildJob();
    void refreshPosition();
    void refreshJob();
    void save(const LaserMachine& machine);
    void addLaser(LaserMachine machine);
    double setting(const char* key, double fallback) const;
    std::string text(const char* key, const char* fallback) const;
    void runWith(const LaserPlacement& placement);
    // The arguments are borrowed for the call, so work that runs after it returns needs its own
    // copies.
    void startProgram(const StreamProgram& program, const LaserMachine& m, const RunChecks& checks);

    std::optional<MachineRuns::LaserProgram> summary_;
    std::optional<ToolpathReadiness> readiness_;
    // Kept apart from summary_, so an empty summary can be told from one that has not been made.
    bool summaryValid_ = false;
    std::string summaryKey_;
    std::optional<MotionLimits> summaryLimits_;
    int replans_ = 0;
    bool preparing_ = false;

    LaserSettingsSyncSlot* sync_ = nullptr;
    AdviceCard* laserMode_ = nullptr;
    QPushButton* turnOn_ = nullptr;
    // Has three states: empty, false and true. It starts empty, and an empty optional compares
    // unequal to both false and true, so a first comparison with either value counts as a change.
    std::optional<bool> shownFluid_;
    QVBoxLayout* modeSlot_ = nullptr;
    // Held as the general box layout, which can run as a row or a column and switch direction
    // later.
    QBoxLayout* block_ = nullptr;
    QWidget* positionCard_ = nullptr;
    QWidget* jobCard_ = nullptr;

    JogPad* pad_ = nullptr;
    JogStepPicker* step_ = nullptr;
    JogFeedRow* feed_ = nullptr;
    QPushButton* setOrigin_ = nullptr;
    QPushButton* home_ = nullptr;
    QPushButton* unlock_ = nullptr;
    QBoxLayout* buttons_ = nullptr;
    QWidget* homeRow_ = nullptr;
    QLabel* originNote_ = nullptr;
    QLabel* homeNote_ = nullptr;

    QWidget* emptyState_ = nullptr;
    QWidget* summaryBox_ = nullptr;
    QLabel* header_ = nullptr;
    QLabel* burns_ = nullptr;
    QLabel* estimate_ = nullptr;
    QLabel* runNote_ = nullptr;
    QComboBox* startFrom_ = nullptr;
    QLabel* placementNote_ = nullptr;
    QWidget* anchors_ = nullptr;
    // The position in this vector is the index that anchorCell() takes, so reordering the cells
    // changes which button callers get.
    std::vector<QToolButton*> cells_;
    QLabel* jobNote_ = nullptr;
    QPushButton* frame_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* stop_ = nullptr;
    QPushButton* resumeFrom_ = nullptr;
    QPushButton* runFile_ = nullptr;
};

} // namespace quarn
