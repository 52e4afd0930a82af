#pragma once

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace quarn {

// A bordered group with its legend straddling the top-left of the border.
// Callers add their views to contentLayout().
class Fieldset : public QWidget {
    Q_OBJECT
public:
    static constexpr int spacing = 8;
    static constexpr int insetX = 10;
    static constexpr int insetTop = 16; // room for the legend
    static constexpr int insetBottom = 10;
    static constexpr int spaceAbove = 8;
    static constexpr double cornerRadius = 8;
    static constexpr double borderOpacity = 0.35;
    static constexpr int legendOffset = 8;
    static constexpr int legendPadding = 5;
    static constexpr int legendSpacing = 4;

    explicit Fieldset(const QString& title, const QString& symbol = {}, QWidget* parent = nullptr);

    QVBoxLayout* contentLayout() const { return content_; }
    // The legend's title as shown: always upper case.
    QString legendText() const;
    bool hasSymbol() const { return !symbol_.isEmpty(); }
    // Where the border and the legend sit, in the fieldset's coordinates.
    QRectF borderRect() const;
    QRect legendRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString title_;
    QString symbol_;
    QVBoxLayout* content_ = nullptr;
    QWidget* legend_ = nullptr;
};

} // namespace quarn
