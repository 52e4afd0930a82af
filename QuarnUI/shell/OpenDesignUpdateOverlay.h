#pragma once

#include <QPushButton>
#include <QWidget>

namespace quarn {

class AppModel;
class AdviceCard;
class OpenDesignUpdates;

// The card offering a newer revision of the open design saved on another device.
class OpenDesignUpdateOverlay : public QWidget {
public:
    static constexpr int maxWidth = 400;
    OpenDesignUpdateOverlay(AppModel& model, OpenDesignUpdates& updates, QWidget* parent = nullptr);
    void refresh();

    AdviceCard* card() const { return card_; }
    QPushButton* primary() const { return primary_; }
    QPushButton* secondary() const { return secondary_; }
    QWidget* progress() const { return progress_; }

private:
    AppModel& model_;
    OpenDesignUpdates& updates_;
    AdviceCard* card_ = nullptr;
    QPushButton* primary_ = nullptr;
    QPushButton* secondary_ = nullptr;
    QWidget* progress_ = nullptr;
};

// The toolbar's capsule standing in for the card once it was put aside.
class UpdateAvailableChip : public QPushButton {
public:
    UpdateAvailableChip(AppModel& model, OpenDesignUpdates& updates, QWidget* parent = nullptr);
    void refresh();

private:
    AppModel& model_;
    OpenDesignUpdates& updates_;
};

} // namespace quarn
