#pragma once

#include <optional>
#include <vector>

#include <QLabel>
#include <QScrollArea>
#include <QWidget>

#include "QuarnUI/assistant/AssistantModel.h"
#include "QuarnUI/assistant/views/ChatReplyText.h"

class QLabel;
class QPushButton;
class QSlider;
class QVBoxLayout;
class QPropertyAnimation;

namespace quarn {

class Document;
class RefreshBatcher;

// One generated depth map under a reply.
class ChatReliefCard : public QWidget {
public:
    ChatReliefCard(AssistantModel& assistant, const AssistantReliefResult& relief, QWidget* parent = nullptr);
    QSlider* slider() const { return slider_; }
    QPushButton* useButton() const { return use_; }
    QLabel* note() const { return note_; }
    QLabel* preview() const { return preview_; }
    bool noteIsWarning() const { return warning_; }

private:
    QSlider* slider_ = nullptr;
    QPushButton* use_ = nullptr;
    QLabel* note_ = nullptr;
    QLabel* preview_ = nullptr;
    bool warning_ = false;
};

// A proposed job setup: compare, then change or keep.
class ChatJobProposalCard : public QWidget {
public:
    ChatJobProposalCard(AssistantModel& assistant, const Document& document, const Uuid& itemID,
                        const AssistantJobProposal& proposal, QWidget* parent = nullptr);
    QLabel* title() const { return title_; }
    QPushButton* changeButton() const { return change_; }
    QPushButton* keepButton() const { return keep_; }
    QLabel* appliedLine() const { return applied_; }

private:
    QLabel* title_ = nullptr;
    QPushButton* change_ = nullptr;
    QPushButton* keep_ = nullptr;
    QLabel* applied_ = nullptr;
};

// One transcript row. Rows keep no state of their own: a changed item
// replaces the row, a streaming reply only its text.
class ChatRow : public QWidget {
public:
    // `item`: one of the assistant's items, from which a reply's text is read.
    ChatRow(AssistantModel& assistant, const Document& document, const AssistantChatItem& item,
            QWidget* parent = nullptr);
    // A reply's inline Markdown as escaped rich text.
    static QString markdown(const std::string& text);
    // The item shown; a reply's without its text, which stays the assistant's alone.
    const AssistantChatItem& item() const { return item_; }
    // True when the row shows `item` as it is now.
    bool shows(const AssistantChatItem& item) const;
    // True when only the text changed and it was replaced in place.
    bool replaceText(const AssistantChatItem& item);
    // Told of each change of the item's text as it happens.
    void textChanged(const AssistantModel::TextChange& change);
    // The text, or a reply's first labelled block.
    QLabel* textLabel() const;
    // A reply's text, whose blocks have labels only near the visible part.
    ChatReplyText* replyText() const { return reply_; }
    QWidget* spinner() const { return spinner_; }
    QPushButton* toolpathButton() const { return toolpaths_; }
    const std::vector<ChatReliefCard*>& reliefCards() const { return reliefs_; }
    ChatJobProposalCard* proposalCard() const { return proposal_; }

private:
    AssistantModel& assistant_;
    AssistantChatItem item_;
    // A reply's text shown: its length, and since then the first byte changed
    // (none while it stands); past `stale_` what was read of it is gone.
    std::size_t shownBytes_ = 0;
    std::optional<std::size_t> changedFrom_;
    bool stale_ = false;
    std::vector<ChatReliefCard*> reliefs_;
    ChatJobProposalCard* proposal_ = nullptr;
    QLabel* text_ = nullptr;
    ChatReplyText* reply_ = nullptr;
    bool built_ = false;
    QWidget* spinner_ = nullptr;
    QPushButton* toolpaths_ = nullptr;
};

// The scrolling transcript of the assistant's items.
class ChatMessages : public QScrollArea {
public:
    // `document`: the open design, whose job a proposed job is compared with.
    ChatMessages(AssistantModel& assistant, const Document& document, QWidget* parent = nullptr);
    const std::vector<ChatRow*>& rows() const { return rows_; }
    QWidget* bottomMarker() const { return bottom_; }
    // Brings the view up to date now. Changes arrive through `changed`: once
    // per event-loop turn, and a streaming reply's text at most every
    // `streamRedraw` seconds of the assistant's queue.
    void refresh();
    void changed();
    static constexpr double streamRedraw = 0.05;
    bool lastScrollAnimated() const { return lastAnimated_; }
    int rowBuilds() const { return builds_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void scrollToBottom(bool animated);
    ChatRow* makeRow(const AssistantChatItem& item);
    // Gives the column its height for the viewport's width now, so the bar's range is right.
    void fitColumn();
    // Labels the reply blocks near the view where it is now.
    void syncReplies();

    AssistantModel& assistant_;
    const Document& document_;
    RefreshBatcher* batcher_;
    QWidget* column_;
    QVBoxLayout* layout_;
    QWidget* bottom_;
    std::vector<ChatRow*> rows_;
    QPropertyAnimation* animation_;
    bool lastAnimated_ = false;
    bool pinned_ = true;
    int builds_ = 0;
    double lastDraw_ = -1e9;
    bool waiting_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

public:
    ~ChatMessages() override { *alive_ = false; }
};

} // namespace quarn
