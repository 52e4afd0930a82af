/*
 * Makes the dividers, buttons and button rows for the cards, inline so that several sources can
 * include them.
 */
#pragma once

// Small pieces the CNC window's cards share.

#include <QFrame>
#include <QList>
#include <QPushButton>
#include <QWidget>

#include "QuarnUI/machine/widgets/MachineLayout.h"

namespace quarn {

inline QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

inline QPushButton* machineButton(const QString& title, QWidget* parent) {
    auto* b = new QPushButton(parent);
    // The label is set by the helper, not by the constructor.
    machineButtonLabel(*b, title);
    b->setAutoDefault(false);
    return b;
}

inline QWidget* fillRow(const QList<QWidget*>& widgets, QWidget* parent) {
    auto* host = new QWidget(parent);
    // Installed on host, so the widgets added below become host's children.
    auto* row = new FillRow(8, host);
    for (auto* w : widgets) row->addWidget(w);
    return host;
}

} // namespace quarn
