#pragma once

#include <optional>
#include <vector>

#include <QAbstractButton>
#include <QLabel>
#include <QLayout>
#include <QList>
#include <QWidget>

#include "QuarnCore/Geometry/Vec2.h"

namespace quarn {

class MachineControllerObject;

// The shared look of the machine windows' sections.
struct MachineLayout {
    static QFont jogFont(const QFont& base);
    // Height of a regular push button, used by the job boxes.
    static constexpr int jobControlHeight = 28;
};

// A row of widgets that keeps each at least its natural width and shares the
// spare width out equally, so buttons fill the row edge to edge. It never
// reports less than its natural width and never shrinks a child.
class FillRow : public QLayout {
public:
    explicit FillRow(int spacing = 8, QWidget* parent = nullptr);
    ~FillRow() override;

    struct Slot {
        int x = 0;
        int width = 0;
    };
    // Where children of these natural widths go in a row `width` wide.
    static std::vector<Slot> place(const std::vector<int>& ideals, int spacing, int width);
    static int naturalWidth(const std::vector<int>& ideals, int spacing);

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override { return static_cast<int>(items_.size()); }
    QSize sizeHint() const override;
    QSize minimumSize() const override { return sizeHint(); }
    void setGeometry(const QRect& rect) override;

private:
    std::vector<int> ideals() const;
    int rowSpacing() const;
    QList<QLayoutItem*> items_;
};

// A labelled value: the title in the secondary colour (wrapping to two
// lines), a gap, then the value at its natural size.
QWidget* machineFormRow(const QString& title, QWidget* value, QWidget* parent = nullptr);

// The first arrangement of the buttons that fits the width: a filling row,
// the same row with titles only, then a column.
class MachineButtonRow : public QWidget {
    Q_OBJECT
public:
    explicit MachineButtonRow(const QList<QAbstractButton*>& buttons, QWidget* parent = nullptr);
    enum class Arrangement { full, titlesOnly, column };
    Arrangement arrangement() const { return arrangement_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange(Arrangement arrangement);
    QList<QAbstractButton*> buttons_;
    QList<QIcon> icons_;
    Arrangement arrangement_ = Arrangement::full;
};

// A button's label on one line, shrunk to the button's width.
void machineButtonLabel(QAbstractButton& button, const QString& title);

// The head's work position, "X 1.00  Y -0.00  Z —".
class MachinePositionReadout : public QLabel {
    Q_OBJECT
public:
    MachinePositionReadout(MachineControllerObject& controller, bool showZ, QWidget* parent = nullptr);
    // The rich text shown for a work position (none: every value missing).
    static QString text(const std::optional<Vec3>& position, bool showZ, const QColor& secondary);
    static QString value(std::optional<double> v);

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    MachineControllerObject& controller_;
    bool showZ_;
};

} // namespace quarn
