#pragma once

#include <functional>

#include <QToolButton>

class QMenu;

namespace quarn {

class AppModel;
class AssistantModel;

// The chat's options menu, filled afresh each time it opens.
namespace ChatOptionsMenu {
void fill(QMenu& menu, AppModel& model, AssistantModel& assistant, std::function<void()> openAISettings);
}

// The "…" button that opens the options menu.
class ChatOptionsButton : public QToolButton {
public:
    // `openSettings` opens the settings window; the button picks the chat pane first.
    ChatOptionsButton(AppModel& model, int width, int height, std::function<void()> openSettings,
                      QWidget* parent = nullptr);
    QMenu* optionsMenu() const { return menu_; }

private:
    QMenu* menu_;
};

} // namespace quarn
