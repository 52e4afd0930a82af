/*
 * Fills the chat's drop-down menu from the assistant's current state and provides the tool button
 * that shows it. The button refills its one menu just before it opens, so ticks and enabled
 * entries match the state at that moment. Chosen entries write back through plain pointers, so the
 * assistant, the AI settings and the view requests must outlive the menu's entries.
 */
#include "QuarnUI/assistant/views/ChatOptions.h"

#include <QMenu>

#include "QuarnUI/look/ButtonText.h"
#include "QuarnCore/Tools/DisplayOrder.h"
#include "QuarnKit/Plugins/PluginHost.h"
#include "QuarnUI/assistant/AssistantModel.h"
#include "QuarnUI/assistant/views/DesignChatText.h"
#include "QuarnUI/look/Icons.h"
#include "QuarnUI/model/Assistance.h"
#include "QuarnUI/model/ViewRequests.h"

namespace quarn {

void ChatOptionsMenu::fill(QMenu& menu, const PluginHost& plugins, Assistance& assistance,
                           AssistantModel& assistant, std::function<void()> openAISettings) {
    // The button hands over the same menu at each opening; without this the new entries would
    // follow the old ones.
    menu.clear();
    AssistantModel* a = &assistant;
    QAction* clear = menu.addAction("New Conversation", [a] { a->clear(); });
    clear->setEnabled(!assistant.items().empty());

    QMenu* providers = menu.addMenu("Provider");
    providers->setEnabled(!assistant.isRunning());
    const auto list = plugins.chatProviderList();
    const auto ordered = DisplayOrder::sorted(list, [](const auto& p) { return p->name(); });
    const auto chosen = assistant.provider();
    AISettings* ai = &assistance.ai();
    for (const auto& p : ordered) {
        // Copied into the action, since the provider list is local to this call and the entry is
        // chosen later.
        const std::string id = p->id();
        QAction* choice = providers->addAction(buttonText(QString::fromStdString(p->name())), [ai, id] { ai->setChatProviderID(id); });
        choice->setCheckable(true);
        // With no provider chosen, no entry is ticked. A click flips the tick by itself, and the
        // next fill sets it from the model again.
        choice->setChecked(chosen && chosen->id() == id);
    }

    // The action passes its new checked state, so the model is set to what the menu shows rather
    // than toggled.
    QAction* creative = menu.addAction("Creative License", [a](bool on) { a->setCreativeLicense(on); });
    creative->setCheckable(true);
    creative->setChecked(assistant.creativeLicense());
    creative->setEnabled(!assistant.isRunning());
    creative->setToolTip(assistant.creativeLicense()
                             ? "The assistant may add borders, patterns, text and decorative elements to finish the design."
                             : "The assistant adds only what you ask for — no extra borders, text or decoration.");

    QAction* picture = menu.addAction("Send a Picture of the Material", [a](bool on) { a->setIncludeCanvas(on); });
    picture->setCheckable(true);
    picture->setChecked(assistant.includeCanvas());
    picture->setEnabled(chosen && chosen->supportsImages());

    menu.addSeparator();
    menu.addAction(assistant.floating() ? DesignChatText::dockChat : "Float Chat",
                   [a] { a->setFloating(!a->floating()); });
    menu.addAction("AI Settings…", std::move(openAISettings));
    // Without a known usage, both the separator and the line are left out.
    if (const auto& usage = assistant.lastUsage()) {
        menu.addSeparator();
        menu.addAction(QString::fromStdString(DesignChatText::lastReply(usage->input, usage->output)))->setEnabled(false);
    }
    // Qt menus hide their actions' tool tips by default.
    menu.setToolTipsVisible(true);
}

ChatOptionsButton::ChatOptionsButton(const PluginHost& plugins, Assistance& assistance, ViewRequests& view,
                                     int width, int height, std::function<void()> openSettings,
                                     QWidget* parent)
    : QToolButton(parent), menu_(new QMenu(this)) {
    setAutoRaise(true);
    setFixedSize(width, height);
    setIcon(symbolIcon("ellipsis"));
    setIconSize({12, 12});
    setToolTip("Chat Options");
    setAccessibleName("Chat Options");
    setPopupMode(QToolButton::InstantPopup);
    setStyleSheet("QToolButton::menu-indicator { image: none; width: 0; }");
    setMenu(menu_);
    const PluginHost* host = &plugins;
    Assistance* a = &assistance;
    ViewRequests* v = &view;
    connect(menu_, &QMenu::aboutToShow, this, [this, host, a, v, openSettings] {
        ChatOptionsMenu::fill(*menu_, *host, *a, a->assistant(), [v, openSettings] {
            v->setSettingsPane(ViewRequests::SettingsPane::aiChat);
            // The pane is picked before the window opens, and the test is needed because calling
            // an empty function throws.
            if (openSettings)
                openSettings();
        });
    });
}

} // namespace quarn
