/*
 * Runs the Job Setup dialog around job_, a working copy of the project's job settings. The
 * constructor calls build() once to make the widgets, then refresh() to fill them. From there the
 * pickers and length fields write into job_ and call refresh(), which redraws controls, captions
 * and advice cards from that copy, so job_ rather than the widgets holds the state. Length rows
 * are separate: rebuildLengths() makes them anew whenever the units change. applyAndClose() limits
 * the values, writes them to the document in one mutation, and then passes on changes of machine
 * and post.
 */
#include "QuarnUI/sheets/JobSetupSheet.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Toolpaths/ClearedFloor.h"
#include "QuarnCore/Tools/DisplayOrder.h"
#include "QuarnKit/Plugins/PluginHost.h"
#include "QuarnKit/Widgets/CommittingNumberField.h"
#include "QuarnKit/Widgets/QtStrings.h"
#include "QuarnKit/Widgets/SmallFields.h"
#include "QuarnUI/inspector/InspectorStyle.h"
#include "QuarnUI/look/LaunchScroll.h"
#include "QuarnUI/model/Exports.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Stores.h"
#include "QuarnUI/model/SyncedPrefsModel.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/sheets/PostProcessorsSheet.h"
#include "QuarnUI/sheets/SheetParts.h"
#include "QuarnUI/sheets/WoodSwatch.h"
#include "QuarnUI/toolpaths/ZZeroAdviceCard.h"

namespace quarn {

namespace {

// Used twice, under the XY zero picker and in the tiling section; refresh() shows both only while
// tiling is on.
constexpr const char* tiledZeroCaption = "Tiled jobs use the bottom-left corner as XY zero.";
constexpr const char* noFieldsSummary = "Names, numbers or dates that change from run to run.";

// A string_view need not end in a null character, so the length is passed along with the pointer.
QString sv(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

} // namespace

JobSetupSheet::JobSetupSheet(Facets facets, JobSetup job, QWidget* parent)
    : QDialog(parent), facets_(facets), job_(std::move(job)) {
    setObjectName("JobSetupSheet");
    setWindowTitle("Job Setup");
    setFixedWidth(sheetWidth);
    setProperty("commitsNumbersWhileTyping", true);
    // Taken from the project's job, not from the job argument. setTilingEnabled() uses it to
    // decide whether switching tiling on should bring in the machine's defaults.
    tilingWasOn_ = facets_.document.project().job.tiling.enabled;
    // build() has to come first, because refresh() uses the widgets it creates without checking
    // for null.
    build();
    refresh();
}

// C++ destroys job_ before the QDialog base deletes its child widgets, so the length rows, whose
// callbacks use job_, are deleted here by hand. The list matches the one in rebuildLengths(); a
// new layout of length rows belongs in both.
JobSetupSheet::~JobSetupSheet() {
    // A length field commits as it goes; it must go while the copy it writes is here.
    for (QVBoxLayout* rows : {materialLengths_, safeZRow_, tileLengths_, marginRow_, offsetXRow_, offsetYRow_,
                              registrationLengths_})
        while (QLayoutItem* item = rows->takeAt(0)) {
            // takeAt() hands over the layout item but leaves its widget alive, so each needs its
            // own delete.
            delete item->widget();
            delete item;
        }
}

// Sorted by label, so a row's position in the picker says nothing about the enum value. The
// pickers therefore store the raw value as item data and look it up with findData(). The same
// holds for xyChoices() and zChoices().
std::vector<WoodSpecies> JobSetupSheet::materialChoices() {
    return DisplayOrder::sorted(WoodSpecies::allCases, [](WoodSpecies s) { return std::string(s.label()); });
}

std::vector<XYOrigin> JobSetupSheet::xyChoices() {
    const std::vector<XYOrigin> all(XYOrigin::allCases.begin(), XYOrigin::allCases.end());
    return DisplayOrder::sorted(all, [](XYOrigin o) { return std::string(o.label()); });
}

std::vector<ZOrigin> JobSetupSheet::zChoices() {
    const std::vector<ZOrigin> all(ZOrigin::allCases.begin(), ZOrigin::allCases.end());
    return DisplayOrder::sorted(all, [](ZOrigin o) { return std::string(o.label()); });
}

std::string JobSetupSheet::bitPickerNote(WoodSpecies species) {
    return "Bit pickers offer only the bits marked for " + species.shortLabel() +
           " (Tool Library › Materials); each picker can show every bit instead.";
}

// Without a machine the text reads "On the machine, jog to this XY zero…". Every Z origin other
// than machineBed is described as the top of the material.
std::string JobSetupSheet::zeroCaption(const std::optional<std::string>& machine, ZOrigin z) {
    return "On the " + machine.value_or("machine") + ", jog to this XY zero and touch off Z on the " +
           (z == ZOrigin::machineBed ? "spoilboard" : "top of the material") + " before running the file.";
}

// An unset cut reads as flat, matching the button that refresh() checks for it.
std::string JobSetupSheet::cutCaption(std::optional<SawCut> cut) {
    const SawCut shown = cut.value_or(SawCut::flat);
    return std::string(shown.label()) + ": " + std::string(shown.help());
}

// Works on its own copy and returns it, so the caller must store the result. The controls put
// values into job_ unlimited; these limits apply when OK is pressed, not while a number is being
// typed.
JobSetup JobSetupSheet::tidied(JobSetup job) {
    // A width of 0 becomes 1 mm and one of 250,000 becomes 100,000 mm.
    job.width = std::clamp(job.width, 1.0, maxMaterialSide);
    job.height = std::clamp(job.height, 1.0, maxMaterialSide);
    // Held above zero, with no upper limit. applyAndClose() divides this thickness by the old one,
    // so the scale for the depths stays positive too.
    job.thickness = std::max(job.thickness, 0.1);
    job.safeZ = std::max(job.safeZ, 0.5);
    TilingSettings& t = job.tiling;
    // The tile sides are raised before the overlap is limited, because the overlap's cap is
    // computed from them.
    t.tileWidth = std::max(t.tileWidth, 10.0);
    t.tileHeight = std::max(t.tileHeight, 10.0);
    // At most half the shorter tile side. For a 300 x 200 tile an overlap of 150 becomes 100; for
    // a 4 x 4 tile, first raised to 10 x 10, an overlap of 8 becomes 5. A negative overlap becomes
    // 0.
    t.overlap = std::min(std::max(t.overlap, 0.0), std::min(t.tileWidth, t.tileHeight) / 2);
    t.tileMargin = std::clamp(t.tileMargin, 0.0, 50.0);
    // Absent pin settings stay absent; tidying never switches the pins on.
    if (t.registration) t.registration = t.registration->sanitized();
    // Repeats what setTilingEnabled() does, for a copy that got tiling by another route, such as
    // edit() or the job passed to the constructor.
    if (t.enabled) job.xyOrigin = XYOrigin::bottomLeft;
    return job;
}

// Reads the project's fields, not job_, as they are not part of the working copy. Two fields named
// Size and Date give "Size, Date".
std::string JobSetupSheet::fieldsSummary() const {
    const auto& fields = *facets_.document.project().jobFields;
    if (fields.empty()) return noFieldsSummary;
    std::string names;
    for (const auto& f : fields) names += (names.empty() ? "" : ", ") + f.name;
    return names;
}

// Puts the unsaved job into a copy of the whole project, so the advice follows choices not yet
// written while the document stays untouched. refresh() calls this each time, so every edit pays
// for that copy.
std::optional<ZZeroAdvice> JobSetupSheet::zZeroAdvice() const {
    Project copy = facets_.document.project();
    copy.job = job_;
    const ToolpathRegistry& registry = facets_.plugins.toolpaths();
    return ZZeroAdvice::evaluate(copy, ClearedFloor::runOrder(copy, registry), registry);
}

// The change is applied as it stands, with no limits; tidied() handles those on OK.
void JobSetupSheet::edit(const std::function<void(JobSetup&)>& change) {
    change(job_);
    refresh();
}

// A call that changes nothing returns at once and leaves tilingWasOn_ as it was, so the defaults
// are still due at the first real switch.
void JobSetupSheet::setTilingEnabled(bool on) {
    if (job_.tiling.enabled == on) return;
    job_.tiling.enabled = on;
    if (on) {
        // The machine's tile size and the default pins, once per showing.
        if (!tilingWasOn_) job_.tiling = facets_.exports.tilingSwitchedOn(job_.tiling, job_);
        // Tiled jobs are zeroed at bottom left. The earlier origin is not remembered, so switching
        // tiling off again leaves bottom left selected.
        job_.xyOrigin = XYOrigin::bottomLeft;
    }
    // Set after switching off as well as on. Off and on again therefore keeps the tile sizes typed
    // in the meantime instead of fetching the defaults once more.
    tilingWasOn_ = true;
    refresh();
}

// One accessor serves both directions: it returns a reference to a double inside whichever
// JobSetup it is given, which the first callback reads and the second assigns. The unit is handed
// over when the field is made, which is why a change of units goes through rebuildLengths().
QWidget* JobSetupSheet::lengthRow(const char* title, std::function<double&(JobSetup&)> field, QWidget* parent) {
    QWidget* row = makeLengthField(title, {[this, field] {
                                               // Read from a copy: reading the pin fields never switches the pins on.
                                               JobSetup read = job_;
                                               return field(read);
                                           },
                                           [this, field](double mm) {
                                               // Always millimeters, whatever unit is on display.
                                               // Here the accessor gets the real job_, so writing a
                                               // pin length does create the pin settings if there
                                               // are none.
                                               field(job_) = mm;
                                               refresh();
                                           }},
                                   job_.units, parent);
    row->setObjectName(QString("length.") + title);
    return row;
}

// The layout must already sit on a widget, since parentWidget() is used below without a null
// check. The row is created without a parent and gets one from addWidget().
void JobSetupSheet::addLengthRow(QVBoxLayout* into, const char* title, std::function<double&(JobSetup&)> field) {
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(new QLabel(title, row), 1);
    line->addWidget(lengthRow(title, std::move(field), row));
    into->addWidget(row);
    // Shown now, so that its text is in the new unit at once.
    if (into->parentWidget()->isVisible()) row->show();
}

// Returns the slot and hands its container back through host; the caller still has to place that
// container in a layout.
JobSetupSheet::CardSlot JobSetupSheet::cardSlot(QWidget* parent, QWidget*& host) {
    host = new QWidget(parent);
    CardSlot slot;
    slot.layout = new QVBoxLayout(host);
    slot.layout->setContentsMargins(0, 0, 0, 0);
    slot.layout->setSpacing(6);
    return slot;
}

// refresh() runs after nearly every edit, so cards are compared by their specs and left alone
// while these are equal. Order counts: the same cards in another sequence are rebuilt.
void JobSetupSheet::showCards(CardSlot& slot, const std::vector<CardSpec>& wanted) {
    // A new slot has nothing shown, so asking it for no cards also ends here.
    if (wanted == slot.shown) return;
    for (QWidget* card : slot.cards) SheetParts::retire(card);
    slot.cards.clear();
    for (const CardSpec& c : wanted) {
        auto* card = new AdviceCard(c.tone, qs(c.headline), qs(c.message), qs(c.symbol));
        card->setObjectName(qs(c.name));
        slot.layout->addWidget(card);
        card->show(); // at once, not on the layout's next turn
        slot.cards.push_back(card);
    }
    slot.shown = wanted;
    // Hiding the empty container keeps it from taking up a row in the section.
    if (QWidget* host = slot.layout->parentWidget()) host->setVisible(!wanted.empty());
}

// Creates the sections from top to bottom and connects their handlers, but mostly leaves the
// values to refresh(). Meant to run once, as a second call would add a second set of widgets.
void JobSetupSheet::build() {
    const SheetParts::TitledBody parts = SheetParts::titledBody(this, "Job Setup", inset);
    QVBoxLayout* column = parts.column;
    QScrollArea* scroll = parts.scroll;
    QWidget* body = parts.body;
    QVBoxLayout* sections = parts.sections;

    // Name and units.
    auto* top = new QWidget(body);
    auto* topForm = new QFormLayout(top);
    topForm->setContentsMargins(0, 0, 0, 0);
    // Typing a name writes job_ directly and, unlike the pickers, does not call refresh().
    auto* name = new WrappingField("Job name", {[this] { return job_.name; }, [this](std::string n) { job_.name = std::move(n); }},
                                   {}, 1, 4, top);
    name->setObjectName("jobName");
    topForm->addRow("Job name", name);
    units_ = new QComboBox(top);
    units_->setObjectName("units");
    units_->addItem("Inches");
    units_->addItem("Millimeters");
    // activated fires only when the user picks an entry, not on setCurrentIndex(). refresh() can
    // therefore set the pickers without setting off their handlers again.
    connect(units_, &QComboBox::activated, this, [this](int i) {
        job_.units = i == 0 ? Units::inches : Units::millimeters;
        // The existing fields were made for the old unit, so they are replaced before refresh()
        // fills in the rest.
        rebuildLengths();
        refresh();
    });
    topForm->addRow("Units", units_);
    sections->addWidget(top);

    sections->addWidget(buildMachines(body));

    // Material.
    QFormLayout* form = nullptr;
    // formSection() points form at the new section's layout. The variable is reused for the later
    // sections, so a section's rows must be added before the next call.
    QGroupBox* materialBox = SheetParts::formSection("Material", form, body);
    material_ = new QComboBox(materialBox);
    material_->setObjectName("material");
    // The raw enum value travels as item data because the rows are in label order.
    for (WoodSpecies s : materialChoices()) material_->addItem(sv(s.label()), int(s.value));
    connect(material_, &QComboBox::activated, this, [this](int i) {
        job_.species = WoodSpecies(static_cast<WoodSpecies::Value>(material_->itemData(i).toInt()));
        refresh();
    });
    form->addRow("Material", material_);

    cutRow_ = new QWidget(materialBox);
    auto* cutColumn = new QVBoxLayout(cutRow_);
    cutColumn->setContentsMargins(0, 0, 0, 0);
    cutColumn->setSpacing(4);
    auto* cutLine = new QHBoxLayout;
    cutLine->addWidget(new QLabel("Cut", cutRow_));
    cutLine->addWidget(SheetParts::segmented({"Flat", "Quarter", "Rift"}, cutButtons_,
                                       [this](std::size_t i) {
                                           // Flat is stored as no cut at all. For the other two,
                                           // the button order has to match SawCut::allCases, since
                                           // the index is used directly: button 2, "Rift", stores
                                           // allCases[2].
                                           job_.cut = i == 0 ? std::nullopt : std::optional<SawCut>(SawCut::allCases[i]);
                                           refresh();
                                       },
                                       cutRow_),
                       1);
    cutColumn->addLayout(cutLine);
    cutCaption_ = SheetParts::caption({}, cutRow_);
    cutCaption_->setObjectName("cutCaption");
    cutColumn->addWidget(cutCaption_);
    form->addRow(cutRow_);

    grainRow_ = new QWidget(materialBox);
    auto* grainLine = new QHBoxLayout(grainRow_);
    grainLine->setContentsMargins(0, 0, 0, 0);
    grainLine->addWidget(new QLabel("Grain runs along", grainRow_));
    grainLine->addWidget(SheetParts::segmented({"X (width)", "Y (height)"}, grainButtons_,
                                         [this](std::size_t i) {
                                             // The labels must stay in the order of
                                             // GrainDirection::allCases, as the button index
                                             // selects the value.
                                             job_.grainDirection = GrainDirection::allCases[i];
                                             refresh();
                                         },
                                         grainRow_),
                         1);
    form->addRow(grainRow_);

    swatchRow_ = new QWidget(materialBox);
    swatchLayout_ = new QHBoxLayout(swatchRow_);
    swatchLayout_->setContentsMargins(0, 0, 0, 0);
    swatchLayout_->setSpacing(10);
    auto* swatchText = new QVBoxLayout;
    swatchText->setSpacing(4);
    swatchUse_ = SheetParts::caption({}, swatchRow_);
    swatchUse_->setObjectName("swatchUse");
    swatchNote_ = SheetParts::caption({}, swatchRow_);
    swatchNote_->setObjectName("swatchNote");
    swatchText->addWidget(swatchUse_);
    swatchText->addWidget(swatchNote_);
    swatchLayout_->addLayout(swatchText, 1);
    form->addRow(swatchRow_);

    bitNote_ = SheetParts::caption({}, materialBox);
    bitNote_->setObjectName("bitNote");
    form->addRow(bitNote_);
    auto* lengths = new QWidget(materialBox);
    materialLengths_ = new QVBoxLayout(lengths);
    materialLengths_->setContentsMargins(0, 0, 0, 0);
    form->addRow(lengths);
    sections->addWidget(materialBox);

    // Zero position.
    QGroupBox* zeroBox = SheetParts::formSection("Zero position", form, body);
    xyZero_ = new QComboBox(zeroBox);
    xyZero_->setObjectName("xyZero");
    for (XYOrigin o : xyChoices()) xyZero_->addItem(sv(o.label()), int(o.value));
    connect(xyZero_, &QComboBox::activated, this, [this](int i) {
        job_.xyOrigin = XYOrigin(static_cast<XYOrigin::Value>(xyZero_->itemData(i).toInt()));
        refresh();
    });
    form->addRow("XY zero", xyZero_);
    zeroTiledCaption_ = SheetParts::caption(tiledZeroCaption, zeroBox);
    zeroTiledCaption_->setObjectName("zeroTiledCaption");
    form->addRow(zeroTiledCaption_);
    zZero_ = new QComboBox(zeroBox);
    zZero_->setObjectName("zZero");
    for (ZOrigin o : zChoices()) zZero_->addItem(sv(o.label()), int(o.value));
    connect(zZero_, &QComboBox::activated, this, [this](int i) {
        job_.zOrigin = ZOrigin(static_cast<ZOrigin::Value>(zZero_->itemData(i).toInt()));
        refresh();
    });
    form->addRow("Z zero", zZero_);
    auto* cardHost = new QWidget(zeroBox);
    zCardSlot_ = new QVBoxLayout(cardHost);
    zCardSlot_->setContentsMargins(0, 0, 0, 0);
    form->addRow(cardHost);
    auto* safe = new QWidget(zeroBox);
    safeZRow_ = new QVBoxLayout(safe);
    safeZRow_->setContentsMargins(0, 0, 0, 0);
    form->addRow(safe);
    sections->addWidget(zeroBox);

    zeroCaption_ = SheetParts::caption({}, body);
    zeroCaption_->setObjectName("zeroCaption");
    sections->addWidget(zeroCaption_);

    // Tiling.
    QGroupBox* tilingBox = SheetParts::formSection("Tiling", form, body);
    tiling_ = new QCheckBox("Split into tiles (job bigger than the machine)", tilingBox);
    tiling_->setObjectName("tiling");
    // toggled, unlike a picker's activated, also fires when code changes the box; refresh() blocks
    // the signal for that reason.
    connect(tiling_, &QCheckBox::toggled, this, [this](bool on) { setTilingEnabled(on); });
    form->addRow(tiling_);
    form->addRow(buildTiling(tilingBox));
    tilingCaption_ = SheetParts::caption(tiledZeroCaption, tilingBox);
    tilingCaption_->setObjectName("tilingCaption");
    form->addRow(tilingCaption_);
    sections->addWidget(tilingBox);

    // Fields.
    QGroupBox* fieldsBox = SheetParts::formSection("Fields", form, body);
    auto* fieldsRow = new QWidget(fieldsBox);
    auto* fieldsLine = new QHBoxLayout(fieldsRow);
    fieldsLine->setContentsMargins(0, 0, 0, 0);
    fieldsSummary_ = new QLabel(fieldsRow);
    fieldsSummary_->setObjectName("fieldsSummary");
    fieldsSummary_->setWordWrap(true);
    fieldsLine->addWidget(fieldsSummary_, 1, Qt::AlignTop);
    fieldsButton_ = new QPushButton("Fields…", fieldsRow);
    fieldsButton_->setObjectName("fieldsButton");
    fieldsButton_->setToolTip("Names, numbers, dates and lists that fill in text and barcodes, run after run");
    // Checked once, while building. A fieldsSheet assigned later does not reveal the button on a
    // sheet that is already open.
    fieldsButton_->setVisible(bool(fieldsSheet));
    connect(fieldsButton_, &QPushButton::clicked, this, [this] {
        // fieldsSheet is static and can be cleared while this sheet is open, so it is tested again
        // at the click. A null dialog from it also ends the click quietly.
        if (!fieldsSheet) return;
        QDialog* sheet = fieldsSheet(facets_.fields, facets_.document, facets_.changes, this);
        if (!sheet) return;
        sheet->setWindowModality(Qt::WindowModal);
        connect(sheet, &QDialog::finished, this, [this, sheet] {
            // The dialog is still emitting finished at this point, so its deletion waits for the
            // event loop. The refresh() that follows picks up fields added or renamed in it.
            sheet->deleteLater();
            refresh();
        });
        sheet->open();
    });
    fieldsLine->addWidget(fieldsButton_, 0, Qt::AlignTop);
    form->addRow(fieldsRow);
    sections->addWidget(fieldsBox);
    sections->addStretch(1);

    scroll->setWidget(body);
    launchScrollAnchor(scroll);
    column->addWidget(scroll, 1);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(inset, inset, inset, inset);
    footer->addStretch(1);
    cancel_ = new QPushButton("Cancel", this);
    cancel_->setObjectName("cancel");
    // reject closes without calling applyAndClose(), so the edits in job_ are dropped along with
    // the sheet.
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    ok_ = new QPushButton("OK", this);
    ok_->setObjectName("ok");
    ok_->setDefault(true);
    connect(ok_, &QPushButton::clicked, this, [this] { applyAndClose(); });
    footer->addWidget(cancel_);
    footer->addWidget(ok_);
    column->addLayout(footer);

    // Comes last because it fills layouts from several sections, the tiling ones included, and all
    // of them must exist by now.
    rebuildLengths();
    // The width is fixed by the constructor; 720 is only the starting height, and the user can
    // change it.
    resize(sheetWidth, 720);
}

// Empties every layout of length rows before filling any, so a second call replaces the rows
// instead of doubling them.
void JobSetupSheet::rebuildLengths() {
    for (QVBoxLayout* rows : {materialLengths_, safeZRow_, tileLengths_, marginRow_, offsetXRow_, offsetYRow_,
                              registrationLengths_})
        SheetParts::clear(rows);
    addLengthRow(materialLengths_, "Width (X)", [](JobSetup& j) -> double& { return j.width; });
    addLengthRow(materialLengths_, "Height (Y)", [](JobSetup& j) -> double& { return j.height; });
    addLengthRow(materialLengths_, "Thickness (Z)", [](JobSetup& j) -> double& { return j.thickness; });
    addLengthRow(safeZRow_, "Safe Z (above material)", [](JobSetup& j) -> double& { return j.safeZ; });
    addLengthRow(tileLengths_, "Tile width (machine X travel)", [](JobSetup& j) -> double& { return j.tiling.tileWidth; });
    addLengthRow(tileLengths_, "Tile height (machine Y travel)",
                 [](JobSetup& j) -> double& { return j.tiling.tileHeight; });
    addLengthRow(tileLengths_, "Overlap", [](JobSetup& j) -> double& { return j.tiling.overlap; });
    addLengthRow(marginRow_, "less a margin of", [](JobSetup& j) -> double& { return j.tiling.tileMargin; });
    addLengthRow(offsetXRow_, "Shift seams across (X)", [](JobSetup& j) -> double& { return j.tiling.offsetX; });
    addLengthRow(offsetYRow_, "Shift seams up (Y)", [](JobSetup& j) -> double& { return j.tiling.offsetY; });
    // Shown only while the pins are on; the fallback is never written while they are off.
    auto pin = [](double RegistrationSettings::* field) {
        // Turns a pointer to a member into the accessor addLengthRow() expects:
        // pin(&RegistrationSettings::inset) gives a function returning a reference to the inset
        // inside the job's pin settings.
        return [field](JobSetup& j) -> double& {
            // The accessor must return a reference to a real double, so missing settings are
            // created first. On a read this happens in lengthRow()'s temporary copy and is thrown
            // away with it.
            if (!j.tiling.registration) j.tiling.registration = RegistrationSettings{};
            return (*j.tiling.registration).*field;
        };
    };
    addLengthRow(registrationLengths_, "Dowel diameter", pin(&RegistrationSettings::pinDiameter));
    addLengthRow(registrationLengths_, "Holes in from the edges", pin(&RegistrationSettings::inset));
    addLengthRow(registrationLengths_, "Spoilboard hole depth", pin(&RegistrationSettings::holeDepth));
}

// Redraws the whole sheet from job_ and may be called at any time after build(). The swatch and
// the cards are costlier to replace, so they are compared with what is already shown first.
void JobSetupSheet::refresh() {
    // Values set by a button or a switch show at once, and a field that is
    // hidden later commits the value it shows, never a stale one.
    for (auto* field : findChildren<CommittingNumberField*>()) field->refresh();
    const WoodSpecies species = job_.species;
    units_->setCurrentIndex(job_.units == Units::inches ? 0 : 1);
    // findData() turns the stored value back into a row, since the rows are sorted by label.
    material_->setCurrentIndex(material_->findData(int(species.value)));

    const bool solid = species.supportsCut();
    cutRow_->setVisible(solid);
    const SawCut shownCut = job_.cut.value_or(SawCut::flat);
    for (std::size_t i = 0; i < cutButtons_.size(); ++i) cutButtons_[i]->setChecked(SawCut::allCases[i] == shownCut.value);
    cutCaption_->setText(qs(cutCaption(job_.cut)));

    // Grain is offered for named woods only: the generic material, MDF and anything that is not
    // wood hide the row, while the stored direction stays in job_.
    grainRow_->setVisible(species.isWood() && species != WoodSpecies::generic && species != WoodSpecies::mdf);
    for (std::size_t i = 0; i < grainButtons_.size(); ++i)
        grainButtons_[i]->setChecked(GrainDirection::allCases[i] == job_.grainDirection.value);

    swatchRow_->setVisible(species != WoodSpecies::generic);
    // A material without cuts is drawn flat, but job_.cut is left alone. With Rift chosen, moving
    // to such a material shows a flat swatch, and moving back to a solid wood shows Rift again.
    const SawCut swatchCut = solid ? shownCut : SawCut(SawCut::flat);
    const std::tuple swatchKey{species.value, swatchCut.value, job_.grainDirection.value};
    // The null test matters on the first pass, when the value-initialized swatchKey_ could happen
    // to equal the real key and no swatch would be made.
    if (!swatch_ || swatchKey != swatchKey_) {
        SheetParts::retire(swatch_);
        swatch_ = new WoodSwatch(species, swatchCut, job_.grainDirection, swatchRow_);
        // Position 0 keeps a replacement swatch ahead of the text; appending would put it after
        // the captions.
        swatchLayout_->insertWidget(0, swatch_, 0, Qt::AlignVCenter);
        swatchKey_ = swatchKey;
    }
    swatchUse_->setText(species.isWood() ? "Shown with this wood in the 2D view, the 3D preview and Simulate. Visual only."
                                         : "Shown in this color in the 3D preview.");
    const auto missing = WoodSwatch::missingCutNote(species, swatchCut);
    swatchNote_->setText(missing ? qs(*missing) : QString());
    swatchNote_->setVisible(missing.has_value());
    bitNote_->setText(qs(bitPickerNote(species)));

    xyZero_->setCurrentIndex(xyZero_->findData(int(job_.xyOrigin.value)));
    // Locked while tiled, because tidied() would set the origin back to bottom left anyway.
    xyZero_->setEnabled(!job_.tiling.enabled);
    zeroTiledCaption_->setVisible(job_.tiling.enabled);
    zZero_->setCurrentIndex(zZero_->findData(int(job_.zOrigin.value)));
    const auto advice = zZeroAdvice();
    // The card stays only if the advice is unchanged and a card is present exactly when there is
    // advice; otherwise it is replaced or removed.
    if (advice != shownAdvice_ || bool(advice) != bool(zCard_)) {
        SheetParts::retire(zCard_);
        zCard_ = nullptr;
        if (advice) {
            // Accepting the advice moves Z zero to the machine bed. The refresh() then evaluates
            // the advice again and can retire this very card from within its own callback.
            zCard_ = new ZZeroAdviceCard(*advice, [this] {
                job_.zOrigin = ZOrigin::machineBed;
                refresh();
            });
            zCardSlot_->addWidget(zCard_);
        }
        shownAdvice_ = advice;
    }
    {
        // The machine the job uses: its CNC, else its laser.
        std::optional<std::string> machine;
        if (const auto router = routerChoice(); router.machine) machine = router.machine->name;
        else if (const auto laser = laserChoice(); laser.machine) machine = laser.machine->name;
        zeroCaption_->setText(qs(zeroCaption(machine, job_.zOrigin)));
    }

    {
        // setChecked() would emit toggled and pass this redraw off as a click. The braces end the
        // block right after, so real clicks still get through.
        const QSignalBlocker block(tiling_);
        tiling_->setChecked(job_.tiling.enabled);
    }
    tilingCaption_->setVisible(job_.tiling.enabled);
    refreshMachines();
    refreshTiling();

    const bool hasFields = !facets_.document.project().jobFields->empty();
    fieldsSummary_->setText(qs(fieldsSummary()));
    // The invitation shown for a project without fields is drawn like placeholder text, to set it
    // apart from real field names.
    fieldsSummary_->setForegroundRole(hasFields ? QPalette::WindowText : QPalette::PlaceholderText);
}

void JobSetupSheet::applyAndClose() {
    // Tidied before anything is compared or written, so the depth scale and the stored job use the
    // same limited values.
    job_ = tidied(job_);
    // A copy, not a reference: the mutation overwrites the project's job, and the comparisons
    // further down need the previous values.
    const JobSetup old = facets_.document.project().job;
    const JobSetup copy = job_;
    facets_.document.mutate("Job setup", [&](Project& p) {
        p.job = copy;
        // Going from 12 mm to 18 mm scales depths by 1.5. An old thickness of zero would mean
        // dividing by zero, and differences up to 1e-9 count as rounding, not as a change.
        if (old.thickness > 0 && std::abs(copy.thickness - old.thickness) > 1e-9)
            p.scaleDepths(copy.thickness / old.thickness);
    });
    // Selecting machines in the controls is skipped when none changed, so an edit of, say, the
    // margin leaves the current selection there alone.
    if (copy.routerID != old.routerID || copy.noRouter != old.noRouter || copy.laser != old.laser) {
        facets_.exports.rememberJobMachines(copy);
        facets_.exports.selectJobMachinesInControls();
    }
    // Only a post that is set and different is remembered; clearing the choice leaves the last
    // remembered one in place. The laser post below is passed on even when empty.
    if (copy.routerPostID && copy.routerPostID != old.routerPostID) {
        SyncedPrefsModel& prefs = facets_.stores.syncedPrefs();
        prefs.set(*copy.routerPostID, SyncedPrefs::lastPostKey);
        // Queued, so the sync starts from the event loop after this function has returned. It is
        // tied to the changes object and captures the preferences rather than the sheet, so it
        // does not depend on this dialog still existing.
        QMetaObject::invokeMethod(&facets_.changes, [&prefs] { prefs.syncNow(); }, Qt::QueuedConnection);
    }
    if (copy.laserPostID != old.laserPostID) facets_.exports.rememberLaserPost(copy.laserPostID);
    facets_.view.requestZoomToFit();
    accept();
}

} // namespace quarn
