#pragma once

#include <vector>

#include <QObject>
#include <QPointer>

#include "QuarnCore/Foundation/Uuid.h"

class QWidget;

namespace quarn {

class Messages;

// Shows the model's toast as a card over the bottom centre of a content
// widget. A new toast slides the old card out and its own card in; the card's
// close button clears the toast at once. The card keeps clear of the content's
// floating panels: it narrows to the side of one that would cover it, or
// rises above it where that side is too narrow.
class ToastOverlay : public QObject {
    Q_OBJECT
public:
    static constexpr int rowSpacing = 8;
    static constexpr int insetX = 14;
    static constexpr int insetY = 10;
    static constexpr int maxWidth = 520;
    static constexpr int bottomSpace = 24;
    static constexpr double cornerRadius = 12;
    static constexpr double borderOpacity = 0.2;
    static constexpr double shadowOpacity = 0.12;
    static constexpr int shadowRadius = 8;
    static constexpr int shadowOffsetY = 2;
    static constexpr int animationMs = 200;
    static constexpr int panelClearance = 12; // between the card and a floating panel
    static constexpr int narrowest = 240;      // of a card beside a floating panel

    ToastOverlay(Messages& messages, QWidget& content);
    ~ToastOverlay() override;

    // A child of the content, floating over it, that the card stays clear of.
    void keepClearOf(QWidget* panel);

    // The card of the shown toast; null when there is none.
    QWidget* card() const { return card_; }
    // The card's visible rectangle in the content's coordinates (the widget
    // is larger by its shadow).
    QRect cardRect() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sync();
    void place(QWidget* card, bool hidden) const;
    QRect targetGeometry(QWidget* card, bool hidden) const;
    void animate(QWidget* card, bool entering);

    Messages& messages_;
    QPointer<QWidget> content_;
    std::vector<QPointer<QWidget>> panels_;
    QPointer<QWidget> card_;
    Uuid shownID_;
};

} // namespace quarn
