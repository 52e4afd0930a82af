/*
 * Builds the dialog that sets up an array of copies, and the alert that confirms deleting one. The
 * controls read their values from state_ and write them back through state_.edit() or one of its
 * setters, then call refresh(), which re-reads the number fields and the summary card. Changing
 * the layout or the stop checkbox also changes which rows exist, so those two handlers call
 * buildSection() before refresh(). Closing ends in done(), which cancels the preview unless the
 * commit handler has set committed_ beforehand.
 */
#include "QuarnUI/arrays/ArraySheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

#include "QuarnKit/Widgets/CommittingNumberField.h"
#include "QuarnKit/Widgets/QtStrings.h"
#include "QuarnKit/Widgets/SmallFields.h"
#include "QuarnUI/inspector/InspectorStyle.h"
#include "QuarnUI/look/ViewStyle.h"
#include "QuarnUI/sheets/SheetParts.h"
#include "QuarnUI/look/LayersStyle.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Arrays.h"

namespace quarn {

namespace {

// The summary card's tinted rounded box.
class ArrayCardBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor tint = LayersStyle::actionBlue;
        // The strength is picked at paint time from the window colour, so the box follows a
        // palette change: a window lightness of 0.2 gives 18% blue, one of 0.9 gives 6%.
        tint.setAlphaF(palette().color(QPalette::Window).lightnessF() < 0.5 ? 0.18 : 0.06);
        p.setPen(Qt::NoPen);
        p.setBrush(tint);
        p.drawRoundedRect(QRectF(rect()), 10, 10);
    }
};

// Besides building the row, this records the number field found inside it, because refresh()
// reaches only the fields listed in `fields`. The list does not own them; the pointers are good
// just as long as the row lives.
QWidget* lengthRow(const QString& title, RealBinding mm, Units units, QWidget* parent,
                   std::vector<CommittingNumberField*>& fields) {
    QWidget* row = makeLengthField(title, std::move(mm), units, parent);
    if (auto* f = row->findChild<CommittingNumberField*>()) fields.push_back(f);
    return row;
}

} // namespace

// The draft is moved into state_, so nothing typed here touches the caller's draft. The card
// labels and commit_ have to exist before the closing refresh(), which uses them without null
// checks.
ArraySheet::ArraySheet(Arrays& arrays, const Document& document, Arrays::ArrayDraft draft, QWidget* parent)
    : QDialog(parent), document_(document), state_(arrays, document, std::move(draft)) {
    setObjectName("ArraySheet");
    setWindowTitle(qs(state_.title()));
    setFixedSize(sheetWidth, sheetHeight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    auto* hl = new QVBoxLayout(header);
    hl->setContentsMargins(inset, inset, inset, 0);
    hl->setSpacing(4);
    QLabel* title = InspectorStyle::sheetTitle(qs(state_.title()), header);
    title->setObjectName("array.title");
    hl->addWidget(title);
    hl->addWidget(InspectorStyle::secondaryText("Linked copies: change the original and they follow.", false, header));
    column->addWidget(header);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(scroll);
    auto* bl = new QVBoxLayout(body);
    bl->setContentsMargins(inset, 12, inset, 0);
    bl->setSpacing(10);
    // The button index is cast straight to ArrayLayoutKind, and the reverse cast below picks the
    // checked button, so the order of these labels must match the enum's values.
    QWidget* picker = SheetParts::segmented({"Grid", "Circle", "Fill material"}, layouts_, [this](std::size_t i) {
        const auto kind = static_cast<ArrayLayoutKind>(i);
        // Choosing the layout already in use stops here, so the section and its fields are not
        // rebuilt for nothing.
        if (kind == state_.settings().layout) return;
        state_.edit([kind](ArraySettings& a) { a.layout = kind; });
        // The rebuild comes first because it replaces the contents of fields_; refresh() then
        // works on the new fields and not on those of the section being dropped.
        buildSection();
        refresh();
    }, body);
    picker->setObjectName("array.layout");
    picker->setAccessibleName("Layout");
    // If checking the button reaches the handler above, the equality test there returns at once.
    // That matters because sectionHolder_, which buildSection() needs, is created only after this
    // line.
    layouts_[static_cast<std::size_t>(state_.settings().layout)]->setChecked(true);
    bl->addWidget(picker);
    // A layout that serves as a fixed slot: each rebuilt section goes in here and so stays between
    // the picker and the card.
    sectionHolder_ = new QVBoxLayout;
    sectionHolder_->setContentsMargins(0, 0, 0, 0);
    bl->addLayout(sectionHolder_);

    auto* card = new ArrayCardBox(body);
    card->setObjectName("array.card");
    auto* cl = new QVBoxLayout(card);
    cl->setContentsMargins(12, 12, 12, 12);
    cl->setSpacing(8);
    headline_ = new QLabel(card);
    headline_->setObjectName("array.headline");
    headline_->setWordWrap(true);
    QFont bold = headline_->font();
    bold.setBold(true);
    headline_->setFont(bold);
    split_ = new QLabel(card);
    split_->setWordWrap(true);
    shortRun_ = new QLabel(card);
    shortRun_->setWordWrap(true);
    ViewStyle::tint(shortRun_, [](QPalette& p) { p.setColor(QPalette::WindowText, ViewStyle::warningText(p)); });
    skipped_ = InspectorStyle::caption({}, InspectorStyle::Tone::secondary, card);
    for (QLabel* l : {headline_, split_, shortRun_, skipped_}) cl->addWidget(l);
    bl->addWidget(card);
    bl->addStretch(1);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);

    // The handler tests canCommit() itself and does not rely on the button's enabled state.
    // committed_ must be set before accept(), because accept() calls done(), which would otherwise
    // cancel the preview after the commit.
    commit_ = SheetParts::cancelAndCommit(this, column, qs(state_.commitTitle()), "array", inset, [this] {
        if (!state_.canCommit()) return;
        state_.commit();
        committed_ = true;
        accept();
    });

    // The first preview stores the summary that refresh() then shows in the card. buildSection()
    // has to run before refresh() so that the fields exist when it goes through them.
    state_.appear();
    buildSection();
    refresh();
}

// Replaces the settings form with one for the current layout. fields_ and stopRow_ point into the
// old section, so they are emptied before anything new is added; a stale entry would be used by
// the next refresh().
void ArraySheet::buildSection() {
    // The stop checkbox calls this from its own toggled signal, so the sender may sit inside the
    // section being replaced. A plain delete here would destroy it in the middle of that signal.
    if (section_) SheetParts::retire(section_);
    fields_.clear();
    stopRow_ = nullptr;
    const Units units = document_.project().job.units;
    QFormLayout* form = nullptr;
    const ArrayLayoutKind kind = state_.settings().layout;
    QGroupBox* box = SheetParts::formSection({}, form, this);
    section_ = box;
    box->setObjectName("array.section");
    // Wraps a small setter as a callback that runs it through state_.edit() and then refreshes.
    // The value is generic, so the same wrapper serves int steppers and double lengths. `apply` is
    // captured by copy because the callback outlives this function.
    auto settingsEdit = [this](auto apply) {
        return [this, apply](auto v) {
            state_.edit([&](ArraySettings& a) { apply(a, v); });
            refresh();
        };
    };
    QString footer;
    switch (kind) {
    case ArrayLayoutKind::grid: {
        // Each direction is limited to 1 through 100, so the steppers can reach at most 100 × 100
        // = 10,000 places.
        auto* rows = new StepperRow("Rows", [this] { return static_cast<int>(state_.settings().rows); },
                                    settingsEdit([](ArraySettings& a, int v) { a.rows = v; }), 1,
                                    ArraySheetModel::maxRowsOrColumns, 1, std::nullopt, box);
        rows->setObjectName("array.rows");
        form->addRow(rows);
        auto* cols = new StepperRow("Columns", [this] { return static_cast<int>(state_.settings().columns); },
                                    settingsEdit([](ArraySettings& a, int v) { a.columns = v; }), 1,
                                    ArraySheetModel::maxRowsOrColumns, 1, std::nullopt, box);
        cols->setObjectName("array.columns");
        form->addRow(cols);
        auto* spacing = new QComboBox(box);
        spacing->addItems({"Center to center", "Gap between"});
        spacing->setCurrentIndex(state_.settings().centreSpacing ? 0 : 1);
        // Index 0 means center to center. Only the flag changes; the Across and Down numbers keep
        // their values. The activated signal fires on a user's choice alone, so setting the index
        // above causes no edit.
        connect(spacing, &QComboBox::activated, this, [this](int i) {
            state_.edit([i](ArraySettings& a) { a.centreSpacing = i == 0; });
            refresh();
        });
        form->addRow("Spacing", spacing);
        form->addRow("Across", lengthRow("Across", {[this] { return state_.settings().gapX; },
                                                    settingsEdit([](ArraySettings& a, double v) { a.gapX = v; })},
                                         units, box, fields_));
        form->addRow("Down", lengthRow("Down", {[this] { return state_.settings().gapY; },
                                                settingsEdit([](ArraySettings& a, double v) { a.gapY = v; })},
                                       units, box, fields_));
        auto* corner = new QComboBox(box);
        corner->setObjectName("array.corner");
        const auto corners = ArraySheetModel::cornerOrder();
        for (ArrayCorner c : corners) corner->addItem(qs(std::string(ArraySettings::label(c))));
        // The menu is ordered by cornerOrder(), not by enum value, so the index is the corner's
        // position in that list: the third entry gives 2.
        corner->setCurrentIndex(static_cast<int>(
            std::find(corners.begin(), corners.end(), state_.settings().startCorner) - corners.begin()));
        // The list is captured by copy, since the local one is gone once this function returns and
        // the index must be looked up in the same order the menu was filled with.
        connect(corner, &QComboBox::activated, this, [this, corners](int i) {
            state_.edit([&](ArraySettings& a) { a.startCorner = corners[static_cast<std::size_t>(i)]; });
            refresh();
        });
        form->addRow("Start corner", corner);
        footer = "The original is the first copy, in the start corner.";
        break;
    }
    case ArrayLayoutKind::circle: {
        auto* count = new StepperRow("Copies", [this] { return static_cast<int>(state_.settings().count); },
                                     settingsEdit([](ArraySettings& a, int v) { a.count = v; }),
                                     ArraySheetModel::minCopies, ArraySheetModel::maxCopies, 1, std::nullopt, box);
        count->setObjectName("array.count");
        form->addRow(count);
        // Radius, center and start angle use the model's own setters because these check the value
        // first. Typing 0 as the radius stores 0.01, and refresh() makes the field read the stored
        // value again.
        form->addRow("Radius", lengthRow("Radius", {[this] { return state_.settings().radius; }, [this](double v) {
                                                       state_.setRadius(v);
                                                       refresh();
                                                   }},
                                         units, box, fields_));
        // The center is computed from the settings and the position of the sources each time it is
        // read, and is shown relative to the job's origin. Every edit ends in refresh(), which
        // keeps both center fields current.
        QWidget* cx = lengthRow("Center X", {[this] { return state_.shownCentre().x; }, [this](double v) {
                                                 state_.setCentreX(v);
                                                 refresh();
                                             }},
                                units, box, fields_);
        cx->setObjectName("array.centreX");
        form->addRow("Center X", cx);
        QWidget* cy = lengthRow("Center Y", {[this] { return state_.shownCentre().y; }, [this](double v) {
                                                 state_.setCentreY(v);
                                                 refresh();
                                             }},
                                units, box, fields_);
        cy->setObjectName("array.centreY");
        form->addRow("Center Y", cy);
        auto* onMaterial = new QPushButton("Center on the material", box);
        onMaterial->setObjectName("array.centreOnMaterial");
        connect(onMaterial, &QPushButton::clicked, this, [this] {
            state_.centreOnMaterial();
            refresh();
        });
        form->addRow(onMaterial);
        // Degrees need no length units, so this field is built directly and not through
        // lengthRow(). It therefore has to be added to fields_ by hand, or refresh() would skip
        // it.
        auto* angleField = new CommittingNumberField(
            "Start angle", {[this] { return state_.settings().startAngle; }, [this](double v) {
                                state_.setStartAngle(v);
                                refresh();
                            }},
            2, false, box);
        angleField->setObjectName("array.startAngle");
        angleField->setMinimumWidth(70);
        fields_.push_back(angleField);
        auto* angleRow = new QWidget(box);
        auto* al = new QHBoxLayout(angleRow);
        al->setContentsMargins(0, 0, 0, 0);
        al->setSpacing(4);
        al->addWidget(angleField);
        al->addWidget(makeUnitText("°", 24, angleRow));
        form->addRow("Start angle", angleRow);
        auto* face = new QCheckBox("Turn copies to face the center", box);
        // Set before connecting, because toggled also fires for changes made in code and would
        // otherwise run an edit while the form is being built.
        face->setChecked(state_.settings().faceCentre);
        connect(face, &QCheckBox::toggled, this, [this](bool on) {
            state_.edit([on](ArraySettings& a) { a.faceCentre = on; });
            refresh();
        });
        form->addRow(face);
        footer = "The original sits on the circle at the start angle; copies go round counterclockwise.";
        break;
    }
    case ArrayLayoutKind::fill: {
        form->addRow("Gap", lengthRow("Gap", {[this] { return state_.settings().fillGap; },
                                              settingsEdit([](ArraySettings& a, double v) { a.fillGap = v; })},
                                      units, box, fields_));
        form->addRow("Margin", lengthRow("Margin", {[this] { return state_.settings().margin; },
                                                    settingsEdit([](ArraySettings& a, double v) { a.margin = v; })},
                                         units, box, fields_));
        auto* turns = new QCheckBox("Allow 90° turns", box);
        turns->setChecked(state_.settings().allowTurns);
        connect(turns, &QCheckBox::toggled, this, [this](bool on) {
            state_.edit([on](ArraySettings& a) { a.allowTurns = on; });
            refresh();
        });
        form->addRow(turns);
        auto* stop = new QCheckBox("Stop at a number of copies", box);
        stop->setObjectName("array.stop");
        // The order is essential here: with the handler already connected, checking the box would
        // overwrite the stored limit with the current layout count and re-enter buildSection()
        // halfway through.
        stop->setChecked(state_.stopsAtACount());
        // The "Stop at" row exists only while a limit is set, so the section is rebuilt for the
        // row to come or go.
        connect(stop, &QCheckBox::toggled, this, [this](bool on) {
            state_.setStopsAtACount(on);
            buildSection();
            refresh();
        });
        form->addRow(stop);
        if (state_.stopsAtACount()) {
            // The stepper starts at 1 because a maxCopies of 0 means no limit; reaching 0 would
            // switch off the very option this row belongs to.
            auto* at = new StepperRow("Stop at", [this] { return static_cast<int>(state_.settings().maxCopies); },
                                      settingsEdit([](ArraySettings& a, int v) { a.maxCopies = v; }), 1,
                                      ArraySheetModel::maxStopAt, 1, std::nullopt, box);
            at->setObjectName("array.stopAt");
            stopRow_ = at;
            form->addRow(at);
        }
        footer = "Rows across the material by outline box. The original moves to the first spot.";
        break;
    }
    }
    form->addRow(SheetParts::caption(footer, box));
    sectionHolder_->addWidget(box);
}

// Brings the widgets in line with state_ after an edit. Only the fields in fields_ are re-read;
// steppers, menus and checkboxes are not touched.
void ArraySheet::refresh() {
    for (CommittingNumberField* f : fields_) f->refresh();
    const ArraySheetModel::Card c = state_.card();
    headline_->setText(qs(c.headline));
    // A line without text is hidden as well as cleared, since a hidden label takes no room in the
    // card's layout while an empty one would leave a gap.
    split_->setText(c.split ? qs(*c.split) : QString());
    split_->setVisible(c.split.has_value());
    shortRun_->setText(c.shortRun ? qs(*c.shortRun) : QString());
    shortRun_->setVisible(c.shortRun.has_value());
    skipped_->setText(c.skipped ? qs(*c.skipped) : QString());
    skipped_->setVisible(c.skipped.has_value());
    // The button depends on the same summary as the headline, so it is disabled exactly when the
    // card says that nothing can be arrayed.
    commit_->setEnabled(state_.canCommit());
}

// accept() and reject() both end here, so Cancel, Escape and the window's close button share this
// one path.
void ArraySheet::done(int result) {
    // Any close without a commit leaves no preview behind.
    if (!committed_) state_.cancel();
    QDialog::done(result);
}

// Returns null when no draft is open, so the caller has to check. The sheet gets a copy of the
// draft.
QDialog* makeArraySheet(Arrays& arrays, const Document& document, QWidget* parent) {
    if (!arrays.arrayDraft()) return nullptr;
    return new ArraySheet(arrays, document, *arrays.arrayDraft(), parent);
}

// The second placeholder carries the word ending together with the verb: 1 gives "its 1 copy are
// deleted", with the original and the copy as a plural subject, and 0 takes the "ies" form.
QString arrayDeleteMessage(std::int64_t copies) {
    return QString("The original and its %1 cop%2 deleted.").arg(copies).arg(copies == 1 ? "y are" : "ies are");
}

// Returns the box without showing it. Cancel is both the default and the escape button, so neither
// Return nor Escape deletes anything by accident.
QMessageBox* makeArrayDeleteAlert(Editing& editing, const Editing::PendingArrayDelete& pending, QWidget* parent) {
    auto* box = new QMessageBox(parent);
    box->setObjectName("arrayDelete");
    box->setWindowModality(Qt::WindowModal);
    box->setText("Delete the array?");
    box->setInformativeText(arrayDeleteMessage(pending.copies));
    QPushButton* cancel = box->addButton(QMessageBox::Cancel);
    QPushButton* del = box->addButton("Delete", QMessageBox::DestructiveRole);
    del->setObjectName("arrayDelete.delete");
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // `pending` is captured by value because the caller's reference may be gone when the box
    // closes; `editing` is held by reference and must outlive the box. The pending delete is
    // cleared only if it is still the one this box asked about, so a newer request is left alone.
    QObject::connect(box, &QMessageBox::finished, box, [&editing, box, del, pending] {
        if (box->clickedButton() == del)
            editing.deleteConfirmedArray(pending);
        else if (editing.pendingArrayDelete() == pending)
            editing.setPendingArrayDelete(std::nullopt);
    });
    return box;
}

// Left to QWidget's destructor, the fields would go only after state_ has been destroyed, and
// their callbacks would reach into a dead model.
ArraySheet::~ArraySheet() {
    // The fields commit through this sheet when they hide: they leave while it is whole.
    qDeleteAll(findChildren<CommittingNumberField*>());
}

} // namespace quarn
