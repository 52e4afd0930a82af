#pragma once

#include <QWidget>

class QLabel;

namespace quarn {

// A problem or notice said without alarm: an orange symbol and the text in
// callout size, the text wrapping under its own first line.
class CalmNote : public QWidget {
    Q_OBJECT
public:
    static constexpr int spacing = 8;
    static QColor color() { return QColor(255, 149, 0); }

    explicit CalmNote(const QString& text, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const;
    QLabel* symbolLabel() const { return symbol_; }
    QLabel* textLabel() const { return text_; }

private:
    QLabel* symbol_ = nullptr;
    QLabel* text_ = nullptr;
};

} // namespace quarn
