#pragma once

#include <functional>
#include <optional>

#include <QDialog>
#include <QPointer>

#include "QuarnCore/Machine/LaserMachine.h"
#include "QuarnCore/Project/PlacedModel.h"
#include "QuarnCore/Toolpaths/ToolpathDefaults.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "QuarnUI/model/Toolpaths.h"
#include "QuarnUI/model/ToolpathDraft.h"
#include "QuarnUI/toolpaths/editor/LaserImageSection.h"

class QBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace quarn {

class AppModel;
class AdviceCard;
class LaserImagePicturePane;
struct LaserSwitch;
class ParameterFormWidget;
class ToolpathEditorChecks;

// The sheet in which one toolpath is set up before it is computed. It edits
// its own copy of the model's draft; "Create"/"Save" clamps the copy and
// commits it in one undo step, and closing by any path clears the draft.
class ToolpathEditorSheet : public QDialog {
    Q_OBJECT
public:
    // The confirmation shown by "Delete…": asks the question and calls
    // `confirmed` when the user agrees. Unset: a plain question box.
    using DeleteConfirmation = std::function<void(QWidget* parent, const Toolpaths::ToolpathDeleteQuestion& question,
                                                  std::function<void()> confirmed)>;
    static DeleteConfirmation& deleteConfirmation();

    ToolpathEditorSheet(AppModel& model, ToolpathDraft draft, QWidget* parent = nullptr,
                        ToolpathEditorChecks* checks = nullptr);
    ~ToolpathEditorSheet() override;

    // The sheet height for the main window and its screen, in points.
    static double sheetHeight();

    const ToolpathDraft& draft() const { return draft_; }
    ToolpathDraft& draft() { return draft_; }
    const ToolpathStrategy* strategy() const { return strategy_.get(); }
    ToolpathEditorChecks& checks() const { return *checks_; }
    // Where pictures are decoded for their description; tests run it by hand.
    LaserImageSection::Executor describer_;
    std::optional<Tool> libraryTool() const;
    // Whether the laser library's selected machine has a Z axis.
    bool laserHasZAxis() const;
    // The laser the captions and times are worked out for: the job's, else a generic one.
    LaserMachine captionLaser() const;
    // This toolpath's run time while its result still belongs to the draft.
    std::optional<double> laserCalculatedSeconds() const;

    QPushButton* saveButton() const { return save_; }
    QPushButton* deleteButton() const { return delete_; }
    QPushButton* resetAllButton() const { return resetAll_; }
    ParameterFormWidget* form() const { return form_; }
    // The titles of the form's sections, top to bottom.
    QStringList sectionTitles() const;

    void save();
    void askToDelete();
    // Runs when the Tool Library opened from the bit rows closes.
    void takeLibraryEdits();
    // Chooses a bit: the whole bit, feeds included, replaces the draft's.
    void chooseBit(const Tool& bit);
    // Opens the bit browser over the sheet.
    void browseTools();
    // Rebuilds the rows on the next turn (after a change of what they show).
    void rebuildSoon();
    // Updates what follows numbers (cards, buttons, summaries) on the next turn.
    void touched();

    void done(int result) override;
    // The picture pane of a picture engraving; none for other kinds.
    LaserImagePicturePane* picturePane() const { return pane_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void rebuildForm();
    void rebuildWhenLet();
    void refreshDerived();
    // Lays out rows just shown or hidden at once.
    void settleRows();
    // Beside the settings from 700 points wide, above them when narrower.
    void arrangePicture();
    // Dot mode and perforation are two cut styles; turning one on turns the other off.
    void keepCutStylesExclusive();
    // A picture's line interval and DPI are one setting; a change of either sets the other.
    void keepDpiInStep();
    std::map<std::string, std::function<QWidget*()>> routerRows();
    std::map<std::string, std::function<QWidget*()>> routerTrailingRows();
    // End-mill clearing: on for the kinds that support it while an end mill is set.
    bool endMillOn() const;
    std::optional<Tool> endMillLibraryTool() const;
    std::vector<double> endMillPassDepths() const;
    bool endMillFeedsChanged() const;
    void resetEndMillFeeds();
    bool feedsChanged() const;
    // Whether the strategy cuts in passes, so the bite per pass matters.
    bool showsBite() const;
    std::optional<std::vector<double>> currentPassDepths() const;

    // Rows (ToolpathEditorRows.cpp).
    QWidget* layerPicker();
    QWidget* vectorRows();
    QWidget* priorityRow();
    QWidget* bitRows();
    QWidget* bitFeedRows(bool endMill);
    QWidget* speedCard(bool endMill);
    QWidget* endMillSwitch();
    QWidget* endMillOffRows();
    QWidget* endMillRows();
    QWidget* endMillBiteRows(std::int64_t passCount);
    QWidget* depthRows();
    QWidget* overrunCard(std::function<void()> fix);
    // Laser (ToolpathEditorLaserRows.cpp).
    QWidget* laserSections();
    QWidget* laserSection(const std::vector<ParameterDescriptor>& section);
    QWidget* laserTabOptions();
    QWidget* laserPassesRow();
    QWidget* laserPresetRows();
    QWidget* laserTestRows();
    // The strategy's other laser options by section, cut-style options as switches.
    QWidget* laserOptionSections(const std::vector<ParameterDescriptor>& options,
                                 const std::map<std::string, std::function<QWidget*()>>& leading);
    QWidget* laserSwitchRows(const LaserSwitch& option, const std::set<std::string>& visibleKeys);
    QWidget* laserPassTable();
    QWidget* laserSpeedCards();
    QWidget* laserLoweringRow(const ParameterDescriptor& d);
    QWidget* passRows();
    std::vector<PlacedModel> carvedModels() const;
    std::optional<std::string> carveProportionNote(const PlacedModel& model) const;
    QWidget* carveDepthRows();
    QWidget* importedDepthRows();
    // Shifts the imported program so it starts at `to` (mm).
    void moveImportedStart(double to);
    QWidget* sideRow();
    QWidget* directionRow();
    QWidget* bottomRows();
    QWidget* tabRows();
    QWidget* peckRows();
    QWidget* pocketLastPassRows();
    QWidget* vStepoverRows();
    QWidget* resettable(ToolpathDefaults::Setting setting, const QString& recommendedText, QWidget* content);

    AppModel& model_;
    ToolpathDraft draft_;
    ToolpathRegistry::StrategyPtr strategy_;
    ToolpathEditorChecks* checks_ = nullptr;
    std::optional<Tool> libraryBitBefore_;
    std::optional<double> lastPeck_;
    QString toolQuery_;
    QString endMillQuery_;
    std::string presetName_, presetMaterial_;
    bool savingPreset_ = false, presetSaved_ = false;
    bool dotModeWas_ = false, perforateWas_ = false;
    // The picture's description survives rebuilds of the rows.
    LaserImageSection::Described described_;
    std::optional<double> intervalWas_, dpiWas_;
    // What each cut-style switch held when it was last turned off in this sheet.
    std::map<std::string, std::optional<std::map<std::string, double>>> rememberedSwitches_;
    bool allMaterials_ = false;
    bool confirmingDelete_ = false;
    bool rebuildQueued_ = false;
    bool refreshQueued_ = false;
    bool numbersMoved_ = false; // since the rows were last built

    QScrollArea* scroll_ = nullptr;
    LaserImagePicturePane* pane_ = nullptr;
    QBoxLayout* arrangement_ = nullptr;
    QWidget* formHolder_ = nullptr;
    ParameterFormWidget* form_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* delete_ = nullptr;
    QPushButton* resetAll_ = nullptr;
    // Follow the numbers without a rebuild.
    QPointer<AdviceCard> overrunCard_;
    QPointer<QWidget> speedCardHolder_, endMillSpeedCardHolder_;
    QPointer<QPushButton> feedsReset_, endMillFeedsReset_;
};

} // namespace quarn
