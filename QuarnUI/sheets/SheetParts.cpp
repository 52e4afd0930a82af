/*
 * Builds the pieces that sheets share: titled form groups, captions, a segmented picker, and the
 * frame of title, scrolling body and bottom buttons. titledBody creates the sheet's column and
 * cancelAndCommit appends its button row to that column, so the caller adds the scroll area
 * between the two calls to keep the buttons at the bottom. Nothing here keeps state: new widgets
 * belong to the Qt parent, and retire and clear take them out again when part of a sheet is
 * rebuilt.
 */
#include "QuarnUI/sheets/SheetParts.h"

#include <QDialog>
#include <QFormLayout>
#include <QPushButton>
#include <QGroupBox>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "QuarnKit/Widgets/FormStyling.h"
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

QLocale integerLocale() {
    QLocale locale = QLocale::system();
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}

void retire(QWidget* widget) {
    if (!widget) return;
    widget->hide();
    // Detaching leaves the widget without an owner, so the deleteLater below is what frees it,
    // once control is back in the event loop.
    widget->setParent(nullptr);
    widget->deleteLater();
}

void clear(QLayout* layout) {
    // Taking item 0 moves the others down, so the loop ends when the layout is empty. A spacer has
    // no widget, which retire accepts, and a taken item is the caller's to delete.
    while (QLayoutItem* item = layout->takeAt(0)) {
        retire(item->widget());
        delete item;
    }
}

QWidget* segmented(const std::vector<QString>& titles, std::vector<QAbstractButton*>& buttons,
                   const std::function<void(std::size_t)>& chosen, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* group = new QButtonGroup(row);
    group->setExclusive(true);
    for (std::size_t i = 0; i < titles.size(); ++i) {
        auto* b = new QToolButton(row);
        b->setText(titles[i]);
        b->setCheckable(true);
        b->setAccessibleName(titles[i]);
        markSegment(b);
        group->addButton(b);
        layout->addWidget(b);
        buttons.push_back(b);
        // clicked comes from the user and not from setChecked, so a caller can show the current
        // choice through `buttons` without `chosen` running. No segment starts checked.
        QObject::connect(b, &QToolButton::clicked, row, [chosen, i] { chosen(i); });
    }
    layout->addStretch(1);
    return row;
}

TitledBody titledBody(QWidget* sheet, const QString& title, int inset) {
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QLabel* heading = InspectorStyle::sheetTitle(title, sheet);
    heading->setContentsMargins(inset, inset, inset, 0);
    column->addWidget(heading);
    auto* scroll = new QScrollArea(sheet);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The body is only a child of the scroll area here; the caller still has to hand it over with
    // setWidget.
    auto* body = new QWidget(scroll);
    auto* sections = new QVBoxLayout(body);
    sections->setContentsMargins(inset, 12, inset, 0);
    sections->setSpacing(10);
    return {column, scroll, body, sections};
}

QPushButton* cancelAndCommit(QDialog* sheet, QVBoxLayout* column, const QString& commitTitle, const QString& name,
                             int inset, std::function<void()> commit) {
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(inset, inset, inset, inset);
    buttons->addStretch(1);
    auto* cancel = new QPushButton("Cancel", sheet);
    cancel->setObjectName(name + ".cancel");
    QObject::connect(cancel, &QPushButton::clicked, sheet, &QDialog::reject);
    auto* ok = new QPushButton(commitTitle, sheet);
    ok->setObjectName(name + ".commit");
    ok->setDefault(true);
    // Unlike Cancel, this button does not close the sheet; that is left to `commit`.
    QObject::connect(ok, &QPushButton::clicked, sheet, std::move(commit));
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    column->addLayout(buttons);
    return ok;
}

} // namespace quarn::SheetParts
