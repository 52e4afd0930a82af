#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QPointer>
#include <QWidget>

#include "QuarnCore/Machine/Controller.h"
#include "QuarnCore/Machine/RouterMachine.h"
#include "QuarnCore/Machine/LaserMachine.h"
#include "QuarnCore/MachineControl/LaserController.h"
#include "QuarnCore/MachineControl/WifiHelpModel.h"
#include "QuarnUI/machine/resume/ResumeSheetModel.h"
#include "QuarnUI/machine/widgets/HoldJog.h"
#include "QuarnUI/machine/windows/MachineWindowRules.h"
#include "QuarnUI/model/ImportFlows.h"

class QBoxLayout;
class QCheckBox;
class QLabel;
class QMessageBox;
class QPushButton;
class QScrollArea;
class QSpacerItem;
class QVBoxLayout;

namespace quarn {

class CardChoiceRow;
class CloudPickPresenter;
class ControllerCards;
class Document;
class Fields;
class Imports;
class JobProgressBlock;

class JogPad;
class LaserController;
class MachineConnectionRow;
class MachineConsole;
class MachineControllerObject;
class MachineHeader;
class ModelChanges;
class ResumeFromSheet;
class SymbolLine;
class TaskQueue;
class GrowWindowToFit;

// How a machine window opens the machine editor; the editor's owner installs
// it. Unset: no editor, so "Edit…" and "Pick the Controller…" are not offered.
struct MachineEditors {
    template <class P> struct Editor {
        // `save` stores the edited copy, `remove` drops the machine the sheet opened on.
        using Open = std::function<void(QWidget* window, const P& machine, std::function<void(const P&)> save,
                                        std::function<void(const Uuid&)> remove)>;
    };
    static Editor<RouterMachine>::Open& router();
    static Editor<LaserMachine>::Open& laser();
    // The laser's material settings sheet; unset: "Material Settings…" is not offered.
    static std::function<void(QWidget* window)>& laserMaterials();
};

// What the two machine windows share: the scrolling column with the machine
// row, the connection card, the Wi-Fi help, the problem line, the controller
// cards, the console and the safety note, keyboard jogging, and running a
// G-code file or resuming a stopped job.
class MachineWindowBase : public QWidget {
    Q_OBJECT
public:
    ~MachineWindowBase() override;

    LaserController& controller() const;
    MachineControllerObject& controllerObject() const { return *object_; }
    WifiHelpModel& wifiHelp() { return wifiHelp_; }
    MachineHeader* header() const { return header_; }
    MachineConnectionRow* connectionRow() const { return connection_; }
    SymbolLine* problemLine() const { return problem_; }
    ControllerCards* controllerCards() const { return cards_; }
    MachineConsole* console() const { return console_; }
    JogKeys* jogKeys() const { return keys_; }
    // "Add Machine" or "Add Laser", off while connected.
    QPushButton* addMenu() const { return addMenu_; }
    QScrollArea* scroll() const { return scroll_; }
    bool wide() const { return wide_; }
    // Times the window redrew its state, for the bench.
    int refreshes() const { return refreshes_; }

    // A library changed outside the window (the editor, another window): the
    // model's machine-library topic calls it.
    void machinesChanged() { refresh(0); }

    // Reads a G-code file and runs it on the machine: from the card when it
    // runs from the card and the board has one, streamed otherwise.
    void runFile(const QString& path);
    // The open panel of "Run G-code File…"; a test may answer it.
    using FilePicker = std::function<std::optional<QString>(QWidget* window)>;
    static FilePicker& filePicker();
    void chooseAndRunFile();
    const std::optional<CloudPick>& cloudPick() const { return cloudPick_; }
    CloudPickPresenter* cloudPicks() const { return cloudPicks_; }
    // The resume sheet shown now, none when closed.
    ResumeFromSheet* resumeSheet() const;
    // The queue the resume sheet plans on: the window's own, made when the
    // sheet first opens and ended with the window, before the application.
    TaskQueue& resumeWork();

protected:
    // What the shared column reads and changes of the application model.
    struct Facets {
        TaskQueue& clock;
        Imports& imports;
        const Document& document;
        Fields& fields;
        ModelChanges& changes;
    };
    // The shared column's facets, picked off a window's own.
    template <class WindowFacets> static Facets shared(const WindowFacets& f) {
        return {.clock = f.clock, .imports = f.imports, .document = f.document, .fields = f.fields, .changes = f.changes};
    }

    MachineWindowBase(Facets facets, LaserController& controller, MachineKind kind, QString headerNoun,
                      std::string rowNoun, double wideWidth, QWidget* parent);
    // Builds the column: the derived window's members must be ready.
    void build();

    virtual std::vector<std::pair<Uuid, std::string>> machineList() const = 0;
    virtual Uuid selectionID() const = 0;
    virtual void select(const Uuid& id) = 0;
    virtual QString summary() const = 0;
    virtual QList<QWidget*> headerActions() = 0;
    virtual std::optional<std::string> savedPort() const = 0;
    virtual void connectMachine() = 0;
    // The selected machine's saved connection, and storing a changed one.
    virtual MachineConnection savedConnection() const = 0;
    virtual void storeConnection(const MachineConnection& connection) = 0;
    // The name of the Wi-Fi network the machine was reached through.
    void learnNetwork(const std::string& name);
    // The address the Wi-Fi help found the machine at; the port only when it came with one.
    void foundAddress(const std::string& host, std::optional<std::uint16_t> port);
    virtual std::vector<Macro> macros() const = 0;
    virtual ControllerFamily family() const = 0;
    virtual void saveMacros(const std::vector<Macro>& macros) = 0;
    virtual bool hasEditor() const = 0;
    virtual void openEditor() = 0;
    virtual bool machineRunsFromCard() const = 0;
    virtual void useSelected() = 0;
    // A value that changes whenever the selected machine changes in value.
    virtual std::string selectedKey() const = 0;
    // The sections between the controller cards and the console.
    virtual void addSections(QVBoxLayout* column) = 0;
    virtual QString safetyNote() const = 0;
    virtual void refreshWindow(std::uint32_t controllerTopics) = 0;
    virtual void wideChanged() = 0;
    virtual void appeared() {}
    virtual JogKeys::Settings jogSettings() const = 0;
    virtual ResumeMachine resumeMachine(std::optional<double> safeZ, std::optional<double> plungeRate) const = 0;
    virtual void resumeStart(const ResumePlan& plan, const StreamProgram& program,
                             const ResumeSheetModel::Source& source) = 0;

    void presentResume(ResumeSheetModel::Request request);
    // A resume plan from the card when the machine runs from it and the board has one, streamed otherwise.
    void startPlan(const ResumePlan& plan, const StreamProgram& program, const ResumeSheetModel::Source& source);
    // A program's line and travel checks, made with it off the main thread.
    struct RunChecks {
        std::shared_ptr<const LaserController::JobChecks> checks;
        bool card = false; // its lines numbered as a run from the card numbers them
    };
    // Takes what the checks read of the controller now; the function it gives
    // checks a program on any thread, for runProgram with the same `textLines`.
    std::function<RunChecks(const StreamProgram&)> checksLater(const std::vector<int>& textLines = {}) const;
    // A rendered job from its start: from the card when the machine runs from
    // it and the board has one, streamed otherwise; resumable either way.
    // `textLines`: the file's own line number of each line, for a file read in.
    // Checks made for the other way of running are not used.
    void runProgram(const StreamProgram& program, const std::string& name, const std::vector<std::string>& steps,
                    std::function<void()> onStarted, const std::vector<int>& textLines, const RunChecks& checks);
    // A zero, home or unlock button's command, after clearing the problem.
    void sendCommand(const MachineWindow::Command& command);
    // A zero waits for a jog to end (Grbl refuses G10 until then): true, with
    // words on the problem line, when one is under way.
    bool zeroWaitsForJog();
    // A click on the button while a jog keeps it disabled says so instead of nothing.
    void sayWhyWhileJogging(QPushButton* button);
    // Redraws what follows the controller, the model and the library.
    void refresh(std::uint32_t controllerTopics);
    void rebuildHeader();
    void clearProblem();

    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Shown and put on the screen by the window manager. A dialog opened over
    // the window before then is stacked beneath it once the window maps.
    bool onScreen() const;
    void appearWhenOnScreen(int tries);

    MachineKind kind_;
    std::unique_ptr<MachineControllerObject> object_;
    WifiHelpModel wifiHelp_;
    QString headerNoun_;
    std::string rowNoun_;
    double wideWidth_;
    bool wide_ = true;
    bool compact_ = false;
    int refreshes_ = 0;
    bool paletteRefreshQueued_ = false;
    bool modelRefreshQueued_ = false;

    void keepUnderPointer(const std::function<void()>& change);
    // Puts the problem line in the space between the connection and the cards below.
    void placeProblem();
    bool eventFilter(QObject* watched, QEvent* event) override;
    static constexpr int problemMargin = 4; // px above and below the line within that space
    bool padded_ = false; // the column is taller than it needs, for keepUnderPointer
    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QVBoxLayout* headerSlot_ = nullptr;
    MachineHeader* header_ = nullptr;
    QPushButton* addMenu_ = nullptr; // made by headerActions()
    std::vector<std::pair<Uuid, std::string>> shownMachines_;
    MachineConnectionRow* connection_ = nullptr;
    SymbolLine* problem_ = nullptr;
    QSpacerItem* problemRoom_ = nullptr;
    QWidget* connectionCard_ = nullptr;
    QWidget* wifiHelpCard_ = nullptr;
    ControllerCards* cards_ = nullptr;
    MachineConsole* console_ = nullptr;
    JogKeys* keys_ = nullptr;
    GrowWindowToFit* growth_ = nullptr;
    QPointer<ResumeFromSheet> resumeSheet_;
    std::unique_ptr<TaskQueue> resumeWork_;
    std::string usedKey_;
    // "Run G-code File…" offered from the cloud or this computer.
    std::optional<CloudPick> cloudPick_;
    CloudPickPresenter* cloudPicks_ = nullptr;

private:
    Facets facets_;
};

} // namespace quarn
