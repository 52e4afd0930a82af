#pragma once

#include <QLabel>

namespace quarn {

// One line of text that shortens itself with "…" to the width it is given
// instead of being cut mid-word (the caller may put the whole text in its
// tooltip). It asks its layout for the whole text's width and takes less. Its
// "elides" property says it shortens on purpose.
class ElidingLabel : public QLabel {
public:
    explicit ElidingLabel(QWidget* parent = nullptr, Qt::TextElideMode mode = Qt::ElideRight);
    // What it would show given room enough; text() is what it shows now.
    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void elide();

    QString full_;
    Qt::TextElideMode mode_;
};

} // namespace quarn
