/*
 * Builds the dialog that edits an OptimizeSheetModel and runs it. The widgets own none of the
 * choices: switches, length fields and the bit list write straight into the model's members, and
 * refresh() copies the model's answers back to the buttons and labels. Pressing Optimize runs the
 * model and leaves the dialog open with the report. Since the fields refer into state_, they have
 * to be gone before it is.
 */
#include "QuarnUI/optimize/OptimizeSheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "QuarnKit/Widgets/CommittingNumberField.h"
#include "QuarnKit/Widgets/QtStrings.h"
#include "QuarnUI/inspector/InspectorStyle.h"
#include "QuarnUI/model/Document.h"

namespace quarn {

OptimizeSheet::OptimizeSheet(Stores& stores, const Document& document, Editing& editing, QWidget* parent)
    : QDialog(parent), state_(stores, document, editing) {
    setObjectName("OptimizeSheet");
    setWindowTitle("Optimize for CNC");
    setFixedWidth(sheetWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QLabel* title = InspectorStyle::sheetTitle("Optimize for CNC", this);
    title->setContentsMargins(inset, inset, inset, 0);
    column->addWidget(title);
    // Set once: the count is the one at the moment the sheet is made.
    QLabel* scope = InspectorStyle::secondaryText(qs(state_.scopeLine()), false, this);
    scope->setObjectName("optimize.scope");
    scope->setContentsMargins(inset, 2, inset, 0);
    column->addWidget(scope);

    auto* body = new QWidget(this);
    auto* sections = new QVBoxLayout(body);
    sections->setContentsMargins(inset, 12, inset, 0);
    sections->setSpacing(10);
    const Units units = document.project().job.units;
    OptimizeSheetModel* s = &state_;
    // One section: a switch and the row it shows while on.
    auto section = [&](const QString& name, const char* id, bool& on, QWidget* shown) {
        auto* box = new QGroupBox(body);
        auto* form = new QFormLayout(box);
        auto* toggle = new QCheckBox(name, box);
        toggle->setObjectName(QString("optimize.") + id);
        // Set before the connect below. Otherwise a switch that starts on would call refresh(),
        // which uses buttons that do not exist yet.
        toggle->setChecked(on);
        form->addRow(toggle);
        // Qt hides a widget when its parent changes, so the visibility is set explicitly further
        // down.
        shown->setParent(box);
        form->addRow(shown);
        shown->setVisible(on);
        // The connection outlives this constructor, so `on` has to refer to a member of state_,
        // never to a local.
        connect(toggle, &QCheckBox::toggled, this, [this, &on, shown](bool v) {
            on = v;
            shown->setVisible(v);
            refresh();
        });
        sections->addWidget(box);
    };
    auto lengthRow = [&](const QString& title, double& value, const char* id) {
        auto* row = new QWidget(body);
        auto* form = new QFormLayout(row);
        form->setContentsMargins(0, 0, 0, 0);
        // The field reads and writes through this pair for as long as it lives, so `value` too
        // must be a member of state_.
        QWidget* field = makeLengthField(title, {[&value] { return value; }, [&value](double v) { value = v; }}, units, row);
        field->setObjectName(QString("optimize.") + id);
        form->addRow(title, field);
        return row;
    };
    section("Reduce nodes", "simplify", s->simplify,
            lengthRow("Allowed deviation", s->options.simplifyTolerance, "simplifyTolerance"));
    section("Join open ends", "join", s->join, lengthRow("Gaps up to", s->options.joinGap, "joinGap"));
    section("Remove small shapes", "removeSmall", s->removeSmall,
            lengthRow("Smaller than", s->options.minShapeSize, "minShapeSize"));
    bitRows_ = new QWidget(body);
    auto* bitForm = new QFormLayout(bitRows_);
    bitForm->setContentsMargins(0, 0, 0, 0);
    bit_ = new QComboBox(bitRows_);
    bit_->setObjectName("optimize.bit");
    // Each entry carries its tool's id as text, so a pick is identified by id even when two titles
    // match.
    for (const auto& e : state_.bits()) bit_->addItem(qs(e.title), qs(e.id.string()));
    if (state_.bitID) {
        const int at = bit_->findData(qs(state_.bitID->string()));
        if (at >= 0) bit_->setCurrentIndex(at);
        else bit_->setCurrentIndex(-1);
    } else {
        // Qt selects the first entry once a list is filled, which would show a bit the model has
        // not chosen; -1 leaves the picker blank.
        bit_->setCurrentIndex(-1);
    }
    // activated fires for the user's picks only, so the setCurrentIndex calls above do not write
    // back to the model.
    connect(bit_, &QComboBox::activated, this, [this](int i) {
        state_.bitID = Uuid::parse(bit_->itemData(i).toString().toStdString());
        refresh();
    });
    bitForm->addRow("Bit", bit_);
    bitForm->addRow(InspectorStyle::caption(
        "Reshapes closed vectors to the area this bit can actually cut: parts narrower than the bit are removed and "
        "outside corners round to its radius. Useful before pocketing traced art; not needed for V-carving.",
        InspectorStyle::Tone::secondary, bitRows_));
    section("Remove detail narrower than the bit", "fitBit", s->fitBit, bitRows_);
    summary_ = new QLabel(body);
    summary_->setObjectName("optimize.summary");
    summary_->setWordWrap(true);
    summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    sections->addWidget(summary_);
    column->addWidget(body);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(inset, inset, inset, inset);
    undoNote_ = InspectorStyle::caption("Undo restores the original vectors.", InspectorStyle::Tone::secondary, this);
    undoNote_->setObjectName("optimize.undoNote");
    buttons->addWidget(undoNote_, 1);
    buttons->addStretch(0);
    cancel_ = new QPushButton("Cancel", this);
    cancel_->setObjectName("optimize.cancel");
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    run_ = new QPushButton("Optimize", this);
    run_->setObjectName("optimize.run");
    run_->setDefault(true);
    connect(run_, &QPushButton::clicked, this, [this] {
        state_.run();
        refresh();
    });
    buttons->addWidget(cancel_);
    buttons->addWidget(run_);
    column->addLayout(buttons);
    // Has to come last: refresh() uses the summary, the note and both buttons without a null
    // check.
    refresh();
}

// Brings the widgets in line with state_. Until the first run there is no report, so the summary
// and the undo note stay hidden. Later changes to the switches leave the last report on show.
void OptimizeSheet::refresh() {
    run_->setEnabled(state_.canRun());
    cancel_->setText(qs(state_.cancelTitle()));
    summary_->setVisible(state_.report.has_value());
    undoNote_->setVisible(state_.report.has_value());
    if (state_.report) summary_->setText(qs(state_.report->summary()));
}


// state_ is destroyed after this body but before QWidget deletes its children, so fields left to
// Qt would commit into a member that is already gone.
OptimizeSheet::~OptimizeSheet() {
    // The fields commit through this sheet when they hide: they leave while it is whole.
    qDeleteAll(findChildren<CommittingNumberField*>());
}

} // namespace quarn
