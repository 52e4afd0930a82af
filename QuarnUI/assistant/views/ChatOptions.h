#pragma once

#include <functional>

#include <QToolButton>

class QMenu;

namespace quarn {

class Assistance;
class AssistantModel;
class PluginHost;
class ViewRequests;

// The chat's options menu, filled afresh each time it opens.
namespace ChatOptionsMenu {
void fill(QMenu& menu, const PluginHost& plugins, Assistance& assistance, AssistantModel& assistant,
          std::function<void()> openAISettings);
}

// The "…" button that opens the options menu.
class ChatOptionsButton : public QToolButton {
public:
    // `openSettings` opens the settings window; the button picks the chat pane first.
    ChatOptionsButton(const PluginHost& plugins, Assistance& assistance, ViewRequests& view, int width,
                      int height, std::function<void()> openSettings, QWidget* parent = nullptr);
    QMenu* optionsMenu() const { return menu_; }

private:
    QMenu* menu_;
};

} // namespace quarn
