#pragma once

#include <functional>
#include <string>

#include <QString>
#include <QStringList>

#include "QuarnCore/Project/Units.h"

class QCheckBox;
class QWidget;

namespace quarn::EditorRowParts {

QString rowText(const std::string& s);
// A column without margins.
QWidget* rowStack(QWidget* parent, int spacing = 6);
void addRow(QWidget* stack, QWidget* row);
// A title at the leading edge and the control at the trailing edge.
QWidget* titledRow(const QString& title, QWidget* control, QWidget* parent);
// Exclusive buttons in one row, read by the title and shown after it unless
// the row has a heading of its own; `choose` gets the index of a newly pressed one.
QWidget* segmentedRow(const QString& title, const QStringList& options, int current, std::function<void(int)> choose,
                      QWidget* parent, bool titleShown = true);
QCheckBox* switchRow(const QString& title, bool on, std::function<void(bool)> turn, QWidget* parent);
// A field and its unit text side by side, 4 points apart.
QWidget* fieldWithUnit(QWidget* field, const QString& unit, int unitWidth = 0);
// "{format} mm" or "{format} in".
QString lengthWithUnit(double mm, Units units);

} // namespace quarn::EditorRowParts
