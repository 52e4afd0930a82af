/*
 * Shows fixed help for the trim tool and, below it, the tool's latest note in a warning colour.
 * The tool's optionsChanged signal runs refresh, which reads the note afresh, so the panel stores
 * no message state.
 */
#include "QuarnVectorToolsPlugin/Widgets/ModelTrimOptions.h"

#include <QLabel>
#include <QVBoxLayout>

#include "QuarnKit/Widgets/SchemeText.h"
#include "QuarnVectorToolsPlugin/ModelTrimTool.h"

namespace quarn {

namespace {

// Plain text keeps Qt from reading a message as rich text, and word wrap lets a long one fit a
// narrow panel.
QLabel* trimCaption(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    QFont small = label->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    label->setFont(small);
    return label;
}

} // namespace

ModelTrimOptions::ModelTrimOptions(ModelTrimTool& tool, QWidget* parent) : QWidget(parent), tool_(&tool) {
    setObjectName("modelTrimOptions");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    help_ = trimCaption(this, "trimHelp");
    help_->setText("Loop round a bump, staying just outside the model's real edge. Pieces the cut leaves floating are "
                   "removed too. To shave every small bump at once, right-click the model and choose Clean Up Edges.");
    help_->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(help_);
    note_ = trimCaption(this, "trimNote");
    tintPalette(note_, [](QPalette& p) { p.setColor(QPalette::WindowText, warningTextColour(p)); });
    column->addWidget(note_);
    connect(&tool, &ModelTrimTool::optionsChanged, this, &ModelTrimOptions::refresh);
    refresh();
}

void ModelTrimOptions::refresh() {
    // A destroyed tool and a tool without a note are treated alike: the text is cleared and the
    // line hidden.
    const bool shown = tool_ && tool_->note();
    note_->setText(shown ? QString::fromStdString(*tool_->note()) : QString());
    note_->setVisible(shown);
}

} // namespace quarn
