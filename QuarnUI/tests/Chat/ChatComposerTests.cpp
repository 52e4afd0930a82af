#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QImage>
#include <QInputMethodEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "QuarnUI/assistant/views/ChatComposer.h"
#include "QuarnUI/assistant/views/ChatOptions.h"
#include "QuarnUI/assistant/views/DesignChatText.h"
#include "QuarnUI/tests/fixtures/AssistantHarness.h"

using namespace quarn;
using namespace quarn::testing;

namespace {

// A composer on screen over a ready assistant: key stored, notice accepted.
struct ComposerRig {
    QApplication& app = guiTestApp(); // before the harness makes a plain application
    AssistantHarness h;
    std::vector<const QMimeData*> loads;
    int settingsOpened = 0;
    std::unique_ptr<ChatComposer> composer;

    explicit ComposerRig(bool accepted = true, bool withLoader = true) {
        guiTestApp();
        h.storeKey("sk-1");
        h.assistant().setNoticeAccepted(accepted);
        ChatAttachmentSeam seam;
        if (withLoader) {
            seam.load = [this](const QMimeData& mime, ChatAttachmentSeam::Loaded done) {
                loads.push_back(&mime);
                done({ChatAttachment::text("pasted", "pasted.txt", "text/plain")}, {});
            };
        }
        composer = std::make_unique<ChatComposer>(h.app(), [this] { ++settingsOpened; }, seam);
        composer->resize(360, 120);
        composer->show();
        QApplication::setActiveWindow(composer.get());
        composer->field()->setFocus();
        settle();
    }
    void settle() {
        h.settle();
        QApplication::processEvents();
        composer->refresh();
    }
    AssistantModel& a() { return h.assistant(); }
    void type(const std::string& text) {
        a().setDraft(text);
        settle();
    }
    void key(int k, Qt::KeyboardModifiers mods = {}) {
        QTest::keyClick(composer->field(), Qt::Key(k), mods);
        settle();
    }
    // Leaves one turn streaming: the fake provider has no script.
    void startTurn() {
        type("first");
        composer->sendNow();
        settle();
        ASSERT_TRUE(a().isRunning());
    }
};

TEST(ChatComposer, ReturnKeys) {
    struct Row {
        const char* name;
        int key;
        Qt::KeyboardModifiers mods;
        bool sends;
    };
    const Row rows[] = {
        {"Return", Qt::Key_Return, {}, true},
        {"Shift+Return", Qt::Key_Return, Qt::ShiftModifier, false},
        {"Alt+Return", Qt::Key_Return, Qt::AltModifier, false},
        {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, true},
        {"Ctrl+Return", Qt::Key_Return, Qt::ControlModifier, true},
        {"Meta+Return", Qt::Key_Return, Qt::MetaModifier, true},
        {"Ctrl+Shift+Return", Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier, true},
    };
    for (const auto& r : rows) {
        ComposerRig rig;
        rig.type("words");
        rig.key(r.key, r.mods);
        if (r.sends) {
            ASSERT_FALSE(rig.a().items().empty()) << r.name;
            EXPECT_EQ(rig.a().items()[0].text, "words") << r.name;
            EXPECT_EQ(rig.a().draft(), "") << r.name;
        } else {
            EXPECT_TRUE(rig.a().items().empty()) << r.name;
            EXPECT_EQ(rig.a().draft(), "words\n") << r.name;
        }
    }
}

TEST(ChatComposer, ReturnEdgeCases) {
    {   // an empty draft: nothing sent, no line break
        ComposerRig rig;
        rig.key(Qt::Key_Return);
        EXPECT_TRUE(rig.a().items().empty());
        EXPECT_EQ(rig.a().draft(), "");
    }
    {   // Return during a composition commits it and sends nothing
        ComposerRig rig;
        QInputMethodEvent preedit("ni", {});
        QApplication::sendEvent(rig.composer->field(), &preedit);
        rig.key(Qt::Key_Return);
        EXPECT_TRUE(rig.a().items().empty());
        QInputMethodEvent commit;
        commit.setCommitString("你");
        QApplication::sendEvent(rig.composer->field(), &commit);
        rig.settle();
        EXPECT_EQ(rig.a().draft(), "你");
    }
}

TEST(ChatComposer, SendEnabledStates) {
    ComposerRig rig;
    EXPECT_FALSE(rig.composer->sendButton()->isEnabled());
    EXPECT_TRUE(rig.composer->placeholder()->isVisible());
    rig.type(" \n ");
    EXPECT_FALSE(rig.composer->sendButton()->isEnabled());
    EXPECT_FALSE(rig.composer->placeholder()->isVisible()); // any character hides it
    rig.type("");
    rig.a().setPendingAttachments({ChatAttachment::text("x", "a.txt", "text/plain")});
    rig.settle();
    EXPECT_TRUE(rig.composer->sendButton()->isEnabled());
    QTest::mouseClick(rig.composer->sendButton(), Qt::LeftButton);
    rig.settle();
    ASSERT_EQ(rig.a().items().size(), 2u);
    EXPECT_EQ(rig.a().items()[0].attachments.size(), 1u);
}

TEST(ChatComposer, UntilTheNoticeIsAccepted) {
    ComposerRig rig(false);
    auto* c = rig.composer.get();
    EXPECT_TRUE(c->notice()->isVisible());
    EXPECT_FALSE(c->field()->isEnabled());
    EXPECT_FALSE(c->sendButton()->isEnabled());
    rig.type("words");
    EXPECT_FALSE(c->sendButton()->isEnabled());
    // The paste key goes by, a drop is discarded without an issue.
    QApplication::clipboard()->setImage(QImage(4, 4, QImage::Format_RGB32));
    QTest::keyClick(c->field(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(rig.loads.empty());
    QTest::mouseClick(c->continueButton(), Qt::LeftButton);
    rig.settle();
    EXPECT_TRUE(rig.a().noticeAccepted());
    EXPECT_FALSE(c->notice()->isVisible());
    EXPECT_TRUE(c->field()->isEnabled());
    EXPECT_TRUE(c->field()->hasFocus());
    EXPECT_TRUE(c->sendButton()->isEnabled());
}

TEST(ChatComposer, DuringATurnStopReplacesSend) {
    ComposerRig rig;
    rig.startTurn();
    auto* c = rig.composer.get();
    EXPECT_EQ(c->sendButton()->toolTip(), "Stop");
    EXPECT_TRUE(c->sendButton()->isEnabled());
    EXPECT_FALSE(c->field()->isEnabled());
    QApplication::clipboard()->setImage(QImage(4, 4, QImage::Format_RGB32));
    QTest::keyClick(c->field(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(rig.loads.empty());
    QTest::mouseClick(c->sendButton(), Qt::LeftButton);
    rig.settle();
    EXPECT_FALSE(rig.a().isRunning());
    EXPECT_EQ(c->sendButton()->toolTip(), "Send");
}

TEST(ChatComposer, PrefillAndFocus) {
    struct Row {
        const char* draft;
        const char* after;
    };
    const Row rows[] = {{"words", "words\nMake a 3D relief of "}, {"  ", "Make a 3D relief of "}, {"", "Make a 3D relief of "}};
    for (const auto& r : rows) {
        ComposerRig rig;
        rig.type(r.draft);
        rig.h.app().setChatPrefill(std::string(DesignChatText::reliefPrefill));
        rig.settle();
        EXPECT_EQ(rig.a().draft(), r.after) << r.draft;
        EXPECT_FALSE(rig.h.app().chatPrefill().has_value());
    }
    {   // a focus request during a turn is served at its end
        ComposerRig rig;
        rig.startTurn();
        rig.composer->field()->clearFocus();
        rig.h.app().setChatFocusPending(true);
        rig.h.clock().advance(0.2);
        rig.settle();
        EXPECT_TRUE(rig.h.app().chatFocusPending());
        rig.a().task()->cancel();
        rig.settle();
        rig.h.clock().advance(0.2);
        rig.settle();
        EXPECT_TRUE(rig.composer->field()->hasFocus());
        EXPECT_FALSE(rig.h.app().chatFocusPending());
    }
}

TEST(ChatComposer, SelectionChipAndPlaceholder) {
    ComposerRig rig;
    EXPECT_FALSE(rig.composer->selectionChip()->isVisible());
    EXPECT_EQ(rig.composer->placeholder()->text(), "Ask Tavren to draw or change something…");
    Project mm = rig.h.app().project();
    mm.job.units = Units::millimeters;
    rig.h.app().setProject(mm);
    rig.h.app().addPaths({rectanglePath(0, 0, 80, 40)}, true);
    rig.settle();
    EXPECT_TRUE(rig.composer->selectionChip()->isVisible());
    EXPECT_EQ(rig.composer->selectionChip()->text(), "Selection · 80.00 × 40.00 mm");
    EXPECT_EQ(rig.composer->placeholder()->text(), "Ask about the selection…");
    EXPECT_EQ(rig.composer->field()->toolTip(), "Ask about the selection…");
    Project inch = rig.h.app().project();
    inch.job.units = Units::inches;
    rig.h.app().setProject(inch);
    rig.h.app().selectAll();
    rig.settle();
    EXPECT_EQ(rig.composer->selectionText(), "Selection · 3.1496 × 1.5748 in");
}

TEST(ChatComposer, PasteKey) {
    {   // a copied picture goes to the loader, the field gets nothing
        ComposerRig rig;
        QApplication::clipboard()->setImage(QImage(4, 4, QImage::Format_RGB32));
        QTest::keyClick(rig.composer->field(), Qt::Key_V, Qt::ControlModifier);
        rig.settle();
        EXPECT_EQ(rig.loads.size(), 1u);
        EXPECT_EQ(rig.a().draft(), "");
        ASSERT_EQ(rig.a().pendingAttachments().size(), 1u);
        EXPECT_TRUE(rig.composer->sendButton()->isEnabled());
    }
    {   // text is pasted as text
        ComposerRig rig;
        QApplication::clipboard()->setText("hello");
        QTest::keyClick(rig.composer->field(), Qt::Key_V, Qt::ControlModifier);
        rig.settle();
        EXPECT_TRUE(rig.loads.empty());
        EXPECT_EQ(rig.a().draft(), "hello");
    }
    {   // Ctrl+Shift+V is not caught
        ComposerRig rig;
        QApplication::clipboard()->setImage(QImage(4, 4, QImage::Format_RGB32));
        QTest::keyClick(rig.composer->field(), Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_TRUE(rig.loads.empty());
    }
    {   // without a loader nothing is caught
        ComposerRig rig(true, false);
        QApplication::clipboard()->setImage(QImage(4, 4, QImage::Format_RGB32));
        QTest::keyClick(rig.composer->field(), Qt::Key_V, Qt::ControlModifier);
        EXPECT_TRUE(rig.a().pendingAttachments().empty());
        EXPECT_FALSE(rig.composer->attachButton()->isVisible());
    }
}

TEST(ChatComposer, TrayRemovesTheRightOne) {
    ComposerRig rig;
    auto a = ChatAttachment::text("x", "a.txt", "text/plain");
    auto b = ChatAttachment::text("y", "b.txt", "text/plain");
    rig.a().setPendingAttachments({a, b});
    rig.a().setAttachmentIssues({AttachmentIssue{Uuid::random(), "c.bin", "c.bin: this kind of file can't be sent."}});
    rig.settle();
    const auto buttons = rig.composer->tray()->findChildren<QToolButton*>();
    QToolButton* removeB = nullptr;
    QToolButton* dismiss = nullptr;
    for (auto* button : buttons) {
        if (button->accessibleName() == "Remove b.txt") removeB = button;
        if (button->accessibleName() == "Dismiss") dismiss = button;
    }
    ASSERT_TRUE(removeB && dismiss);
    QTest::mouseClick(removeB, Qt::LeftButton);
    rig.settle();
    ASSERT_EQ(rig.a().pendingAttachments().size(), 1u);
    EXPECT_EQ(rig.a().pendingAttachments()[0].name, "a.txt");
    EXPECT_EQ(rig.a().attachmentIssues().size(), 1u);
}

TEST(ChatComposer, SetupLine) {
    guiTestApp();
    AssistantHarness h; // no key stored
    ChatComposer composer(h.app(), {});
    composer.show();
    h.settle();
    composer.refresh();
    EXPECT_TRUE(h.assistant().needsSetup());
    EXPECT_TRUE(composer.setupLine()->isVisible());
    EXPECT_FALSE(composer.field()->isVisible());
    QTest::mouseClick(composer.setUpButton(), Qt::LeftButton);
    EXPECT_EQ(h.app().settingsPane(), AppModel::SettingsPane::aiChat);
}

TEST(ChatOptionsMenu, EnabledStates) {
    ComposerRig rig;
    auto entries = [&rig] {
        QMenu menu;
        ChatOptionsMenu::fill(menu, rig.h.app(), rig.a(), [] {});
        std::map<std::string, bool> out;
        for (QAction* a : menu.actions())
            if (!a->isSeparator()) out[a->text().toStdString()] = a->isEnabled();
        return out;
    };
    auto e = entries();
    EXPECT_FALSE(e.at("New Conversation"));
    EXPECT_TRUE(e.at("Provider") && e.at("Creative License") && e.at("Send a Picture of the Material"));
    EXPECT_TRUE(e.contains("Float Chat") && e.contains("AI Settings…"));
    EXPECT_EQ(e.size(), 6u); // no usage line yet
    rig.startTurn();
    e = entries();
    EXPECT_TRUE(e.at("New Conversation"));
    EXPECT_FALSE(e.at("Provider") || e.at("Creative License"));
    rig.a().task()->cancel();
    rig.settle();
    rig.a().addUsage(AssistantModel::Usage{1200, 350});
    rig.h.chat->images = false;
    rig.a().setFloating(true);
    e = entries();
    EXPECT_FALSE(e.at("Send a Picture of the Material"));
    EXPECT_TRUE(e.contains("Dock Chat"));
    ASSERT_TRUE(e.contains("Last reply: 1200 tokens in, 350 out"));
    EXPECT_FALSE(e.at("Last reply: 1200 tokens in, 350 out"));
    // The input row's options button: docked, empty and set up only.
    rig.settle();
    EXPECT_FALSE(rig.composer->optionsButton()->isVisible());
}

TEST(ChatComposer, Screenshots) {
    QDir().mkpath(QUARN_SCREENSHOT_DIR);
    {
        ComposerRig rig(false);
        rig.composer->adjustSize();
        rig.composer->resize(360, rig.composer->heightForWidth(360) > 0 ? rig.composer->heightForWidth(360) : rig.composer->height());
        EXPECT_TRUE(rig.composer->grab().save(QString(QUARN_SCREENSHOT_DIR) + "/chat-composer-notice.png"));
    }
    {
        ComposerRig rig;
        rig.a().setPendingAttachments({ChatAttachment::text("x", "notes.txt", "text/plain")});
        rig.a().setAttachmentIssues({AttachmentIssue{Uuid::random(), "", "One message can carry at most 10 files."}});
        rig.type("Make the border thicker");
        rig.composer->adjustSize();
        rig.composer->resize(360, rig.composer->height());
        EXPECT_TRUE(rig.composer->grab().save(QString(QUARN_SCREENSHOT_DIR) + "/chat-composer-tray.png"));
    }
}

} // namespace
