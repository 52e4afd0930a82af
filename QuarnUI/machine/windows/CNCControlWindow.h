/*
 * Declares the control window for routers on top of MachineWindowBase. The window holds references
 * into the application model, plans the open design's runs from them and keeps that plan between
 * refreshes. The build methods make the widgets once, and the refresh methods then bring them up
 * to date from the controller's state and the kept plan. Rows of the job list are the exception,
 * as they are made again when what they show changes. The public getters hand out the window's own
 * widgets, and the callers don't own them.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>

#include <QMessageBox>

#include "QuarnCore/Export/MachineRuns.h"
#include "QuarnCore/Layers/ToolpathReadiness.h"
#include "QuarnUI/machine/windows/MachineWindowRules.h"
#include "QuarnUI/machine/windows/MachineWindows.h"

class QAbstractButton;
class QFrame;
class QHBoxLayout;
class QLineEdit;
class QMessageBox;

namespace quarn {

// These are used here through pointers and references, so a declaration is enough. A source file
// that calls into one of them has to include its header itself.
class AdviceCard;
class Exports;
class Generation;
class JogFeedRow;
class JogStepPicker;
class HoldJogHint;
class Machines;
class SettingsStore;
class Toolpaths;
class ViewRequests;

// The DAD Odediri window: pick a router, connect, jog, zero and probe it,
// switch the spindle and run the open design's files one by one.
class CNCControlWindow : public MachineWindowBase {
    Q_OBJECT
public:
    static constexpr int defaultWidth = 920;
    static constexpr int defaultHeight = 820;

    // What the window reads and changes of the application model.
    struct Facets {
        // The members are references, so whoever fills this in must keep the objects alive for as
        // long as the window. It also means a Facets can't be assigned to or built empty.
        SettingsStore& settings;
        TaskQueue& clock;
        Toolpaths& toolpaths;
        const Generation& generation;
        Exports& exports;
        Imports& imports;
        const Document& document;
        Fields& fields;
        ViewRequests& view;
        Machines& machines;
        ModelChanges& changes;
        // Launch automation: the runs to tick off when the window first appears.
        std::int64_t& cncRunsDoneHook;
    };

    // Taking the facets by value copies the references, not the objects behind them.
    explicit CNCControlWindow(Facets model, QWidget* parent = nullptr);
    ~CNCControlWindow() override;

    // The selected router, or the generic one when the library has none.
    RouterMachine router() const;
    // The router's runs, planned again only when the project or the router changed.
    const std::vector<MachineRuns::Run>& runs();
    int replans() const { return replans_; }
    bool canMove() const;

    // Job list.
    void requestRun(std::size_t index);
    void askFieldsThenStart(std::size_t index);
    void startOrConfirm(std::size_t index);
    // Renders the file's program off the main thread, then runs it.
    void start(std::size_t index);
    // Whether a started file's program is still being rendered.
    bool preparing() const { return preparing_; }
    void openResume();
    QWidget* jobRows() const { return rows_; }
    // Gives null for an index past the last row. The button is deleted when the rows are rebuilt,
    // so ask again after a refresh and don't keep the pointer.
    QPushButton* runButton(std::size_t index) const;
    QLabel* guidanceLine() const { return guidance_; }
    QLabel* estimateLine() const { return estimate_; }
    QPushButton* firstJobButton() const { return jobFirst_; }
    QPushButton* stopButton() const { return stop_; }
    QPushButton* runSheetButton() const { return runSheet_; }
    QPushButton* resumeButton() const { return resumeFrom_; }
    QPushButton* runFileButton() const { return runFile_; }
    // Null when no such question is open, because the QPointer behind it clears itself once the
    // box is destroyed. The same goes for the other two alerts.
    QMessageBox* switchOnAlert() const { return confirmStart_.data(); }
    // Asks before a run of another file takes the place of a standing resume offer.
    QMessageBox* replaceResumeAlert() const { return confirmReplace_.data(); }
    QMessageBox* probeAlert() const { return confirmProbe_.data(); }

    // Position.
    QPushButton* zeroButton(MachineWindow::ZeroAxis axis) const;
    QPushButton* probeButton() const { return probe_; }
    QPushButton* homeButton() const { return home_; }
    QPushButton* unlockButton() const { return unlock_; }
    QLabel* zeroNote() const { return zeroNote_; }
    JogPad* jogPad() const { return pad_; }
    QWidget* positionCard() const { return positionCard_; }
    QWidget* spindleColumn() const { return rightColumn_; }

    // Spindle and overrides.
    QPushButton* spindleOnButton() const { return spindleOn_; }
    QPushButton* spindleOffButton() const { return spindleOff_; }
    QLineEdit* rpmField() const { return rpm_; }
    QLabel* spindleLine() const { return spindleLine_; }
    QLabel* overrideLine() const { return overrideLine_; }
    // True picks the spindle's row and false the feed's, as in overrideValue().
    QWidget* overrideRow(bool spindle) const { return spindle ? spindleRow_ : feedRow_; }
    QPushButton* overrideButton(bool spindle, int which) const;
    QLabel* overrideValue(bool spindle) const { return spindle ? spindleValue_ : feedValue_; }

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
    ResumeMachine resumeMachine(std::optional<double> safeZ, std::optional<double> plungeRate) const override;
    void resumeStart(const ResumePlan& plan, const StreamProgram& program,
                     const ResumeSheetModel::Source& source) override;

private:
    // A const method can still change the model through these references, since const doesn't
    // reach through a reference.
    Facets model_;
    QWidget* buildPosition();
    QWidget* buildSpindle();
    QWidget* buildJob();
    void refreshPosition();
    void refreshSpindle();
    // With outside true, the depth warning and the run note are worked out again. With false, the
    // texts from the last reading are reused, except on the first refresh, which reads them in
    // either case.
    void refreshJob(bool outside);
    // The list must hold a tick for each run, because it is indexed with the run's own position.
    void rebuildRows(const std::vector<MachineRuns::Run>& runs, const MachineWindow::JobList& list);
    // Takes the action to carry out as a function. The start-over button passes one here when the
    // router's spindle is manual, and calls it directly otherwise.
    void confirmStart(std::function<void()> run);
    void zero(MachineWindow::ZeroAxis axis);
    std::optional<double> floor();
    const std::set<std::string>& done() const;
    double setting(const char* key, double fallback) const;
    void store(const char* key, double value);
    void addMachine(RouterMachine machine);
    void save(const RouterMachine& machine);

    std::optional<std::vector<MachineRuns::Run>> runs_;
    // refreshJob() reads this without a test right after calling runs(), so runs() must leave it
    // filled.
    std::optional<ToolpathReadiness> readiness_;
    std::string runsKey_;
    std::optional<MotionLimits> runsLimits_;
    int replans_ = 0;
    std::uint64_t projectStamp_ = 0;
    bool preparing_ = false;

    QBoxLayout* block_ = nullptr;
    QWidget* blockHost_ = nullptr;
    QWidget* positionCard_ = nullptr;
    QWidget* rightColumn_ = nullptr;

    JogPad* pad_ = nullptr;
    JogStepPicker* xyStep_ = nullptr;
    JogStepPicker* zStep_ = nullptr;
    JogFeedRow* feed_ = nullptr;
    HoldJogHint* hint_ = nullptr;
    QWidget* zeroRow_ = nullptr;
    QHBoxLayout* zeroFill_ = nullptr;
    std::vector<QPushButton*> zeroButtons_;
    QPushButton* probe_ = nullptr;
    QLabel* zeroNote_ = nullptr;
    QPushButton* home_ = nullptr;
    QPushButton* unlock_ = nullptr;
    QVBoxLayout* notes_ = nullptr;
    std::string shownNotes_;

    QWidget* spindleControls_ = nullptr;
    QLabel* spindleLine_ = nullptr;
    QPushButton* spindleOn_ = nullptr;
    QPushButton* spindleOff_ = nullptr;
    QLineEdit* rpm_ = nullptr;
    QLabel* overrideLine_ = nullptr;
    QWidget* feedRow_ = nullptr;
    QWidget* spindleRow_ = nullptr;
    QLabel* feedValue_ = nullptr;
    QLabel* spindleValue_ = nullptr;
    std::vector<QPushButton*> overrideButtons_;

    AdviceCard* tooDeep_ = nullptr;
    // False until the first refreshJob(), which forces one reading of the two texts below.
    bool notesRead_ = false;
    // Texts kept between refreshes. An empty optional means there is nothing to say, and the
    // matching widget is hidden.
    std::optional<std::string> deep_, runNoteText_;
    // The message last put on the depth card, compared so that the card is touched when the words
    // differ.
    QString shownTooDeep_;
    QWidget* emptyState_ = nullptr;
    QPushButton* emptyRun_ = nullptr;
    QWidget* rows_ = nullptr;
    // Button i starts run i. The buttons belong to the rows, so the list is cleared whenever the
    // rows are deleted.
    std::vector<QPushButton*> runButtons_;
    // A text made from everything the rows show. It starts empty, which is also the text of a list
    // without runs, so an empty list builds nothing.
    std::string shownRows_;
    QLabel* runNote_ = nullptr;
    QLabel* estimate_ = nullptr;
    QLabel* guidance_ = nullptr;
    CardChoiceRow* cardChoice_ = nullptr;
    // One button with several roles: it reads Pause, Resume or Stopping depending on the job's
    // state, and is hidden when there is neither a job nor a hold.
    QPushButton* jobFirst_ = nullptr;
    QPushButton* stop_ = nullptr;
    QPushButton* runSheet_ = nullptr;
    QPushButton* resumeFrom_ = nullptr;
    QPushButton* runFile_ = nullptr;
    QPointer<QMessageBox> confirmStart_;
    QPointer<QMessageBox> confirmReplace_;
    QPointer<QMessageBox> confirmProbe_;
    QPushButton* edit_ = nullptr;
};

} // namespace quarn
