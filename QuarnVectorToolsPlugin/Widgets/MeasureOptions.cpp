/*
 * Builds the measure tool's options panel and keeps it in step with the tool. User actions go
 * straight to the tool, and its optionsChanged signal brings the new state back through refresh,
 * so the panel holds no settings of its own. The refreshing_ flag stops that return path from
 * being taken for a user action.
 */
#include "QuarnVectorToolsPlugin/Widgets/MeasureOptions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "QuarnVectorToolsPlugin/MeasureTool.h"

namespace quarn {

MeasureOptions::MeasureOptions(MeasureTool& tool, QWidget* parent) : QWidget(parent), tool_(&tool) {
    setObjectName("measureOptions");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    keep_ = new QCheckBox("Keep as a dimension", this);
    keep_->setObjectName("measure.keep");
    column->addWidget(keep_);
    auto* form = new QFormLayout;
    kind_ = new QComboBox(this);
    kind_->setObjectName("measure.kind");
    // The enum value travels as item data, so the rows can be reordered or reworded without
    // changing which kind is set.
    kind_->addItem("Across (X)", int(Dimension::Kind::horizontal));
    kind_->addItem("Along the line", int(Dimension::Kind::aligned));
    kind_->addItem("Up (Y)", int(Dimension::Kind::vertical));
    form->addRow("Measure", kind_);
    column->addLayout(form);
    readout_ = new QLabel(this);
    readout_->setObjectName("measureReadout");
    readout_->setTextFormat(Qt::PlainText);
    readout_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Digits of equal width, so the numbers do not jump while dragging.
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    digits.setPointSizeF(readout_->font().pointSizeF());
    readout_->setFont(digits);
    column->addWidget(readout_);
    auto* buttons = new QHBoxLayout;
    delete_ = new QPushButton("Delete Dimension", this);
    removeAll_ = new QPushButton("Remove All", this);
    for (QPushButton* b : {delete_, removeAll_}) {
        QFont small = b->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        b->setFont(small);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    column->addLayout(buttons);

    connect(keep_, &QCheckBox::toggled, this, [this](bool on) {
        // toggled also fires when refresh calls setChecked; without the flag that would write the
        // value back to the tool in the middle of an update.
        if (!refreshing_ && tool_) tool_->setKeep(on);
    });
    // activated fires on a user's choice and not on setCurrentIndex, so no flag is needed here.
    connect(kind_, &QComboBox::activated, this, [this](int index) {
        if (tool_) tool_->setKind(Dimension::Kind(kind_->itemData(index).toInt()));
    });
    connect(delete_, &QPushButton::clicked, this, [this] {
        if (tool_) tool_->deleteSelected();
    });
    connect(removeAll_, &QPushButton::clicked, this, [this] {
        if (tool_) tool_->removeAll();
    });
    connect(&tool, &MeasureTool::optionsChanged, this, &MeasureOptions::refresh);
    // The first fill has to come after the widgets are made, since refresh uses all of them.
    refresh();
}

void MeasureOptions::refresh() {
    // The QPointer turns null once the tool is destroyed; the panel may outlive it and then just
    // goes grey.
    if (!tool_) {
        setEnabled(false);
        return;
    }
    refreshing_ = true;
    keep_->setChecked(tool_->keep());
    kind_->setCurrentIndex(kind_->findData(int(tool_->kind())));
    const auto& text = tool_->readout();
    readout_->setText(text ? QString::fromStdString(*text) : QString());
    // With no readout the label is hidden as well as emptied, so it leaves no blank line in the
    // layout.
    readout_->setVisible(text.has_value());
    delete_->setEnabled(tool_->selectedDimension().has_value());
    removeAll_->setEnabled(tool_->dimensionCount() > 0);
    refreshing_ = false;
}

} // namespace quarn
