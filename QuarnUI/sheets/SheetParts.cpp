#include "QuarnUI/sheets/SheetParts.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>

#include "QuarnUI/inspector/InspectorStyle.h"

namespace quarn::SheetParts {

QGroupBox* formSection(const QString& title, QFormLayout*& form, QWidget* parent) {
    auto* box = new QGroupBox(title, parent);
    form = new QFormLayout(box);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setRowWrapPolicy(QFormLayout::DontWrapRows);
    return box;
}

QLabel* caption(const QString& text, QWidget* parent) {
    QLabel* label = InspectorStyle::secondaryText(text, true, parent);
    label->setWordWrap(true);
    return label;
}

void retire(QWidget* widget) {
    if (!widget) return;
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

void clear(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        retire(item->widget());
        delete item;
    }
}

} // namespace quarn::SheetParts
