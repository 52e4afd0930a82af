#pragma once

#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <QDialog>

#include "QuarnCore/Machine/JobMachines.h"
#include "QuarnCore/Project/JobSetup.h"
#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Toolpaths/ZZeroAdvice.h"
#include "QuarnUI/toolpaths/AdviceCard.h"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace quarn {

class DialogService;
class Document;
class Exports;
class Fields;
class Machines;
class ModelChanges;
class PluginHost;
class SettingsStore;
class Stores;
class ViewRequests;
class ZZeroAdviceCard;

// The sheet that sets up the open project's job: name, units, material, zero,
// safe Z, tiling and fields. It edits a working copy; OK tidies the copy and
// writes it as one "Job setup" step, scaling depths with the thickness.
class JobSetupSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 440;
    static constexpr int inset = 20;
    // Material sides are held here, far beyond any machine.
    static constexpr double maxMaterialSide = 100'000; // mm

    struct Facets {
        PluginHost& plugins;
        SettingsStore& settings;
        DialogService& dialogs;
        Stores& stores;
        Exports& exports;
        Document& document;
        Fields& fields;
        ViewRequests& view;
        Machines& machines;
        ModelChanges& changes;
    };

    JobSetupSheet(Facets facets, JobSetup job, QWidget* parent = nullptr);
    ~JobSetupSheet() override;

    // The copy as OK stores it: lengths held to their limits, tiled jobs zeroed bottom left.
    static JobSetup tidied(JobSetup job);
    // The Job Fields sheet presented by "Fields…"; the button shows only once one is set.
    static inline std::function<QDialog*(Fields&, const Document&, ModelChanges&, QWidget* parent)> fieldsSheet;

    // The project's job field names, or the invitation when it has none.
    std::string fieldsSummary() const;
    // Advice for the working copy in place of the project's job.
    std::optional<ZZeroAdvice> zZeroAdvice() const;
    // Tidies the copy, writes it, and closes.
    void applyAndClose();

    const JobSetup& job() const { return job_; }
    // Writes the working copy as a control would, then redraws.
    void edit(const std::function<void(JobSetup&)>& change);
    void setTilingEnabled(bool on);

    // Shown for each material, in the picker's order.
    static std::vector<WoodSpecies> materialChoices();
    static std::vector<XYOrigin> xyChoices();
    static std::vector<ZOrigin> zChoices();
    static std::string bitPickerNote(WoodSpecies species);
    // The caption under the zero position, naming the machine the job uses.
    static std::string zeroCaption(const std::optional<std::string>& machine, ZOrigin z);
    static std::string cutCaption(std::optional<SawCut> cut);

    // Machines ------------------------------------------------------------------
    // Resolved from the copy and the machine libraries at each call.
    JobMachines::Router routerChoice() const;
    JobMachines::Laser laserChoice() const;
    struct Choice {
        std::string label;
        std::string value; // a router's id, or a laser choice's string value
        bool operator==(const Choice&) const = default;
    };
    // The laser picker's machine entries in library order, the router's module last.
    std::vector<Choice> laserChoices(const JobMachines::Router& router) const;
    // None: no router work.
    void chooseRouter(const std::optional<Uuid>& id);
    void chooseLaser(const JobLaser& laser);
    void chooseRouterPost(const std::string& id);
    void chooseLaserPost(const std::string& id);
    // Store the machine, make it the job's, apply, close, then ask for its editor.
    void addRouter(RouterMachine machine);
    void addLaser(LaserMachine machine, const std::vector<Tool>& tools);

    // Tiling --------------------------------------------------------------------
    std::int64_t tileCount() const;
    // "Make Seam Test…": writes the tidied copy, closes, and opens the seam test.
    void makeSeamTest();

    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }

private:
    struct CardSpec {
        AdviceTone tone = AdviceTone::tip;
        std::string headline, message, symbol, name;
        bool operator==(const CardSpec&) const = default;
    };
    struct CardSlot {
        QVBoxLayout* layout = nullptr;
        std::vector<CardSpec> shown;
        std::vector<QWidget*> cards;
    };
    // Replaces the slot's cards when the wanted ones differ from those shown.
    static void showCards(CardSlot& slot, const std::vector<CardSpec>& wanted);
    static CardSlot cardSlot(QWidget* parent, QWidget*& host);

    void build();
    QWidget* buildMachines(QWidget* parent);
    QWidget* buildTiling(QWidget* parent);
    void rebuildLengths();
    void refresh();
    void refreshMachines();
    void refreshTiling();
    QWidget* lengthRow(const char* title, std::function<double&(JobSetup&)> field, QWidget* parent);
    void addLengthRow(QVBoxLayout* into, const char* title, std::function<double&(JobSetup&)> field);

    Facets facets_;
    JobSetup job_;
    bool tilingWasOn_ = true;

    QVBoxLayout* materialLengths_ = nullptr;
    QVBoxLayout* safeZRow_ = nullptr;
    QComboBox* units_ = nullptr;
    QComboBox* material_ = nullptr;
    QWidget* cutRow_ = nullptr;
    std::vector<QAbstractButton*> cutButtons_;
    QLabel* cutCaption_ = nullptr;
    QWidget* grainRow_ = nullptr;
    std::vector<QAbstractButton*> grainButtons_;
    QWidget* swatchRow_ = nullptr;
    QHBoxLayout* swatchLayout_ = nullptr;
    QWidget* swatch_ = nullptr;
    std::tuple<WoodSpecies::Value, SawCut::Value, GrainDirection::Value> swatchKey_{};
    QLabel* swatchUse_ = nullptr;
    QLabel* swatchNote_ = nullptr;
    QLabel* bitNote_ = nullptr;
    QComboBox* xyZero_ = nullptr;
    QLabel* zeroTiledCaption_ = nullptr;
    QComboBox* zZero_ = nullptr;
    QVBoxLayout* zCardSlot_ = nullptr;
    ZZeroAdviceCard* zCard_ = nullptr;
    std::optional<ZZeroAdvice> shownAdvice_;
    QLabel* zeroCaption_ = nullptr;
    // Machines.
    QComboBox* cnc_ = nullptr;
    QWidget* postGroup_ = nullptr;
    QComboBox* post_ = nullptr;
    QVBoxLayout* postNoteSlot_ = nullptr;
    QWidget* postNote_ = nullptr;
    std::string postNoteFor_;
    CardSlot postCards_;
    QComboBox* laser_ = nullptr;
    QWidget* laserPostGroup_ = nullptr;
    QComboBox* laserPost_ = nullptr;
    QVBoxLayout* laserNoteSlot_ = nullptr;
    QWidget* laserNote_ = nullptr;
    std::string laserNoteFor_;
    CardSlot laserPostCards_;
    CardSlot machineCards_;
    QToolButton* addMachine_ = nullptr;

    QCheckBox* tiling_ = nullptr;
    // Tiling section.
    QWidget* tilingSection_ = nullptr;
    QVBoxLayout* tileLengths_ = nullptr;
    QLabel* noMachineCaption_ = nullptr;
    QWidget* machineTravelRow_ = nullptr;
    QPushButton* useTravel_ = nullptr;
    QVBoxLayout* marginRow_ = nullptr;
    QLabel* travelCaption_ = nullptr;
    CardSlot travelCards_;
    QLabel* tileCountCaption_ = nullptr;
    QWidget* multiTile_ = nullptr;
    CardSlot seamCards_;
    QVBoxLayout* offsetXRow_ = nullptr;
    QWidget* offsetYHost_ = nullptr;
    QVBoxLayout* offsetYRow_ = nullptr;
    QCheckBox* registration_ = nullptr;
    QWidget* registrationCard_ = nullptr;
    QVBoxLayout* registrationLengths_ = nullptr;
    QLabel* boredWith_ = nullptr;
    CardSlot registrationCards_;
    CardSlot tooManyCards_;
    // The bits the project's toolpaths use, read once per showing.
    mutable std::optional<std::vector<Tool>> jobBits_;
    // The machine fields the machines section was last drawn for.
    std::string machinesShownFor_;
    QLabel* tilingCaption_ = nullptr;
    QLabel* fieldsSummary_ = nullptr;
    QPushButton* fieldsButton_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

// Registers the job sheets with the main window's sheet presenter.
void registerJobSheets(bool replacing = false);

} // namespace quarn
