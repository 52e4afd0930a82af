/*
 * Builds small form rows from plain Qt widgets, the composite ones with zero margins so that they
 * line up when stacked. A caller makes a column with rowStack and fills it through addRow. No
 * state is kept between calls: values come in as arguments, and segmentedRow and switchRow report
 * changes through the callback they are given.
 */
#include "QuarnUI/toolpaths/editor/EditorRowParts.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "QuarnKit/Widgets/CommittingNumberField.h"
#include "QuarnKit/Widgets/FormStyling.h"

namespace quarn::EditorRowParts {

QString rowText(const std::string& s) { return QString::fromStdString(s); }

QWidget* rowStack(QWidget* parent, int spacing) {
    auto* w = new QWidget(parent);
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(spacing);
    return w;
}

// The stack must already have a layout, as one from rowStack does; a bare QWidget returns null
// here.
void addRow(QWidget* stack, QWidget* row) { stack->layout()->addWidget(row); }

// A title at the leading edge and the control at the trailing edge.
QWidget* titledRow(const QString& title, QWidget* control, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    auto* label = new QLabel(title, row);
    h->addWidget(label);
    h->addStretch(1);
    control->setParent(row);
    h->addWidget(control);
    return row;
}

// Exclusive buttons in one row; `choose` gets the index of the pressed one.
QWidget* segmentedRow(const QString& title, const QStringList& options, int current, std::function<void(int)> choose,
                      QWidget* parent, bool titleShown) {
    auto* row = new QWidget(parent);
    row->setAccessibleName(title);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    if (titleShown) {
        h->addWidget(new QLabel(title, row));
        h->addStretch(1);
    }
    auto* group = new QButtonGroup(row);
    for (int i = 0; i < options.size(); ++i) {
        auto* b = new QToolButton(row);
        b->setText(options[i]);
        b->setCheckable(true);
        b->setChecked(i == current);
        b->setAccessibleName(options[i]);
        markSegment(b);
        group->addButton(b, i);
        h->addWidget(b);
    }
    if (!titleShown) h->addStretch(1);
    // Clicking the segment that is already checked emits idClicked too, hence the comparison. It
    // uses the index the row was built with: with current 1, a click on segment 1 calls nothing
    // and a click on 2 calls choose(2).
    QObject::connect(group, &QButtonGroup::idClicked, row, [choose = std::move(choose), current](int id) {
        if (id != current) choose(id);
    });
    return row;
}

QCheckBox* switchRow(const QString& title, bool on, std::function<void(bool)> turn, QWidget* parent) {
    auto* box = new QCheckBox(title, parent);
    box->setAccessibleName(title);
    box->setChecked(on);
    // Connected after setChecked, so building the row switched on does not call turn. Later
    // changes do, whether made by the user or by code.
    QObject::connect(box, &QCheckBox::toggled, box, std::move(turn));
    return box;
}

QString lengthWithUnit(double mm, Units units) {
    return rowText(units.format(mm) + " " + std::string(units.abbreviation()));
}


// The line starts without a parent, so the caller has to place it; the field then belongs to the
// line.
QWidget* fieldWithUnit(QWidget* field, const QString& unit, int unitWidth) {
    auto* line = new QWidget;
    auto* h = new QHBoxLayout(line);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(4);
    field->setParent(line);
    h->addWidget(field);
    h->addWidget(makeUnitText(unit, unitWidth, line));
    return line;
}

} // namespace quarn::EditorRowParts
