#pragma once

#include <functional>
#include <optional>

#include <QPointer>
#include <QRect>
#include <QWidget>

#include "QuarnUI/assistant/views/ChatComposer.h"

class QGraphicsOpacityEffect;
class QLabel;
class QToolButton;
class QVariantAnimation;
class QPushButton;

namespace quarn {

class Assistance;
class AssistantModel;
class ChatMessages;
class ChatOptionsButton;
class FloatingPanelPill;
class RefreshBatcher;
class SettingsStore;

// What the application fills in for every chat view it makes: the action
// that opens the settings window, and the attachment loader's side.
namespace ChatSlots {
std::function<void()>& openSettings();
ChatAttachmentSeam& attachments();
} // namespace ChatSlots

// The row above the transcript: title, the placement's two buttons and the options.
class ChatHeader : public QWidget {
public:
    ChatHeader(const PluginHost& plugins, Assistance& assistance, ViewRequests& view,
               std::function<void()> openSettings, QWidget* parent = nullptr);
    void refresh();
    QToolButton* placeButton() const { return place_; }     // dock (floating) or float (docked)
    QToolButton* messagesButton() const { return messages_; } // docked only
    QWidget* collapseButton() const { return collapse_; }     // floating only
    ChatOptionsButton* optionsButton() const { return options_; }
    // Docked with the messages shown, the header is the split's grip.
    bool isGrip() const;

private:
    AssistantModel& assistant_;
    QToolButton* place_;
    QToolButton* messages_;
    QWidget* collapse_;
    ChatOptionsButton* options_;
};

// The folded floating chat.
class ChatCollapsedPill : public QWidget {
public:
    ChatCollapsedPill(AssistantModel& assistant, bool pinnedToBottom, QWidget* parent = nullptr);
    static QString accessibleText(bool running, bool unread);
    void refresh();
    FloatingPanelPill* pill() const { return pill_; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    AssistantModel& assistant_;
    bool pinned_;
    FloatingPanelPill* pill_ = nullptr;
    QString shown_;
};

// Stands in the design tab for the chat while it floats.
class ChatFloatingRow : public QWidget {
public:
    ChatFloatingRow(AssistantModel& assistant, QWidget* parent = nullptr);
    QPushButton* dockButton() const { return dock_; }

private:
    QPushButton* dock_;
};

// Header, transcript and composer: the unfolded floating window's content.
class ChatPanelContent : public QWidget {
public:
    using Facets = ChatComposer::Facets;

    ChatPanelContent(const Facets& facets, std::function<void()> openSettings, ChatAttachmentSeam seam,
                     QWidget* parent = nullptr);
    ChatHeader* header() const { return header_; }
    ChatMessages* messages() const { return messages_; }
    ChatComposer* composer() const { return composer_; }

private:
    ChatHeader* header_;
    ChatMessages* messages_;
    ChatComposer* composer_;
};

// Folding the floating window to the pill and back, keeping its top edge.
// The window is reached through `Target` so the rule runs on any geometry.
class ChatWindowShade {
public:
    static constexpr const char* expandedHeightKey = "floating.chat.expandedHeight";
    static constexpr int pillContent = 50;
    static constexpr int minContent = 360;
    static constexpr int defaultExpanded = 560;
    struct Target {
        virtual ~Target() = default;
        virtual QRect frame() const = 0;
        // The frame height for a content height at the frame's width.
        virtual int frameHeight(int contentHeight) const = 0;
        virtual void setMaxContentHeight(int height) = 0; // QWIDGETSIZE_MAX: none
        virtual void setFrame(const QRect& frame, bool animate) = 0;
    };
    explicit ChatWindowShade(SettingsStore& defaults) : defaults_(defaults) {}
    void shade(Target* target, bool collapsed);
    const std::optional<bool>& shaded() const { return shaded_; }

private:
    SettingsStore& defaults_;
    std::optional<bool> shaded_;
};

// The floating chat window: the pill while folded, the panel otherwise. Its
// frame is kept in the user defaults and restored when it is made again.
class ChatWindow : public QWidget {
public:
    // The composer's and the panel's content's facets, and where the frame is kept.
    struct Facets {
        ChatComposer::Facets composer;
        SettingsStore& settings;
    };

    static constexpr const char* frameKey = "window.chat.frame";
    // "x y width height"; none unless four integers with a positive size.
    static std::optional<QRect> storedFrame(const std::string& text);
    ChatWindow(const Facets& facets, std::function<void()> openSettings, ChatAttachmentSeam seam = {},
               QWidget* parent = nullptr);
    ~ChatWindow() override;
    void refresh();
    ChatPanelContent* content() const { return content_; }
    ChatCollapsedPill* collapsedPill() const { return pill_; }
    const ChatWindowShade& shade() const { return shade_; }
    // Ends a fold or unfold under way at its last frame.
    void finishMotion();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct WindowTarget;
    void restoreFrame();
    void storeFrame();
    SettingsStore& settings_;
    TaskQueue& clock_;
    AssistantModel& assistant_;
    ChatPanelContent* content_;
    ChatCollapsedPill* pill_;
    ChatWindowShade shade_;
    std::unique_ptr<WindowTarget> target_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The design tab's lower part: the docked chat (header and transcript once
// there is an item, then the composer), or the floating row.
class DockedChat : public QWidget {
public:
    using Facets = ChatWindow::Facets;

    DockedChat(const Facets& facets, std::function<void()> openSettings, ChatAttachmentSeam seam = {},
               QWidget* parent = nullptr);
    void refresh();
    ChatHeader* header() const { return header_; }
    ChatMessages* messages() const { return messages_; }
    ChatComposer* composer() const { return composer_; }
    ChatFloatingRow* floatingRow() const { return floatingRow_; }
    // The transcript's height for a design tab of `tabHeight`.
    int messagesHeight(int tabHeight) const;
    // The transcript sliding in or out: 0 hidden, 1 shown. Tests move it by its own clock.
    QVariantAnimation* transcriptMotion() const { return motion_; }
    double transcriptShown() const { return shown_; }
    static constexpr int motionMs = 200;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place(double shown);
    QVariantAnimation* motion_;
    QGraphicsOpacityEffect* fade_ = nullptr;
    std::optional<bool> wanted_; // none until the first refresh
    double shown_ = 0;
    SettingsStore& settings_;
    AssistantModel& assistant_;
    ChatHeader* header_;
    ChatMessages* messages_;
    ChatComposer* composer_;
    ChatFloatingRow* floatingRow_;
    QWidget* docked_;
    std::optional<double> dragStart_; // transcript height when the grip was pressed
    int pressY_ = 0;
};

} // namespace quarn
