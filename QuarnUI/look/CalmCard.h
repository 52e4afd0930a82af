#pragma once

#include <QColor>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace quarn {

// A tinted notice card: the symbol in the tint beside a column of content.
// Callers add their views to contentLayout().
class CalmCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowSpacing = 10;
    static constexpr int contentSpacing = 6;
    static constexpr int inset = 12;
    static constexpr double cornerRadius = 10;
    static constexpr double fillOpacity = 0.09;
    static constexpr double borderOpacity = 0.22;

    CalmCard(const QColor& color, const QString& symbol, QWidget* parent = nullptr);

    QVBoxLayout* contentLayout() const { return content_; }
    const QColor& color() const { return color_; }
    QLabel* symbolLabel() const { return symbolLabel_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
    QLabel* symbolLabel_ = nullptr;
    QVBoxLayout* content_ = nullptr;
};

} // namespace quarn
