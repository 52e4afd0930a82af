/*
 * Collects the settings of a material test, a grid of squares varied by power and speed, in a
 * dialog that edits its own copy. The rows write straight into that copy, and the summary follows
 * the edits that touch size or count. addTest() sanitizes a second copy, closes the dialog and
 * hands the result to the toolpaths; Cancel closes without adding. The number fields refer into
 * the settings, which is why the destructor removes them before the settings go.
 */
#include "QuarnUI/toolpaths/editor/MaterialTestSheet.h"

#include <cmath>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "QuarnKit/Widgets/CommittingNumberField.h"
#include "QuarnKit/Widgets/FormStyling.h"
#include "QuarnKit/Widgets/SmallFields.h"
#include "QuarnUI/inspector/InspectorStyle.h"
#include "QuarnUI/model/Toolpaths.h"
#include "QuarnUI/toolpaths/editor/EditorRowParts.h"

namespace quarn {

using namespace EditorRowParts;

namespace {

// NaN needs its own test because it compares false with every number and would slip past v <
// floor. With a floor of 10, 5 and NaN both give 10 and 25 stays 25.
double floorOr(double v, double floor) { return std::isnan(v) || v < floor ? floor : v; }

// A labelled number field with its unit; `scale` shows fractions as percentages.
QWidget* testField(const QString& label, const QString& name, double& value, double scale, const QString& unit,
                   int decimals, std::function<void()> changed, QWidget* parent) {
    auto* field = new CommittingNumberField(
        name,
        {[&value, scale] { return value * scale; },
         [&value, scale, changed](double v) {
             // Undoes the display scale: with a scale of 100, a stored 0.2 shows as 20 and a typed
             // 35 is stored as 0.35.
             value = v / scale;
             changed();
         }},
        decimals);
    field->setFixedWidth(80);
    return titledRow(label, fieldWithUnit(field, unit), parent);
}

} // namespace

// Five steps each way make 25 squares, from 20 to 100 percent power and 1000 to 5000 mm/min.
MaterialTestSettings MaterialTestSheet::general() {
    MaterialTestSettings t;
    t.mode = MaterialTestSettings::Mode::engrave;
    t.minPower = 0.2;
    t.maxPower = 1.0;
    t.powerSteps = 5;
    t.minSpeed = 1000;
    t.maxSpeed = 5000;
    t.speedSteps = 5;
    t.cell = 10;
    t.gap = 3;
    t.labels = true;
    return t;
}

void MaterialTestSheet::sanitize(MaterialTestSettings& t) {
    t.minPower = std::isnan(t.minPower) ? 0.01 : std::clamp(t.minPower, 0.01, 1.0);
    t.maxPower = std::isnan(t.maxPower) ? t.minPower : std::min(std::max(t.maxPower, t.minPower), 1.0);
    t.minSpeed = floorOr(t.minSpeed, 10);
    t.maxSpeed = floorOr(t.maxSpeed, t.minSpeed);
    t.cell = floorOr(t.cell, 2);
    t.gap = floorOr(t.gap, 0);
}

QString MaterialTestSheet::summary(const MaterialTestSettings& t) {
    // The size of what the test adds, labels and all: a sum of the squares
    // with a fixed allowance for the labels promised 82 x 92 mm for 79 x 72.
    const Rect2 added = t.footprint();
    return QString::asprintf("%lld squares in about %.0f \u00d7 %.0f mm, at the material's bottom-left corner. Each "
                             "square is its own toolpath named after its power and speed.",
                             static_cast<long long>(t.powerSteps * t.speedSteps), added.width(), added.height());
}

MaterialTestSheet::MaterialTestSheet(Toolpaths& toolpaths, MaterialTestSettings settings, QWidget* parent)
    : QDialog(parent), toolpaths_(toolpaths), t_(std::move(settings)) {
    setObjectName("MaterialTestSheet");
    setWindowTitle("Material Test");
    setFixedSize(440, 600);
    setProperty("commitsNumbersWhileTyping", true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QLabel* title = InspectorStyle::sheetTitle("Material Test", this);
    title->setContentsMargins(20, 20, 20, 8);
    column->addWidget(title);

    QWidget* form = rowStack(this, 6);
    form->setContentsMargins(20, 0, 20, 0);
    // refreshSummary() writes to summary_, which is created after these rows, so no handler may
    // run while the form is being built.
    const auto changed = [this] { refreshSummary(); };
    // The selected segment has to match the handler's numbering: 0 engraves, 1 cuts.
    addRow(form, segmentedRow("Test", {"Engrave (fill)", "Cut (line)"}, t_.mode == MaterialTestSettings::Mode::cut,
                              [this](int i) {
                                  t_.mode = i == 1 ? MaterialTestSettings::Mode::cut : MaterialTestSettings::Mode::engrave;
                              },
                              form));
    addRow(form, makeSectionChipHeader("Power (rows)", form));
    addRow(form, testField("From", "Power from", t_.minPower, 100, "%", 1, changed, form));
    addRow(form, testField("to", "Power to", t_.maxPower, 100, "%", 1, changed, form));
    auto* powerSteps = new StepperRow("Steps", [this] { return int(t_.powerSteps); },
                                      [this](int v) {
                                          // Holds the count to the stepper's range at the moment
                                          // of writing, as sanitize() does not check it later.
                                          t_.powerSteps = std::clamp(v, 1, 10);
                                          refreshSummary();
                                      },
                                      1, 10, 1, std::nullopt, form);
    powerSteps->setObjectName("test.powerSteps");
    addRow(form, powerSteps);
    addRow(form, makeSectionChipHeader("Speed (columns)", form));
    addRow(form, testField("From", "Speed from", t_.minSpeed, 1, "mm/min", 1, changed, form));
    addRow(form, testField("to", "Speed to", t_.maxSpeed, 1, "mm/min", 1, changed, form));
    auto* speedSteps = new StepperRow("Steps", [this] { return int(t_.speedSteps); },
                                      [this](int v) {
                                          t_.speedSteps = std::clamp(v, 1, 10);
                                          refreshSummary();
                                      },
                                      1, 10, 1, std::nullopt, form);
    speedSteps->setObjectName("test.speedSteps");
    addRow(form, speedSteps);
    addRow(form, makeSectionChipHeader("Layout", form));
    addRow(form, testField("Square size", "Square size", t_.cell, 1, "mm", 2, changed, form));
    addRow(form, testField("Gap", "Gap", t_.gap, 1, "mm", 2, changed, form));
    addRow(form, switchRow("Label rows and columns", t_.labels, [this](bool on) {
               t_.labels = on;
               refreshSummary();
           }, form));
    summary_ = InspectorStyle::secondaryText(QString(), true, form);
    summary_->setObjectName("test.summary");
    summary_->setWordWrap(true);
    addRow(form, summary_);
    // A test with a source names that source's settings as its basis and points back to it;
    // without one the advice is to save a preset from the chosen square.
    const QString note =
        t_.source ? QString::fromStdString("The squares use \u201c" + t_.source->name + "\u201d's settings. Burn them on a "
                                           "scrap of the material, then open \u201c" + t_.source->name +
                                           "\u201d and choose the best one under Best test square.")
                  : QString("Burn it on a scrap of the material, pick the square you like, then open that toolpath and "
                            "use Save as preset\u2026 in its Laser section to keep the setting.");
    QLabel* noteLabel = InspectorStyle::secondaryText(note, true, form);
    noteLabel->setObjectName("test.note");
    noteLabel->setWordWrap(true);
    addRow(form, noteLabel);
    column->addWidget(form, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(20, 20, 20, 20);
    buttons->addStretch(1);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("test.cancel");
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* add = new QPushButton("Add Test", this);
    add->setObjectName("test.add");
    add->setDefault(true);
    connect(add, &QPushButton::clicked, this, [this] { addTest(); });
    buttons->addWidget(cancel);
    buttons->addWidget(add);
    column->addLayout(buttons);
    refreshSummary();
}

// t_ is destroyed before the QWidget base deletes its children, so fields left to the base would
// outlive the numbers they refer to.
MaterialTestSheet::~MaterialTestSheet() {
    // The fields write into the settings as they go; they leave first.
    qDeleteAll(findChildren<CommittingNumberField*>());
}

void MaterialTestSheet::refreshSummary() { summary_->setText(summary(t_)); }

void MaterialTestSheet::addTest() {
    // Taking the focus away gives a field being edited the chance to write its number before t_ is
    // copied.
    if (QWidget* focused = focusWidget()) focused->clearFocus();
    MaterialTestSettings t = t_;
    sanitize(t);
    // Fetched before accept(), so that what follows uses only locals and does not depend on the
    // dialog still existing.
    Toolpaths& toolpaths = toolpaths_;
    accept();
    toolpaths.addMaterialTest(t);
}

} // namespace quarn
