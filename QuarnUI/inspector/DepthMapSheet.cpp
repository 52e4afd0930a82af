/*
 * Lets the user choose how a model's depth map is saved as a picture and starts the save. The
 * choices live in the settings: the controls write them there, and both refresh() and the save
 * read them back through options(), so the size shown and the picture saved rest on the same
 * values. The height map is read once, when the sheet is built, while the model and its frame are
 * looked up at each refresh. The sheet closes itself when Imports drops its show flag, and done()
 * drops that flag when the sheet is closed another way.
 */
#include "QuarnUI/inspector/DepthMapSheet.h"
#include "QuarnUI/model/Imports.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnKit/Widgets/CommittingNumberField.h"
#include "QuarnKit/Widgets/FormStyling.h"
#include "QuarnKit/Widgets/QtStrings.h"
#include "QuarnUI/inspector/InspectorStyle.h"
#include "QuarnUI/look/ViewStyle.h"
#include "QuarnUI/toolpaths/AdviceCard.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/ModelChanges.h"

namespace quarn {

namespace {

// Two checkable buttons acting as one segmented picker.
QWidget* segmented(const QString& first, const QString& second, QAbstractButton*& a, QAbstractButton*& b,
                   QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The group makes the two buttons exclude each other. It is a child of row and goes with it.
    auto* group = new QButtonGroup(row);
    // Each pair holds the address of the caller's pointer, so the assignment at the end of the
    // loop reaches a or b even though the pair is a copy.
    for (auto [button, title] : {std::pair{&a, first}, std::pair{&b, second}}) {
        auto* t = new QToolButton(row);
        t->setText(title);
        t->setCheckable(true);
        t->setAccessibleName(title);
        markSegment(t);
        group->addButton(t);
        layout->addWidget(t);
        *button = t;
    }
    group->setExclusive(true);
    layout->addStretch(1);
    return row;
}

constexpr const char* sixteenCaption = "65,536 shades of gray keep smooth slopes smooth. Best for most programs.";
constexpr const char* eightCaption = "256 shades of gray. Use this for programs that can't open 16-bit pictures.";

} // namespace

// With nothing stored this gives 16 bits, the model's own size and white as the highest part.
DepthMapImage::Options DepthMapSheet::options(const SettingsStore& settings) {
    DepthMapImage::Options o;
    o.bitDepth = settings.boolean(sixteenBitKey).value_or(true) ? DepthMapImage::BitDepth::sixteen
                                                                : DepthMapImage::BitDepth::eight;
    // dpi stays empty unless the user chose to set one, and empty stands for the model's own size.
    // The stored number is left alone, so it is back when Choose DPI is picked again.
    if (settings.boolean(useDpiKey).value_or(false)) o.dpi = settings.number(dpiKey).value_or(defaultDpi);
    o.invert = settings.boolean(invertKey).value_or(false);
    return o;
}

void DepthMapSheet::storeDpi(SettingsStore& settings, double dpi) {
    // NaN would pass through std::clamp unchanged, so numbers that aren't finite are refused and
    // the stored value stays as it was.
    if (!std::isfinite(dpi)) return;
    settings.setValue(dpiKey, std::clamp(dpi, DepthMapImage::minDpi, DepthMapImage::maxDpi));
}

std::string DepthMapSheet::sizeHeadline(const std::optional<HeightMap>& map, const std::optional<Rect2>& frame,
                                        const DepthMapImage::Options& options) {
    // The pixel size needs both the height map and the frame; until both are there a placeholder
    // is shown.
    if (!map || !frame) return "Reading the model…";
    const auto size = DepthMapImage::pixelSize(*map, frame->maxX - frame->minX, frame->maxY - frame->minY, options.dpi);
    return fmt::format("{} × {} pixels", size.width, size.height);
}

std::string DepthMapSheet::sizeMessage(const std::optional<HeightMap>& map, const std::optional<Rect2>& frame,
                                       const std::optional<PlacedModel>& placed, Units units,
                                       const DepthMapImage::Options& options) {
    // Without map, frame or model there is nothing true to say, so the message is empty.
    if (!map || !frame || !placed) return {};
    const double w = frame->maxX - frame->minX, h = frame->maxY - frame->minY;
    const auto size = DepthMapImage::pixelSize(*map, w, h, options.dpi);
    const std::string unit(units.abbreviation());
    // Worked out from the pixels the picture will have, so it also gives a figure when no DPI was
    // chosen. The frame is in millimeters: 1000 pixels over 254 mm are 1000 / (254 / 25.4) = 100
    // DPI.
    const double dpi = static_cast<double>(size.width) / (w / 25.4);
    return "It opens elsewhere at " + units.format(w) + " × " + units.format(h) + " " + unit + ", the model's size (" +
           fmt::format("{:.0f}", dpi) + " DPI). Black to white is " + units.format(placed->depth) + " " + unit +
           " deep; set that depth when you import it.";
}

DepthMapSheet::DepthMapSheet(Facets model, QWidget* parent) : QDialog(parent), model_(model) {
    setObjectName("DepthMapSheet");
    setWindowTitle("Save Depth Map");
    setFixedWidth(sheetWidth);
    setProperty("commitsNumbersWhileTyping", true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    QLabel* title = InspectorStyle::sheetTitle("Save Depth Map", this);
    title->setContentsMargins(inset, inset, inset, 0);
    column->addWidget(title);
    subtitle_ = InspectorStyle::secondaryText({}, false, this);
    subtitle_->setObjectName("depthMap.subtitle");
    subtitle_->setContentsMargins(inset, 2, inset, 0);
    column->addWidget(subtitle_);

    auto* form = new QWidget(this);
    auto* sections = new QVBoxLayout(form);
    sections->setContentsMargins(inset, 12, inset, 0);
    sections->setSpacing(10);
    // The lambdas below run long after the constructor has returned, so they capture this pointer
    // by value.
    SettingsStore* settings = &model_.settings;

    auto* shades = new QGroupBox(form);
    auto* shadesLayout = new QFormLayout(shades);
    shadesLayout->addRow("Shades", segmented("16-bit", "8-bit", sixteen_, eight_, shades));
    shadesCaption_ = InspectorStyle::secondaryText({}, true, shades);
    shadesCaption_->setObjectName("depthMap.shadesCaption");
    shadesLayout->addRow(shadesCaption_);
    sections->addWidget(shades);

    auto* sizeBox = new QGroupBox(form);
    auto* sizeLayout = new QFormLayout(sizeBox);
    sizeLayout->addRow("Size", segmented("Model's own", "Choose DPI", ownSize_, chooseDpi_, sizeBox));
    // The field reads from and writes to the settings through these two functions. Numbers pass
    // through storeDpi(), so what is stored is within the allowed range.
    dpiField_ = new CommittingNumberField(
        "Pixels per inch",
        {[settings] { return settings->number(dpiKey).value_or(defaultDpi); },
         [settings](double v) { storeDpi(*settings, v); }},
        1, false, sizeBox);
    dpiField_->setObjectName("depthMap.dpi");
    dpiField_->setPlaceholderText("DPI");
    dpiField_->setFixedWidth(70);
    dpiRow_ = new QWidget(sizeBox);
    auto* dpiLayout = new QHBoxLayout(dpiRow_);
    dpiLayout->setContentsMargins(0, 0, 0, 0);
    dpiLayout->addWidget(new QLabel("Pixels per inch", dpiRow_));
    dpiLayout->addStretch(1);
    dpiLayout->addWidget(dpiField_);
    sizeLayout->addRow(dpiRow_);
    sections->addWidget(sizeBox);

    auto* senseBox = new QGroupBox(form);
    auto* senseLayout = new QVBoxLayout(senseBox);
    invert_ = new QCheckBox("White is deep", senseBox);
    invert_->setObjectName("depthMap.invert");
    senseLayout->addWidget(invert_);
    senseLayout->addWidget(InspectorStyle::secondaryText(
        "Turn this on for programs that cut the white parts deepest. Off, white is the highest part.", true,
        senseBox));
    sections->addWidget(senseBox);

    // The texts given here only hold the place; refresh() replaces headline and message.
    card_ = new AdviceCard(AdviceTone::tip, "Reading the model…", {}, QString("photo"), std::nullopt, nullptr, form);
    card_->setObjectName("depthMap.summary");
    card_->setContentsMargins(0, 4, 0, 4);
    sections->addWidget(card_);
    column->addWidget(form);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(inset, inset, inset, inset);
    buttons->addStretch(1);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("depthMap.cancel");
    // Keeps Enter from pressing Cancel when it has the focus; Save is the default button.
    cancel->setAutoDefault(false);
    save_ = new QPushButton("Save…", this);
    save_->setObjectName("depthMap.save");
    save_->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(save_);
    column->addLayout(buttons);

    // Switching segments fires toggled on both buttons. Only the one that was turned on writes the
    // setting, so the one turned off can't overwrite it.
    connect(sixteen_, &QAbstractButton::toggled, this, [this, settings](bool on) {
        if (on) settings->setValue(sixteenBitKey, true);
        refresh();
    });
    connect(eight_, &QAbstractButton::toggled, this, [this, settings](bool on) {
        if (on) settings->setValue(sixteenBitKey, false);
        refresh();
    });
    connect(ownSize_, &QAbstractButton::toggled, this, [this, settings](bool on) {
        if (on) settings->setValue(useDpiKey, false);
        refresh();
    });
    // Once this is stored, options() carries a DPI, and that is what makes refresh() show the row
    // with the number.
    connect(chooseDpi_, &QAbstractButton::toggled, this, [this, settings](bool on) {
        if (on) settings->setValue(useDpiKey, true);
        refresh();
    });
    // textEdited fires for the user's typing but not when code sets the text. editingFinished adds
    // the refresh for Enter and for leaving the field.
    connect(dpiField_, &QLineEdit::textEdited, this, [this] { refresh(); });
    connect(dpiField_, &QLineEdit::editingFinished, this, [this] { refresh(); });
    connect(invert_, &QAbstractButton::toggled, this, [this, settings](bool on) {
        // Unlike the segments, a single box stands for both answers, so on and off are both
        // stored.
        settings->setValue(invertKey, on);
        refresh();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, [this] {
        const auto m = placed();
        // The button is disabled in this state too, but the model is looked up again at the click
        // and may have gone since the last refresh.
        if (!m || !map_) return;
        // Taking the focus away ends an edit in the DPI field, so its number is in the settings
        // before options() reads them.
        if (QWidget* focused = focusWidget()) focused->clearFocus();
        // A saved picture clears the flag, and the flag's change closes the sheet.
        model_.imports.saveDepthMap(m->id, options(model_.settings));
    });
    connect(&model_.changes, &ModelChanges::changed, this, [this](ModelChanges::Change c) {
        // Reacts only to changes about sheets. The isVisible() test keeps a sheet that is already
        // closing from being accepted a second time.
        if (c & ModelChanges::Topic::Sheets && !model_.imports.showDepthMapExport() && isVisible()) accept();
    });

    // Must come before the buttons are set: their toggled handlers are connected by now and call
    // refresh(), which shows the size from map_.
    readMap();
    // Setting the boxes runs the handlers, which store the values just read. A choice that was
    // never stored is thereby saved with its default.
    const bool sixteen = settings->boolean(sixteenBitKey).value_or(true);
    (sixteen ? sixteen_ : eight_)->setChecked(true);
    (settings->boolean(useDpiKey).value_or(false) ? chooseDpi_ : ownSize_)->setChecked(true);
    invert_->setChecked(settings->boolean(invertKey).value_or(false));
    refresh();
}

// Looks for the model in three steps: the one the export was asked for, then the selected one,
// then the project's first. An id that no longer matches a model falls through to the next step.
// Empty only when the project has no models.
std::optional<PlacedModel> DepthMapSheet::placed() const {
    const Project& project = model_.document.project();
    if (const auto& id = model_.imports.depthMapModelID())
        for (const PlacedModel& m : *project.models)
            if (m.id == *id) return m;
    if (auto m = project.selectedModel(model_.editing.selection())) return m;
    if (!project.models->empty()) return project.models->front();
    return std::nullopt;
}

// The bounds of the model's frame path give the picture's real width and height. Empty when there
// is no model or its frame isn't in the project.
std::optional<Rect2> DepthMapSheet::frameRect() const {
    const auto m = placed();
    if (!m) return std::nullopt;
    const VectorPath* frame = model_.document.project().path(m->frameID);
    if (!frame) return std::nullopt;
    return frame->bounds();
}

// Starts by dropping the old map, so having no model or failing to build its map leaves map_
// empty, and refresh() then keeps Save disabled.
void DepthMapSheet::readMap() {
    map_.reset();
    if (const auto m = placed()) {
        try {
            map_ = m->heightMap();
        } catch (const std::exception&) {
            map_.reset();
        }
    }
}

// Rebuilds every text from the settings and the project as they are now. Handlers must store their
// value before calling it.
void DepthMapSheet::refresh() {
    const auto m = placed();
    subtitle_->setText(m ? "A grayscale picture of the model seen from above. Other programs can turn it back into a "
                           "3D surface."
                         : "Select a 3D model first.");
    const DepthMapImage::Options o = options(model_.settings);
    shadesCaption_->setText(o.bitDepth == DepthMapImage::BitDepth::sixteen ? sixteenCaption : eightCaption);
    // The number field shows only while a DPI is in use.
    dpiRow_->setVisible(o.dpi.has_value());
    const auto frame = frameRect();
    card_->setHeadline(qs(sizeHeadline(map_, frame, o)));
    card_->setMessage(qs(sizeMessage(map_, frame, m, model_.document.project().job.units, o)));
    save_->setEnabled(m && map_);
    // Texts of another length change the height the sheet needs.
    if (layout()) layout()->activate();
    // The hidden or shown DPI row counts in the new size only after the layout has been activated
    // above.
    adjustSize();
}

// The base call comes first because it hides the dialog. Clearing the flag can set off the change
// handler, which then finds the sheet no longer visible and leaves it alone.
void DepthMapSheet::done(int result) {
    QDialog::done(result);
    model_.imports.setShowDepthMapExport(false);
}

} // namespace quarn
