#pragma once

#include <optional>
#include <string>

#include <QWidget>

#include "QuarnCore/Platform/TaskQueue.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace quarn {

class CloudSession;
class LibraryAccountSection;
class LibraryModel;
class LibrarySettings;

// The Library pane of Settings: the catalog address (applied 0.9 s after the
// last keystroke and when the pane closes), the downloaded files, My Library's folder.
class LibrarySettingsView : public QWidget {
    Q_OBJECT
public:
    static constexpr double applyDelay = 0.9;

    LibrarySettingsView(LibrarySettings& settings, LibraryModel& library, TaskQueue& timers, QWidget* parent = nullptr);
    ~LibrarySettingsView() override;

    // Stores the trimmed address when it differs from the setting, then reloads.
    void apply();
    void refreshStatus();

    QLineEdit* addressField() const { return address_; }
    QLabel* statusLabel() const { return status_; }
    QPushButton* clearButton() const { return clear_; }
    // The library account section, while a library server is connected.
    LibraryAccountSection* accountSection() const { return account_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void schedule();
    void cancelTimer();
    void refreshCache();
    void refreshAccount();
    void reloadThenStatus();

    LibrarySettings& settings_;
    LibraryModel& library_;
    TaskQueue& timers_;
    QLineEdit* address_ = nullptr;
    QLabel* help_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* cacheText_ = nullptr;
    QPushButton* clear_ = nullptr;
    QLabel* counts_ = nullptr;
    QLabel* folder_ = nullptr;
    QVBoxLayout* accountSlot_ = nullptr;
    LibraryAccountSection* account_ = nullptr;
    const CloudSession* accountFor_ = nullptr;
    std::optional<TaskQueue::TimerId> timer_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace quarn
