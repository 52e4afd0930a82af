#pragma once

#include <cstddef>
#include <vector>

#include <QLayout>
#include <QPointer>
#include <QRect>

class QAbstractScrollArea;

namespace quarn {

// Rows one under another, each as wide as the column, laid out only where
// they can be seen: a row outside the scroll area's view (and a screen either
// side of it) keeps the height it last had, or that of the last row measured,
// without being measured, and its own layout waits until it scrolls near. A
// list of hundreds of toolpaths with wrapped notices then costs a layout of
// the dozen or so rows on screen at each change, not of every row.
class ShownRowsLayout final : public QLayout {
  public:
    explicit ShownRowsLayout(QWidget* parent);
    ~ShownRowsLayout() override;

    void insertWidget(int index, QWidget* widget);
    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // The rows measured and laid out since the layout was made.
    std::size_t layouts() const { return layouts_; }

  private:
    struct Row {
        QLayoutItem* item = nullptr;
        int width = -1;  // the width its height was measured at; never measured while -1
        int height = -1; // its height then, or its guess; none yet while -1
        int minimumWidth = 0; // when last measured
        bool laidOut = false;
    };
    // The part of the rows' widget on screen and `screens` screens either
    // side of it, in its coordinates; none while it is hidden.
    QRect nearBand(int screens) const;
    // Each row's height at `width`, measuring the rows that fall in `band`.
    std::vector<int> heights(int width, const QRect& band) const;
    int guess() const;
    bool contains(const QWidget* widget) const;
    void watchScrolling();

    mutable std::vector<Row> rows_;
    // Of the rows measured at least once: their first heights.
    mutable long long measuredHeights_ = 0;
    mutable int measuredRows_ = 0;
    mutable int widest_ = 0;
    // The band the rows were last laid out for: scrolling within it needs nothing.
    QRect laidBand_;
    QPointer<QAbstractScrollArea> scroll_;
    std::size_t layouts_ = 0;
};

} // namespace quarn
