#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "QuarnCore/AI/AISettings.h"
#include "QuarnCore/Platform/TaskQueue.h"

class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quarn {

class Assistance;
class RevealableSecureField;

// One AI service settings pane: the provider picker, then the chosen
// provider's address, model, key and account fields, the key's status and a
// note. Addresses, models and fields are stored as they are typed; the key
// goes to the key ring 0.7 s after the last keystroke, on Return, on
// switching provider and when the pane is hidden.
class ProviderAccountForm : public QWidget {
    Q_OBJECT
  public:
    struct Status {
        enum class Kind { idle, saved, failed } kind = Kind::idle;
        std::string message; // failed only
        bool operator==(const Status&) const = default;
    };
    static constexpr double keySaveDelay = 0.7;

    ProviderAccountForm(AISettings& settings, std::vector<ProviderAccount> providers,
                        std::function<std::string()> selection, std::function<void(std::string)> select,
                        const std::string& title, const std::string& note, TaskQueue& clock, QWidget* parent = nullptr);
    ~ProviderAccountForm() override;

    const Status& status() const { return status_; }
    // The provider shown: the selected one, else the first; none without providers.
    const ProviderAccount* shown() const;

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void rebuild();
    void load(const ProviderAccount* account);
    void saveKey(const ProviderAccount* account);
    void showStatus();
    const ProviderAccount* provider(const std::string& id) const;

    AISettings& settings_;
    std::vector<ProviderAccount> providers_;
    std::function<std::string()> selection_;
    std::function<void(std::string)> select_;
    std::string note_;
    TaskQueue& clock_;
    TaskQueue::TimerId keyTimer_ = 0;
    std::string storedKey_;
    Status status_;
    bool loading_ = false;

    QComboBox* picker_;
    QWidget* details_;
    QFormLayout* form_ = nullptr;
    QLabel* empty_;
    QLineEdit* endpoint_ = nullptr;
    QLineEdit* model_ = nullptr;
    RevealableSecureField* key_ = nullptr;
    QLabel* statusIcon_ = nullptr;
    QLabel* statusText_ = nullptr;
};

// The "AI Images" and "AI Assistant" tabs of the settings window.
QWidget* makeImageSettingsPane(Assistance& assistance, TaskQueue& clock);
QWidget* makeChatSettingsPane(Assistance& assistance, TaskQueue& clock);
// Installs both in the settings window (in AISettingsPanes.cpp, the one place
// that takes their facets from the whole model the window hands its panes).
void registerAISettingsPanes();

} // namespace quarn
