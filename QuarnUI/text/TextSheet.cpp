/*
 * Builds the dialog in which a text is typed and styled, and hands the result on when it is
 * committed. The widgets are filled from state_ once, in the constructor; after that each control
 * writes its new value back into state_, and most then call refresh(), which updates the commit
 * button and the labels derived from that state. The commit button is built last, yet refresh()
 * uses it unconditionally, so the initial values are mostly set before their signals are
 * connected. Ctrl+Return in the text box goes through that same button, so both routes pass one
 * check.
 */
#include "QuarnUI/text/TextSheet.h"

#include <cmath>

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "QuarnCore/Tools/DisplayOrder.h"
#include "QuarnKit/Widgets/CommittingNumberField.h"
#include "QuarnKit/Widgets/QtStrings.h"
#include "QuarnUI/look/OutsideText.h"
#include "QuarnUI/inspector/InspectorStyle.h"
#include "QuarnUI/sheets/FieldInsertRow.h"
#include "QuarnUI/sheets/SheetParts.h"
#include "QuarnUI/toolpaths/AdviceCard.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Texts.h"

namespace quarn {

namespace {

// A tick is 0.001 of spacing: 0.125 becomes slider value 125, and 125 / 1000 gives 0.125 back.
constexpr int spacingSteps = 1000; // slider ticks per unit of spacing
// Sets only the visible height of the text box; a sixth line can still be typed and the box
// scrolls.
constexpr int textLineLimit = 5;

std::vector<std::string> installedFamilies() {
    std::vector<std::string> names;
    for (const QString& f : QFontDatabase::families()) names.push_back(f.toStdString());
    return DisplayOrder::sorted(names);
}

} // namespace

// QFontInfo reports the font Qt actually matched, not the one asked for, so a family that is not
// installed yields the name of its substitute. Only the family is read from it, so plain style and
// a height of 10 serve for every call.
QString TextSheet::shownFamily(const std::string& family) {
    const QFontInfo info(TextGeometry::font(family, false, false, 10).font);
    return info.family();
}

TextSheet::TextSheet(Facets model, Texts::TextPlacement placement, QWidget* parent)
    : QDialog(parent),
      state_({.settings = model.settings, .document = model.document, .fields = model.fields, .texts = model.texts,
              .editing = model.editing},
             std::move(placement)) {
    setObjectName("TextSheet");
    setWindowTitle(qs(state_.title()));
    setFixedWidth(sheetWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    QLabel* title = InspectorStyle::sheetTitle(qs(state_.title()), this);
    title->setObjectName("text.title");
    title->setContentsMargins(inset, inset, inset, 0);
    column->addWidget(title);
    // Decided once, while the sheet is being built; the card does not come or go while the user
    // edits.
    if (state_.reshaped) {
        auto* card = new AdviceCard(AdviceTone::tip, "These letters were reshaped",
                                    "Editing the text redraws its letters — your changes to their shapes will be replaced.",
                                    QString("character.cursor.ibeam"), std::nullopt, nullptr, this);
        card->setObjectName("text.reshaped");
        auto* wrap = new QWidget(this);
        auto* wl = new QVBoxLayout(wrap);
        wl->setContentsMargins(inset, inset, inset, 0);
        wl->addWidget(card);
        column->addWidget(wrap);
    }

    auto* formBox = new QGroupBox(this);
    auto* form = new QFormLayout(formBox);
    const Units units = model.document.project().job.units;

    text_ = new QPlainTextEdit(formBox);
    text_->setObjectName("text.text");
    text_->setAccessibleName("Text");
    // A text imported with a drawing of elsewhere is shown bounded; it stays
    // whole unless typed over.
    text_->setPlainText(OutsideText::body(state_.text).text());
    // Tab moves on to the next field instead of putting a tab character into the text.
    text_->setTabChangesFocus(true);
    // The filter sees key presses before the editor does, which lets eventFilter() take
    // Ctrl+Return away from it.
    text_->installEventFilter(this);
    // Room for five lines from the start: a box that resized as lines came
    // and went would move the fields below it under the pointer.
    text_->setFixedHeight(text_->fontMetrics().lineSpacing() * textLineLimit + 12);
    // Connected after the first fill, so the shortened display text does not replace the full
    // state_.text on opening. The first real edit stores whatever the box then holds. The handler
    // uses fields_ and commit_, both created further down, so nothing may change the text before
    // they exist.
    connect(text_, &QPlainTextEdit::textChanged, this, [this] {
        state_.text = text_->toPlainText().toStdString();
        fields_->refresh();
        refresh();
    });
    form->addRow("Text", text_);
    // An inserted field goes into the text box rather than into state_, so textChanged carries it
    // on as if it had been typed.
    fields_ = new FieldInsertRow(
        model.fields, model.document, model.changes, [this] { return state_.text; },
        [this](std::string t) { text_->setPlainText(qs(t)); }, formBox);
    form->addRow(fields_);

    font_ = new QComboBox(formBox);
    font_->setObjectName("text.font");
    // The family name is stored as item data as well as label; the lookup below and the handler
    // both read the data.
    for (const std::string& f : installedFamilies()) font_->addItem(qs(f), qs(f));
    // The stored name stays as it is; the picker shows the family it resolves to.
    const QString resolved = shownFamily(state_.family);
    // An exact match on the stored name wins; the resolved family is tried only when that name is
    // not in the list.
    const int at = font_->findData(qs(state_.family)) >= 0 ? font_->findData(qs(state_.family)) : font_->findData(resolved);
    if (at >= 0) font_->setCurrentIndex(at);
    // activated fires only when the user picks an entry, so the selection made above cannot
    // overwrite the stored family with its substitute.
    connect(font_, &QComboBox::activated, this, [this](int index) {
        state_.family = font_->itemData(index).toString().toStdString();
        refresh();
    });
    form->addRow("Font", font_);
    auto* bold = new QCheckBox("Bold", formBox);
    bold->setObjectName("text.bold");
    bold->setChecked(state_.bold);
    connect(bold, &QCheckBox::toggled, this, [this](bool on) { state_.bold = on; refresh(); });
    form->addRow(bold);
    auto* italic = new QCheckBox("Italic", formBox);
    italic->setObjectName("text.italic");
    italic->setChecked(state_.italic);
    connect(italic, &QCheckBox::toggled, this, [this](bool on) { state_.italic = on; refresh(); });
    form->addRow(italic);
    QWidget* height = makeLengthField("Capital height",
                                      {[this] { return state_.height; }, [this](double mm) {
                                           state_.setHeight(mm);
                                           refresh();
                                       }},
                                      units, formBox);
    height->setObjectName("text.height");
    form->addRow("Capital height", height);
    std::vector<QAbstractButton*> aligns;
    // The button index is cast straight to TextAlignment, so the labels must keep the enum's
    // order: "Right" is index 2, which is TextAlignment::right.
    QWidget* align = SheetParts::segmented({"Left", "Center", "Right"}, aligns, [this](std::size_t i) {
        state_.alignment = static_cast<TextAlignment>(i);
        refresh();
    }, formBox);
    align->setObjectName("text.align");
    aligns[static_cast<std::size_t>(state_.alignment)]->setChecked(true);
    form->addRow("Align", align);
    column->addWidget(formBox);

    // Read once: whether the sheet has curve controls or the tip is fixed for its lifetime.
    const bool onCurve = state_.curve().has_value();
    if (onCurve) {
        QFormLayout* curveForm = nullptr;
        QGroupBox* curveBox = SheetParts::formSection("Along the curve", curveForm, this);
        curveBox->setObjectName("text.curve");
        std::vector<QAbstractButton*> positions;
        // Same pairing of index and enum as for alignment: above, on, below.
        QWidget* letters = SheetParts::segmented({"Above", "On", "Below"}, positions, [this](std::size_t i) {
            state_.curvePosition = static_cast<CurvePosition>(i);
            refresh();
        }, curveBox);
        positions[static_cast<std::size_t>(state_.curvePosition)]->setChecked(true);
        curveForm->addRow("Letters", letters);
        auto* reverse = new QCheckBox("Reverse direction", curveBox);
        reverse->setObjectName("text.reverse");
        reverse->setChecked(state_.reverse);
        connect(reverse, &QCheckBox::toggled, this, [this](bool on) { state_.reverse = on; refresh(); });
        curveForm->addRow(reverse);
        auto* spacingRow = new QWidget(curveBox);
        auto* sl = new QHBoxLayout(spacingRow);
        sl->setContentsMargins(0, 0, 0, 0);
        spacing_ = new QSlider(Qt::Horizontal, spacingRow);
        spacing_->setObjectName("text.spacing");
        // The range comes before the value, because QSlider clamps a value to the range it has at
        // that moment. Rounding keeps a product that falls just short of a whole tick from losing
        // one.
        spacing_->setRange(static_cast<int>(std::lround(TextSheetModel::minimumSpacing * spacingSteps)),
                           static_cast<int>(std::lround(TextSheetModel::maximumSpacing * spacingSteps)));
        spacing_->setValue(static_cast<int>(std::lround(state_.letterSpacing * spacingSteps)));
        spacingText_ = new QLabel(spacingRow);
        spacingText_->setFixedWidth(48);
        spacingText_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Digits of one width, so the label does not jitter while dragging.
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        // The system's fixed-width font brings its own size; this keeps the label's.
        mono.setPointSizeF(spacingText_->font().pointSizeF());
        spacingText_->setFont(mono);
        sl->addWidget(spacing_, 1);
        sl->addWidget(spacingText_);
        // Connected after setValue, so opening the sheet leaves a spacing between ticks alone.
        // Otherwise 0.1234 would become tick 123 and be stored as 0.123 without the user touching
        // the slider.
        connect(spacing_, &QSlider::valueChanged, this, [this](int v) {
            state_.letterSpacing = static_cast<double>(v) / spacingSteps;
            refresh();
        });
        curveForm->addRow("Letter spacing", spacingRow);
        // Offered only for a new text; when an existing one is edited, state_.keepCurve stays as
        // the state set it.
        if (!state_.placement().editing) {
            keepCurve_ = new QCheckBox("Keep the curve", curveBox);
            keepCurve_->setObjectName("text.keepCurve");
            keepCurve_->setChecked(state_.keepCurve);
            // No refresh() here, unlike the other handlers: ticking this box does not update the
            // button, the note or the spacing label.
            connect(keepCurve_, &QCheckBox::toggled, this, [this](bool on) { state_.keepCurve = on; });
            curveForm->addRow(keepCurve_);
        }
        note_ = InspectorStyle::caption({}, InspectorStyle::Tone::secondary, curveBox);
        note_->setObjectName("text.curveNote");
        curveForm->addRow(note_);
        column->addWidget(curveBox);
    } else {
        QLabel* tip = InspectorStyle::caption(
            "Tip: fonts with overlapping strokes (some variable or script fonts) can carve oddly where strokes cross.",
            InspectorStyle::Tone::secondary, this);
        tip->setObjectName("text.tip");
        tip->setContentsMargins(inset, 8, inset, 0);
        column->addWidget(tip);
    }

    commit_ = SheetParts::cancelAndCommit(this, column, qs(state_.commitTitle()), "text", inset, [this] {
        if (!state_.canCommit()) return;
        state_.commit();
        accept();
    });
    // First point at which all widgets exist, so the button, note and spacing label get their
    // opening state here.
    fields_->refresh();
    refresh();
}

bool TextSheet::eventFilter(QObject* watched, QEvent* event) {
    // Return breaks the line; Ctrl+Return commits.
    if (watched == text_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Tests the Control bit alone, so Ctrl+Shift+Return commits too. Key_Enter is the keypad's
        // key, and on macOS Qt reports Command as ControlModifier.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (key->modifiers() & Qt::ControlModifier)) {
            // click() does nothing on a disabled button, so a text that cannot be committed stays
            // open. The key is swallowed either way and adds no line break.
            commit_->click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Needs commit_ to exist. The note and the spacing label are present only for text on a curve,
// hence the tests.
void TextSheet::refresh() {
    commit_->setEnabled(state_.canCommit());
    if (note_) note_->setText(qs(state_.curveNote()));
    if (spacingText_) spacingText_->setText(qs(TextSheetModel::spacingLabel(state_.letterSpacing)));
}

// Without a current placement the sheet opens on a default-constructed one. The dialog is returned
// without being shown, and a non-null parent owns it.
QDialog* makeTextSheet(TextSheet::Facets model, QWidget* parent) {
    const auto placement = model.texts.textPlacement();
    return new TextSheet(model, placement ? *placement : Texts::TextPlacement{}, parent);
}

TextSheet::~TextSheet() {
    // The fields commit through this sheet when they hide: they leave while it is whole.
    qDeleteAll(findChildren<CommittingNumberField*>());
}

} // namespace quarn
