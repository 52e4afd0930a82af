/*
 * Builds the node tool's panel: a status line, a note and a grid of buttons made from one table. A
 * click runs a member function of the tool, and the tool's optionsChanged signal calls refresh,
 * which rewrites the texts and asks each button's own condition whether it is enabled. The
 * entries_ list filled by the constructor links the two, and button searches it too.
 */
#include "QuarnVectorToolsPlugin/Widgets/NodeEditOptions.h"

#include <QGridLayout>
#include <QKeySequence>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "QuarnKit/Widgets/SchemeText.h"
#include "QuarnVectorToolsPlugin/NodeEditTool.h"

namespace quarn {

namespace {

void makeCaption(QLabel* label) {
    QFont small = label->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    label->setFont(small);
}

} // namespace

// A picked line takes precedence over the point count. Otherwise 0 gives "No points selected", 1
// gives "1 point selected" and 3 gives "3 points selected".
std::string NodeEditOptions::statusText(bool linePicked, std::size_t points) {
    if (linePicked) return "1 line selected";
    if (points == 0) return "No points selected";
    return std::to_string(points) + " point" + (points == 1 ? "" : "s") + " selected";
}

std::string NodeEditOptions::smoothHelp() {
    // Qt supplies the platform's own name for the key, so the help matches the user's keyboard.
    QString alt = QKeySequence(Qt::AltModifier).toString(QKeySequence::NativeText);
    // A modifier without a key can come out as "Alt+"; the trailing plus is cut so that it reads
    // well in a sentence.
    if (alt.endsWith('+')) alt.chop(1);
    return "Line up the handles so the outline passes smoothly through each selected point. Hold " + alt.toStdString() +
           " while dragging a handle to make a corner.";
}

NodeEditOptions::NodeEditOptions(NodeEditTool& tool, IconSource icons, QWidget* parent)
    : QWidget(parent), tool_(&tool) {
    setObjectName("nodeEditOptions");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    status_ = new QLabel(this);
    status_->setObjectName("nodeStatus");
    makeCaption(status_);
    status_->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(status_);
    note_ = new QLabel(this);
    note_->setObjectName("nodeNote");
    makeCaption(note_);
    note_->setWordWrap(true);
    note_->setTextFormat(Qt::PlainText);
    tintPalette(note_, [](QPalette& p) { p.setColor(QPalette::WindowText, warningTextColour(p)); });
    column->addWidget(note_);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(6);
    column->addLayout(grid);

    // This and the other conditions use tool_ without a null check, so they may be called only
    // while the tool exists; refresh tests that first.
    const auto anyNode = [this] { return !tool_->selected().empty(); };
    // One button: its grid cell, its texts, the tool method it runs and the condition that enables
    // it. A new button needs just another row in the table.
    struct Row {
        int row, column;
        std::string title, symbol, help;
        void (NodeEditTool::*run)();
        std::function<bool()> enabled;
    };
    const Row rows[] = {
        {0, 0, "Delete", "minus.circle", "", &NodeEditTool::deleteNodes, anyNode},
        {0, 1, "Add After", "plus.circle", "Add a point halfway along the line after each selected point",
         &NodeEditTool::addNodes, anyNode},
        {1, 0, "Round", "point.topleft.down.to.point.bottomright.curvepath", "Replace each selected corner with a curve",
         &NodeEditTool::roundCorners, anyNode},
        {1, 1, "Break", "scissors", "Cut the vector at the selected point", &NodeEditTool::breakAtNode,
         [this] { return tool_->selected().size() == 1; }},
        {2, 0, "Delete Line", "line.diagonal.arrow",
         "Remove the line between two points, keeping the points: click the line, or select the two points at its "
         "ends",
         &NodeEditTool::deleteLine, [this] { return tool_->lineToDelete().has_value(); }},
        {3, 0, "Curve", "scribble", "Turn the segments either side of each selected point into curves with handles to drag",
         &NodeEditTool::makeCurves, anyNode},
        {3, 1, "Line", "line.diagonal", "Straighten the segments either side of each selected point",
         &NodeEditTool::makeLines, anyNode},
        {4, 0, "Smooth", "point.forward.to.point.capsulepath", smoothHelp(), &NodeEditTool::smoothNodes, anyNode},
        {4, 1, "Open / Close", "circle.dashed", "Join an open vector's ends, or open a closed one",
         &NodeEditTool::toggleClosed, [] { return true; }},
    };
    for (const Row& r : rows) {
        auto* b = new QToolButton(this);
        // The title also serves as the object name and as the key for button(), so rewording it
        // affects any lookup by the old title.
        b->setObjectName(QString::fromStdString(r.title));
        b->setText(QString::fromStdString(r.title));
        // The icon source may be an empty function, in which case the button shows text alone.
        if (icons) b->setIcon(icons(r.symbol));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setToolTip(QString::fromStdString(r.help));
        b->setAutoRaise(false);
        // The method pointer is copied out because the table is local to the constructor and gone
        // by the time of a click.
        const auto run = r.run;
        connect(b, &QToolButton::clicked, this, [this, run] {
            if (tool_) (tool_.data()->*run)();
        });
        grid->addWidget(b, r.row, r.column, Qt::AlignCenter);
        // The condition is copied into the entry for the same reason: refresh calls it long after
        // the table is gone.
        entries_.push_back({r.title, b, r.enabled});
    }
    connect(&tool, &NodeEditTool::optionsChanged, this, &NodeEditOptions::refresh);
    refresh();
}

// The title has to match exactly, including case; an unknown one gives nullptr, which the caller
// must test for.
QToolButton* NodeEditOptions::button(const std::string& title) const {
    for (const Entry& e : entries_)
        if (e.title == title) return e.button;
    return nullptr;
}

void NodeEditOptions::refresh() {
    if (!tool_) {
        // With the tool gone the conditions cannot be evaluated, so the buttons are disabled
        // directly and the texts stay as they were.
        for (const Entry& e : entries_) e.button->setEnabled(false);
        return;
    }
    status_->setText(QString::fromStdString(statusText(tool_->selectedSegment().has_value(), tool_->selected().size())));
    const auto& note = tool_->note();
    note_->setText(note ? QString::fromStdString(*note) : QString());
    note_->setVisible(note.has_value());
    // Conditions are evaluated afresh on each change: with two points selected Break goes grey,
    // while Round stays enabled.
    for (const Entry& e : entries_) e.button->setEnabled(e.enabled());
}

} // namespace quarn
