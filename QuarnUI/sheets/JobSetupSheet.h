#pragma once

#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <QDialog>

#include "QuarnCore/Project/JobSetup.h"
#include "QuarnCore/Toolpaths/ZZeroAdvice.h"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quarn {

class AppModel;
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

    JobSetupSheet(AppModel& model, JobSetup job, QWidget* parent = nullptr);

    // The copy as OK stores it: lengths held to their limits, tiled jobs zeroed bottom left.
    static JobSetup tidied(JobSetup job);
    // The Job Fields sheet presented by "Fields…"; the button shows only once one is set.
    static inline std::function<QDialog*(AppModel&, QWidget* parent)> fieldsSheet;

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
    static std::string sharkCaption(ZOrigin z);
    static std::string cutCaption(std::optional<SawCut> cut);

    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }

private:
    void build();
    void rebuildLengths();
    void refresh();
    QWidget* lengthRow(const char* title, double JobSetup::* field, QWidget* parent);

    AppModel& model_;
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
    QLabel* shark_ = nullptr;
    QCheckBox* tiling_ = nullptr;
    QLabel* tilingCaption_ = nullptr;
    QLabel* fieldsSummary_ = nullptr;
    QPushButton* fieldsButton_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

// Registers the job sheets with the main window's sheet presenter.
void registerJobSheets();

} // namespace quarn
