#pragma once

#include <QAbstractAnimation>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

class QAction;
class QLabel;

namespace quarn {

class AdviceCard;
class Document;
class ModelChanges;
class OpenDesignUpdates;
class TaskQueue;

// The card offering a newer revision of the open design saved on another
// device, floating at the top centre of its parent on the regular material.
// It slides down from the top edge and fades in, and leaves the same way.
class OpenDesignUpdateOverlay : public QWidget {
public:
    static constexpr int maxWidth = 400; // of the material
    static constexpr int insetTop = 12;
    static constexpr int insetSide = 16;
    static constexpr double cornerRadius = 10;
    static constexpr double shadowOpacity = 0.12;
    static constexpr int shadowRadius = 10;
    static constexpr int shadowOffsetY = 3;
    static constexpr int animationMs = 220;

    OpenDesignUpdateOverlay(TaskQueue& clock, const Document& document, ModelChanges& changes, OpenDesignUpdates& updates,
                            QWidget* parent = nullptr);
    void refresh();

    AdviceCard* card() const { return card_; }
    QPushButton* primary() const { return primary_; }
    QLabel* primarySubtitle() const { return subtitle_; }
    QPushButton* secondary() const { return secondary_; }
    QWidget* progress() const { return progress_; }
    // Whether the offer is on screen (or coming), not whether it is leaving.
    bool shown() const { return shown_; }
    // The material's rectangle in the parent's coordinates; the widget is larger by its shadow.
    QRect materialRect() const;
    // Where the material rests while shown, in the parent's coordinates.
    QRect restingMaterialRect() const;
    // The coming or going animation while one runs.
    QAbstractAnimation* animation() const { return animation_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void build();
    QRect geometryFor(bool hidden) const;
    void animate(bool entering);

    TaskQueue& clock_;
    const Document& document_;
    OpenDesignUpdates& updates_;
    AdviceCard* card_ = nullptr;
    QPushButton* primary_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QPushButton* secondary_ = nullptr;
    QWidget* progress_ = nullptr;
    QPointer<QAbstractAnimation> animation_;
    bool shown_ = false;
};

// The toolbar's capsule standing in for the card once it was put aside.
class UpdateAvailableChip : public QPushButton {
public:
    UpdateAvailableChip(TaskQueue& clock, OpenDesignUpdates& updates, QWidget* parent = nullptr);
    void refresh();
    // In a toolbar the chip comes and goes through its action.
    void setToolbarAction(QAction* action);

private:
    TaskQueue& clock_;
    OpenDesignUpdates& updates_;
    QPointer<QAction> action_;
};

} // namespace quarn
