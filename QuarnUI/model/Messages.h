#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Import/ImportReport.h"

namespace quarn {

class ModelChanges;
class TaskQueue;

// The model's messages to the user: the passing toast and the alert that
// waits for an answer.
class Messages final {
  public:
    struct Toast {
        Uuid id;
        std::string text;
        std::string symbol; // icon name, such as "exclamationmark.triangle"
        std::optional<std::string> detail;
        bool operator==(const Toast&) const = default;
    };

    struct AlertMessage {
        Uuid id;
        std::string title;
        std::string message;
        std::optional<ImportReport> report; // shown as the import notes card

        // None when the notes make no section.
        static std::optional<AlertMessage> importCard(const std::string& title,
                                                      const std::vector<ImportNote>& notes);
    };

    static constexpr double toastSeconds = 8;

    Messages(ModelChanges& changes, TaskQueue& clock) : changes_(changes), clock_(clock) {}
    Messages(const Messages&) = delete;
    Messages& operator=(const Messages&) = delete;

    // The model's change signal, for views that show only these messages.
    ModelChanges& changes() const { return changes_; }

    const std::optional<Toast>& toast() const { return toast_; }
    void showToast(const std::string& text, const std::string& symbol,
                   const std::optional<std::string>& detail = std::nullopt);
    void clearToast();
    const std::optional<AlertMessage>& alert() const { return alert_; }
    void setAlert(std::optional<AlertMessage> alert);
    // An alert that stands before anyone watches (a store's load problem at start-up).
    void setAlertQuietly(AlertMessage alert) { alert_ = std::move(alert); }

  private:
    ModelChanges& changes_;
    TaskQueue& clock_;
    std::optional<Toast> toast_;
    std::optional<AlertMessage> alert_;
};

} // namespace quarn
