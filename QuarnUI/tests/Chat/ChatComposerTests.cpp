/*
 * Drives the chat composer with key, mouse, input method, drop and clipboard events and checks
 * what reaches the assistant model: the draft, pending attachments, issues and sent items. Most
 * tests build a ComposerRig, which shows one composer over an assistant harness and takes over the
 * loading jobs the composer hands out. Loading results and model changes arrive through the event
 * loop, so a test acts, settles the rig and then asserts. The clipboard, image codec, thumbnailer
 * and reading client are shared by the whole process; tests that install one of the last three
 * clear or restore it at their end.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QBuffer>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QTemporaryDir>
#include <QImage>
#include <QInputMethodEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "QuarnPlatform/Images/QtImageCodec.h"
#include "QuarnPlatform/Images/QtImageThumbnailer.h"
#include "QuarnPlatform/Reading/ReadingClient.h"
#include "QuarnPlatform/tests/Images/PictureSamples.h"
#include "QuarnUI/assistant/views/AttachmentViews.h"
#include "QuarnUI/assistant/views/ChatComposer.h"
#include "QuarnUI/assistant/views/ChatOptions.h"
#include "QuarnUI/assistant/views/DesignChatText.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/tests/fixtures/ApplicationLook.h"
#include "QuarnUI/tests/fixtures/AssistantHarness.h"
#include "QuarnUI/tests/fixtures/SchemeSwitch.h"
#include "QuarnUI/tests/fixtures/TestPictures.h"
#include "QuarnUI/model/Document.h"

using namespace quarn;
using namespace quarn::testing;

namespace {

// A composer on screen over a ready assistant: key stored, notice accepted.
struct ComposerRig {
    // Members are built in the order they are declared, so this has to stay above `h`.
    QApplication& app = guiTestApp(); // before the harness makes a plain application
    AssistantHarness h;
    int loads = 0; // loading jobs handed to the worker
    bool hold = false; // keep the jobs in `held` instead of running them
    // Kept in the order the loads were started; a test runs them by index, so it can finish them
    // in another order.
    std::vector<std::function<void()>> held;
    int settingsOpened = 0;
    // Declared last, so the composer is destroyed first, while the harness and the counters its
    // callbacks write to still exist.
    std::unique_ptr<ChatComposer> composer;

    // With `accepted` false the notice stays up; with `withLoader` false the seam has no worker,
    // and the composer must then offer no attaching at all.
    explicit ComposerRig(bool accepted = true, bool withLoader = true) {
        guiTestApp();
        h.storeKey("sk-1");
        h.assistant().setNoticeAccepted(accepted);
        ChatAttachmentSeam seam;
        // The real loader, run at once on this thread; results still come back through the event loop.
        if (withLoader) seam.worker = [this](std::function<void()> job) {
            // Counted before `hold` is looked at, so a held job counts as a load too.
            ++loads;
            if (hold) held.push_back(std::move(job));
            else job();
        };
        // Both callbacks capture `this`, so a rig has to stay at the address where it was built.
        composer = std::make_unique<ChatComposer>(ChatComposer::Facets{.plugins = h.app().plugins(), .clock = h.app().clock(), .dialogs = h.app().dialogs(), .assistance = h.app().assistance(), .document = h.app().document(), .editing = h.app().editing(), .view = h.app().view(), .changes = h.app()}, [this] { ++settingsOpened; }, seam);
        composer->resize(360, 120);
        composer->show();
        // A widget reports keyboard focus only inside the active window, so the window is
        // activated before the field asks for focus.
        QApplication::setActiveWindow(composer.get());
        composer->field()->setFocus();
        settle();
    }
    // The order matters: the harness finishes its work first, then queued events are delivered,
    // and last the composer redraws itself from the model they changed. Asserting on widgets
    // without this may see the state before the action.
    void settle() {
        h.settle();
        QApplication::processEvents();
        composer->refresh();
    }
    AssistantModel& a() { return h.assistant(); }
    // Writes the draft into the model instead of pressing keys, so it works even while the field
    // is disabled, before the notice is accepted for example.
    void type(const std::string& text) {
        a().setDraft(text);
        settle();
    }
    // Goes through the field's real key handling, unlike type().
    void key(int k, Qt::KeyboardModifiers mods = {}) {
        QTest::keyClick(composer->field(), Qt::Key(k), mods);
        settle();
    }
    // Picks `path` in the paper clip's file panel.
    void pick(const std::string& path) {
        // The answer is queued before the click, because the fake panel has to find it when the
        // click opens it.
        h.harness.dialogs.files.push_back(path);
        QTest::mouseClick(composer->attachButton(), Qt::LeftButton);
        settle();
    }
    // Leaves one turn streaming: the fake provider has no script.
    void startTurn() {
        // A failed ASSERT in this helper leaves only the helper; the calling test goes on.
        type("first");
        composer->sendNow();
        settle();
        ASSERT_TRUE(a().isRunning());
    }
};

// A file in `dir` for the file panel and drops.
std::string composerFile(const QTemporaryDir& dir, const char* name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile f(path);
    // WriteOnly empties an existing file, so a test may write the same name again in one
    // directory. The file is closed when `f` goes out of scope, which puts the bytes on disk
    // before the caller uses the path.
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path.toStdString();
}

// Drops `paths` on `target` the way a drag from the file manager ends.
bool dropOn(QWidget* target, const std::vector<std::string>& paths) {
    // May live on the stack because sendEvent returns only after the event is handled, so the data
    // outlives both events.
    QMimeData mime;
    QList<QUrl> urls;
    // At least one path is needed: the text below is taken from the first URL.
    for (const auto& p : paths) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(p)));
    mime.setUrls(urls);
    mime.setText(urls.front().toString()); // file managers send the text too
    QDragEnterEvent enter(QPoint(8, 8), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(target, &enter);
    // Qt delivers a drop only to a widget that accepted the drag entering it, so a refused enter
    // ends the drag here and counts as a refused drop.
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(8, 8), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

// Keeps the order of the list, so comparing the result checks the order of the attachments as well
// as their names.
std::vector<std::string> attachedNames(const std::vector<ChatAttachment>& list) {
    std::vector<std::string> out;
    for (const auto& a : list) out.push_back(a.name);
    return out;
}

// Finds a button by its accessible name, which holds the file name for a remove button. Hidden
// buttons are passed over, as a user could not click them; the result is null when none matches.
QToolButton* trayButton(QWidget* in, const QString& name) {
    for (auto* b : in->findChildren<QToolButton*>())
        if (b->accessibleName() == name && b->isVisible()) return b;
    return nullptr;
}

// A PNG on the clipboard, as a desktop clipboard offers a copied picture.
void copyPicture() {
    // The clipboard takes ownership in setMimeData, so this is not deleted here.
    auto* mime = new QMimeData;
    mime->setData("image/png", solidPng(4, 4));
    QApplication::clipboard()->setMimeData(mime);
}

// Shift or Alt alone turns Return into a line break. Control or Meta sends, and Control wins when
// Shift is held too, as the last row shows.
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
        // A new rig for each row: a sent message leaves a turn running, and the next row would
        // find the field disabled.
        ComposerRig rig;
        rig.type("words");
        rig.key(r.key, r.mods);
        if (r.sends) {
            // Stops the test before items()[0] reads from an empty list.
            ASSERT_FALSE(rig.a().items().empty()) << r.name;
            EXPECT_EQ(rig.a().items()[0].text, "words") << r.name;
            EXPECT_EQ(rig.a().draft(), "") << r.name;
        } else {
            EXPECT_TRUE(rig.a().items().empty()) << r.name;
            // The break lands after the text, so the caret must stand at the end of a draft that
            // was set through the model.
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
        // Preedit text shows in the field but is not committed yet, so Return at this point
        // belongs to the input method and must not reach the sending code.
        QInputMethodEvent preedit("ni", {});
        QApplication::sendEvent(rig.composer->field(), &preedit);
        rig.key(Qt::Key_Return);
        EXPECT_TRUE(rig.a().items().empty());
        // An event with a commit string and no preedit ends the composition. The draft then holds
        // only the committed character, neither the "ni" typed on the way nor a line break from
        // Return.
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
    // A draft of spaces and line breaks counts as empty for sending but not for the placeholder,
    // which would otherwise be drawn over a moved caret.
    rig.type(" \n ");
    EXPECT_FALSE(rig.composer->sendButton()->isEnabled());
    EXPECT_FALSE(rig.composer->placeholder()->isVisible()); // any character hides it
    rig.type("");
    // Set directly in the model, so no loader is involved: an attachment is enough to send even
    // with an empty draft.
    rig.a().setPendingAttachments({ChatAttachment::text("x", "a.txt", "text/plain")});
    rig.settle();
    EXPECT_TRUE(rig.composer->sendButton()->isEnabled());
    QTest::mouseClick(rig.composer->sendButton(), Qt::LeftButton);
    rig.settle();
    // The turn adds a second item after the user's message, so the message with its attachment is
    // the first one.
    ASSERT_EQ(rig.a().items().size(), 2u);
    EXPECT_EQ(rig.a().items()[0].attachments.size(), 1u);
}

TEST(ChatComposer, UntilTheNoticeIsAccepted) {
    ComposerRig rig(false);
    auto* c = rig.composer.get();
    EXPECT_TRUE(c->notice()->isVisible());
    EXPECT_FALSE(c->field()->isEnabled());
    EXPECT_FALSE(c->sendButton()->isEnabled());
    // The draft is kept while the notice is up, which is why the send button is enabled as soon as
    // the notice is accepted, with nothing typed again.
    rig.type("words");
    EXPECT_FALSE(c->sendButton()->isEnabled());
    // The paste key goes by, a drop is discarded without an issue.
    copyPicture();
    QTest::keyClick(c->field(), Qt::Key_V, Qt::ControlModifier);
    // The count rises when a job is handed over, so zero means that no loading was even started.
    EXPECT_EQ(rig.loads, 0);
    QTest::mouseClick(c->continueButton(), Qt::LeftButton);
    rig.settle();
    EXPECT_TRUE(rig.a().noticeAccepted());
    EXPECT_FALSE(c->notice()->isVisible());
    EXPECT_TRUE(c->field()->isEnabled());
    // Accepting also moves the focus from the continue button to the field, so the user can type
    // at once.
    EXPECT_TRUE(c->field()->hasFocus());
    EXPECT_TRUE(c->sendButton()->isEnabled());
}

TEST(ChatComposer, DuringATurnStopReplacesSend) {
    ComposerRig rig;
    rig.startTurn();
    auto* c = rig.composer.get();
    // One button serves both roles, and its tool tip tells which one it has now. It stays enabled
    // with an empty draft here, because a running turn can be stopped at any time.
    EXPECT_EQ(c->sendButton()->toolTip(), "Stop");
    EXPECT_TRUE(c->sendButton()->isEnabled());
    EXPECT_FALSE(c->field()->isEnabled());
    copyPicture();
    QTest::keyClick(c->field(), Qt::Key_V, Qt::ControlModifier);
    // The picture is refused at the key itself, before a job is handed to the worker.
    EXPECT_EQ(rig.loads, 0);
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
    // A prefill goes on a line of its own after a draft with words. A draft of only spaces is
    // replaced, so no stray blanks end up in front of it.
    const Row rows[] = {{"words", "words\nMake a 3D relief of "}, {"  ", "Make a 3D relief of "}, {"", "Make a 3D relief of "}};
    for (const auto& r : rows) {
        ComposerRig rig;
        rig.type(r.draft);
        rig.h.app().view().setChatPrefill(std::string(DesignChatText::reliefPrefill));
        rig.settle();
        EXPECT_EQ(rig.a().draft(), r.after) << r.draft;
        // The request is used up once it is served; left in place, it could be added to the draft
        // again at the next refresh.
        EXPECT_FALSE(rig.h.app().view().chatPrefill().has_value());
    }
    {   // a focus request during a turn is served at its end
        ComposerRig rig;
        rig.startTurn();
        rig.composer->field()->clearFocus();
        rig.h.app().view().setChatFocusPending(true);
        // The harness clock moves only by hand. After 0.2 s the request is still pending, so
        // passing time alone does not serve or drop it while the field is disabled.
        rig.h.clock().advance(0.2);
        rig.settle();
        EXPECT_TRUE(rig.h.app().view().chatFocusPending());
        // Taking the focus is the composer's business: the canvas and the
        // other views hear no change of the view from it.
        int viewChanges = 0;
        // Connected after the request was made, so the change that set it is not counted; only
        // what the composer does while serving it is.
        QObject::connect(&rig.h.app(), &ModelChanges::changed, [&](ModelChanges::Change c) {
            if (c & ModelChanges::Topic::View) ++viewChanges;
        });
        // Ends the turn, which enables the field again and lets the waiting request through.
        rig.a().task()->cancel();
        rig.settle();
        rig.h.clock().advance(0.2);
        rig.settle();
        EXPECT_TRUE(rig.composer->field()->hasFocus());
        EXPECT_FALSE(rig.h.app().view().chatFocusPending());
        EXPECT_EQ(viewChanges, 0);
    }
}

TEST(ChatComposer, SelectionChipAndPlaceholder) {
    ComposerRig rig;
    rig.composer->resize(520, 120);
    rig.settle();
    EXPECT_FALSE(rig.composer->selectionChip()->isVisible());
    EXPECT_EQ(rig.composer->placeholder()->text(), "Ask Tavren to draw or change something…");
    // Narrower than the words, the placeholder ends in an ellipsis within the field.
    rig.composer->resize(240, 120);
    rig.settle();
    const QString cut = rig.composer->placeholder()->text();
    // The full text is 39 characters long and itself ends in an ellipsis, so the ending alone
    // proves nothing; fewer than 39 characters shows that words were cut.
    EXPECT_TRUE(cut.endsWith(QChar(0x2026)) && cut.size() < 39) << cut.toStdString();
    EXPECT_LE(rig.composer->placeholder()->geometry().right(), rig.composer->field()->viewport()->width());
    // The tool tip keeps the whole sentence, so the words cut from the placeholder can still be
    // read.
    EXPECT_EQ(rig.composer->field()->toolTip(), "Ask Tavren to draw or change something…");
    rig.composer->resize(520, 120);
    rig.settle();
    Project mm = rig.h.app().document().project();
    mm.job.units = Units::millimeters;
    rig.h.app().document().setProject(mm);
    // Added after the units are set, so the chip measures this 80 by 40 rectangle in millimeters.
    rig.h.app().editing().addPaths({rectanglePath(0, 0, 80, 40)}, true);
    rig.settle();
    EXPECT_TRUE(rig.composer->selectionChip()->isVisible());
    EXPECT_EQ(rig.composer->selectionChip()->text(), "Selection · 80.00 × 40.00 mm");
    EXPECT_EQ(rig.composer->placeholder()->text(), "Ask about the selection…");
    EXPECT_EQ(rig.composer->field()->toolTip(), "Ask about the selection…");
    Project inch = rig.h.app().document().project();
    inch.job.units = Units::inches;
    rig.h.app().document().setProject(inch);
    // Selected again after the project is replaced, so the check does not depend on the selection
    // surviving that.
    rig.h.app().editing().selectAll();
    rig.settle();
    // Only the display follows the units; the paths stay in millimeters. 80 / 25.4 gives 3.1496
    // and 40 / 25.4 gives 1.5748, with four decimals for inches against two for millimeters.
    EXPECT_EQ(rig.composer->selectionText(), "Selection · 3.1496 × 1.5748 in");
}

TEST(ChatComposer, PasteKey) {
    {   // a copied picture goes to the loader, the field gets nothing
        ComposerRig rig;
        copyPicture();
        QTest::keyClick(rig.composer->field(), Qt::Key_V, Qt::ControlModifier);
        rig.settle();
        EXPECT_EQ(rig.loads, 1);
        EXPECT_EQ(rig.a().draft(), "");
        ASSERT_EQ(rig.a().pendingAttachments().size(), 1u);
        // A picture copied as bare data has no file name, so the composer gives it one; the name
        // also appears in the tray.
        EXPECT_EQ(rig.a().pendingAttachments()[0].name, "Pasted image.png");
        EXPECT_EQ(rig.a().pendingAttachments()[0].mimeType, "image/png");
        EXPECT_TRUE(rig.composer->sendButton()->isEnabled());
    }
    {   // text is pasted as text
        ComposerRig rig;
        QApplication::clipboard()->setText("hello");
        QTest::keyClick(rig.composer->field(), Qt::Key_V, Qt::ControlModifier);
        rig.settle();
        // With only text on the clipboard the composer leaves the key to the field, whose own
        // paste fills the draft.
        EXPECT_EQ(rig.loads, 0);
        EXPECT_EQ(rig.a().draft(), "hello");
    }
    {   // Ctrl+Shift+V is not caught
        ComposerRig rig;
        copyPicture();
        QTest::keyClick(rig.composer->field(), Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(rig.loads, 0);
    }
    {   // without a loader nothing is caught
        ComposerRig rig(true, false);
        copyPicture();
        QTest::keyClick(rig.composer->field(), Qt::Key_V, Qt::ControlModifier);
        EXPECT_TRUE(rig.a().pendingAttachments().empty());
        // A paper clip without a worker behind it would lead nowhere, so it is hidden and not
        // merely disabled.
        EXPECT_FALSE(rig.composer->attachButton()->isVisible());
    }
}

TEST(ChatComposer, TrayRemovesTheRightOne) {
    ComposerRig rig;
    auto a = ChatAttachment::text("x", "a.txt", "text/plain");
    auto b = ChatAttachment::text("y", "b.txt", "text/plain");
    rig.a().setPendingAttachments({a, b});
    // An issue beside the attachments puts a dismiss button in the same tray, so a click must tell
    // attachments and issues apart.
    rig.a().setAttachmentIssues({AttachmentIssue{Uuid::random(), "c.bin", "c.bin: this kind of file can't be sent."}});
    rig.settle();
    // The buttons are told apart by accessible name and not by position, so the test does not
    // depend on how the tray is laid out.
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
    // Removing an attachment leaves the issues alone; they are dismissed one at a time by their
    // own button.
    EXPECT_EQ(rig.a().attachmentIssues().size(), 1u);
}

TEST(ChatComposer, SetupLine) {
    guiTestApp();
    AssistantHarness h; // no key stored
    // Built without a rig, because the rig stores a key and the setup line shows only while none
    // is stored. The settings callback and the attachment seam are left empty.
    ChatComposer composer({.plugins = h.app().plugins(), .clock = h.app().clock(), .dialogs = h.app().dialogs(), .assistance = h.app().assistance(), .document = h.app().document(), .editing = h.app().editing(), .view = h.app().view(), .changes = h.app()}, {});
    composer.show();
    h.settle();
    composer.refresh();
    EXPECT_TRUE(h.assistant().needsSetup());
    EXPECT_TRUE(composer.setupLine()->isVisible());
    EXPECT_FALSE(composer.field()->isVisible());
    QTest::mouseClick(composer.setUpButton(), Qt::LeftButton);
    // The click asks for the pane through the view model, so it can be checked here although the
    // callback is empty.
    EXPECT_EQ(h.app().view().settingsPane(), ViewRequests::SettingsPane::aiChat);
}

TEST(ChatOptionsMenu, EnabledStates) {
    ComposerRig rig;
    // Fills a new menu at each call, so the entries show the state at that moment. Maps each
    // entry's text to whether it is enabled; at() throws on a missing text, which fails the test.
    auto entries = [&rig] {
        QMenu menu;
        ChatOptionsMenu::fill(menu, rig.h.app().plugins(), rig.h.app().assistance(), rig.a(), [] {});
        std::map<std::string, bool> out;
        for (QAction* a : menu.actions())
            if (!a->isSeparator()) out[a->text().toStdString()] = a->isEnabled();
        return out;
    };
    auto e = entries();
    EXPECT_FALSE(e.at("New Conversation"));
    EXPECT_TRUE(e.at("Provider") && e.at("Creative License") && e.at("Send a Picture of the Material"));
    EXPECT_TRUE(e.contains("Float Chat") && e.contains("AI Settings…"));
    // New Conversation, Provider, Creative License, Send a Picture of the Material, Float Chat and
    // AI Settings.
    EXPECT_EQ(e.size(), 6u); // no usage line yet
    rig.startTurn();
    e = entries();
    EXPECT_TRUE(e.at("New Conversation"));
    // Provider and license are locked while a turn runs, so they cannot change under a reply that
    // is still coming in.
    EXPECT_FALSE(e.at("Provider") || e.at("Creative License"));
    rig.a().task()->cancel();
    rig.settle();
    // 1200 tokens in and 350 out produce the usage line, which is information and therefore a
    // disabled entry.
    rig.a().addUsage(AssistantModel::Usage{1200, 350});
    // The fake provider now takes no pictures, which must disable the entry that sends one.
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

TEST(ChatComposer, AttachByPanelAndDropThenSend) {
    // Installed before the rig, since the chip asks for its thumbnail while the tray is being
    // built.
    ImageThumbnailer::install(std::make_shared<QtImageThumbnailer>());
    ComposerRig rig;
    QTemporaryDir dir;
    rig.pick(composerFile(dir, "bolt.png", solidPng(40, 30)));
    ASSERT_EQ(rig.h.harness.dialogs.panels.size(), 1u);
    const auto& panel = rig.h.harness.dialogs.panels[0];
    EXPECT_EQ(panel.message, "Choose files to attach");
    EXPECT_EQ(panel.acceptLabel, "Attach");
    EXPECT_TRUE(panel.extensions.empty()); // any type: what cannot be sent comes back as an issue
    ASSERT_EQ(attachedNames(rig.a().pendingAttachments()), std::vector<std::string>{"bolt.png"});
    // The picture within the limits goes as it came.
    EXPECT_EQ(rig.a().pendingAttachments()[0].mimeType, "image/png");
    auto chips = rig.composer->tray()->findChildren<AttachmentChipView*>();
    ASSERT_EQ(chips.size(), 1);
    EXPECT_TRUE(rig.composer->tray()->isVisible());
    EXPECT_TRUE(chips[0]->isVisibleTo(rig.composer->tray()));
    EXPECT_TRUE(chips[0]->isVisible());
    EXPECT_TRUE(chips[0]->showsThumbnail());

    // A file dropped on the text field is an attachment, not text in the draft;
    // an unsupported one becomes an issue beside it.
    const std::string notes = composerFile(dir, "notes.txt", "cut 3 mm deep\n");
    const std::string odd = composerFile(dir, "part.xyz", "??");
    // Goes to the viewport because a scrolling text widget receives its drag events there. One
    // drop carries a good and an unsupported file, to show that the bad one does not hold back the
    // other.
    ASSERT_TRUE(dropOn(rig.composer->field()->viewport(), {notes, odd}));
    rig.settle();
    EXPECT_EQ(rig.a().draft(), "");
    EXPECT_EQ(attachedNames(rig.a().pendingAttachments()), (std::vector<std::string>{"bolt.png", "notes.txt"}));
    ASSERT_EQ(rig.a().attachmentIssues().size(), 1u);
    // rfind at position 0 that returns 0 means "starts with"; the message may go on after this
    // sentence.
    EXPECT_EQ(rig.a().attachmentIssues()[0].message.rfind("part.xyz: this kind of file can't be sent.", 0), 0u);
    // A drop on the composer's own background is taken as well.
    ASSERT_TRUE(dropOn(rig.composer.get(), {composerFile(dir, "more.txt", "x")}));
    rig.settle();
    EXPECT_EQ(rig.a().pendingAttachments().size(), 3u);

    QToolButton* removeNotes = trayButton(rig.composer->tray(), "Remove notes.txt");
    QToolButton* dismiss = trayButton(rig.composer->tray(), "Dismiss");
    ASSERT_TRUE(removeNotes && dismiss);
    QTest::mouseClick(removeNotes, Qt::LeftButton);
    rig.settle();
    // Looked up again, because removing a chip may have rebuilt the tray and left the earlier
    // pointer dangling.
    dismiss = trayButton(rig.composer->tray(), "Dismiss");
    ASSERT_TRUE(dismiss);
    QTest::mouseClick(dismiss, Qt::LeftButton);
    rig.settle();
    EXPECT_EQ(attachedNames(rig.a().pendingAttachments()), (std::vector<std::string>{"bolt.png", "more.txt"}));
    EXPECT_TRUE(rig.a().attachmentIssues().empty());

    rig.type("use these");
    QTest::mouseClick(rig.composer->sendButton(), Qt::LeftButton);
    rig.settle();
    ASSERT_FALSE(rig.a().items().empty());
    const auto& sent = rig.a().items()[0];
    EXPECT_EQ(sent.text, "use these");
    ASSERT_EQ(sent.attachments.size(), 2u);
    EXPECT_EQ(sent.attachments[0].name, "bolt.png");
    EXPECT_EQ(sent.attachments[1].name, "more.txt");
    // Sending moves the attachments into the message, so the next message starts without them, and
    // a tray with nothing to show is hidden.
    EXPECT_TRUE(rig.a().pendingAttachments().empty());
    EXPECT_FALSE(rig.composer->tray()->isVisible());
    ImageThumbnailer::install(nullptr);
}

TEST(ChatComposer, LoadsMergeInOrderAndDropsFollowTheStateOnArrival) {
    QTemporaryDir dir;
    const std::string a = composerFile(dir, "a.txt", "first"), b = composerFile(dir, "b.txt", "second");
    {   // the second load finishes first; the paper clip waits meanwhile
        ComposerRig rig;
        rig.hold = true;
        ASSERT_TRUE(dropOn(rig.composer->field()->viewport(), {a}));
        ASSERT_TRUE(dropOn(rig.composer->field()->viewport(), {b}));
        rig.settle();
        // Disabled while a load is under way; drops are still taken, as the second one above
        // shows.
        EXPECT_FALSE(rig.composer->attachButton()->isEnabled());
        ASSERT_EQ(rig.held.size(), 2u);
        // The second file is ready, but the first was dropped earlier and is still loading, so
        // nothing may appear yet. Adding each result on arrival would give b.txt, a.txt.
        rig.held[1]();
        rig.settle();
        EXPECT_TRUE(rig.a().pendingAttachments().empty());
        rig.held[0]();
        rig.settle();
        EXPECT_EQ(attachedNames(rig.a().pendingAttachments()), (std::vector<std::string>{"a.txt", "b.txt"}));
        EXPECT_TRUE(rig.composer->attachButton()->isEnabled());
    }
    {   // results that arrive during a turn are discarded without an issue
        ComposerRig rig;
        rig.hold = true;
        ASSERT_TRUE(dropOn(rig.composer.get(), {a}));
        // The drop was taken while the composer was idle, and the turn starts before its job runs.
        // What counts is the state when the result arrives, so a file allowed at the drop is still
        // discarded.
        rig.startTurn();
        rig.held[0]();
        rig.settle();
        EXPECT_TRUE(rig.a().pendingAttachments().empty());
        EXPECT_TRUE(rig.a().attachmentIssues().empty());
    }
    {   // and before the notice is accepted
        ComposerRig rig(false);
        // The result of the drop is left unchecked: refused at once or discarded later, it must
        // leave neither an attachment nor an issue.
        dropOn(rig.composer.get(), {a});
        rig.settle();
        EXPECT_TRUE(rig.a().pendingAttachments().empty());
        EXPECT_TRUE(rig.a().attachmentIssues().empty());
    }
    {   // a paste of files copied in the file manager attaches them, text or not
        ComposerRig rig;
        auto* mime = new QMimeData;
        // Both URLs and text are offered; the files win, or the name would be pasted into the
        // draft as words.
        mime->setUrls({QUrl::fromLocalFile(QString::fromStdString(a))});
        mime->setText("a.txt");
        QApplication::clipboard()->setMimeData(mime);
        QTest::keyClick(rig.composer->field(), Qt::Key_V, Qt::ControlModifier);
        rig.settle();
        EXPECT_EQ(attachedNames(rig.a().pendingAttachments()), std::vector<std::string>{"a.txt"});
        EXPECT_EQ(rig.a().draft(), "");
    }
}

TEST(ChatComposer, Screenshots) {
    QDir().mkpath(QUARN_SCREENSHOT_DIR);
    {
        ComposerRig rig(false);
        rig.composer->adjustSize();
        // heightForWidth is -1 for a widget whose height does not depend on its width; the height
        // from adjustSize is used then.
        rig.composer->resize(360, rig.composer->heightForWidth(360) > 0 ? rig.composer->heightForWidth(360) : rig.composer->height());
        EXPECT_TRUE(rig.composer->grab().save(QString(QUARN_SCREENSHOT_DIR) + "/chat-composer-notice.png"));
    }
    {
        ImageThumbnailer::install(std::make_shared<QtImageThumbnailer>());
        ComposerRig rig;
        QTemporaryDir dir;
        rig.pick(composerFile(dir, "a-rather-long-picture-name-for-the-sign.png", solidPng(64, 48)));
        auto pending = rig.a().pendingAttachments();
        pending.push_back(ChatAttachment::text("x", "notes.txt", "text/plain"));
        // Changed on a copy and handed back through the setter, so the model can announce the
        // change and the tray shows both files.
        rig.a().setPendingAttachments(pending);
        rig.a().setAttachmentIssues({AttachmentIssue{Uuid::random(), "", "One message can carry at most 10 files."}});
        rig.type("Make the border thicker");
        rig.composer->adjustSize();
        rig.composer->resize(360, rig.composer->height());
        EXPECT_TRUE(rig.composer->grab().save(QString(QUARN_SCREENSHOT_DIR) + "/chat-composer-tray.png"));
        ImageThumbnailer::install(nullptr);
    }
}

// The picked pictures and PDF the reading program refuses, each shown in the
// tray with the refusal's own cause after the file's name: the chat said only
// that the file "couldn't be read", whether it was damaged, no picture at
// all, or a picture that ran out of the memory or the time its reading is given.
TEST(ChatComposer, ATrayIssueNamesWhyTheFileCannotBeRead) {
    // Kept so that whatever was installed before this test is put back at its end.
    const auto codecBefore = ImageCodec::current();
    const auto thumbnailerBefore = ImageThumbnailer::current();
    QTemporaryDir dir;
    const auto bytesOf = [](const std::vector<std::uint8_t>& v) {
        return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size()));
    };
    // A progressive JPEG's coefficients are held whole however small it is
    // read: 216 MB here, within what its header check allows, past what
    // `small` gives. 30 megapixels of plain white take their time: a small
    // file, 120 MB read.
    const QByteArray held = bytesOf(quarn::testing::handMadeJpeg(6000, 6000, {0x11, 0x11, 0x11}, true, {{1}}));
    // 6000 x 5000 pixels at 4 bytes each make the 120,000,000 bytes that have to be read back.
    QImage white(6000, 5000, QImage::Format_RGB32);
    white.fill(Qt::white);
    QByteArray big;
    {
        QBuffer buffer(&big);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(white.save(&buffer, "PNG"));
    }
    // Releases those 120 MB; only the small encoded file is needed from here on.
    white = QImage();
    QByteArray cut = solidPng(300, 200);
    // The first half keeps the PNG signature and header, so the file is still recognized as a
    // picture and fails as a damaged one, unlike notes.png, which holds plain text.
    cut.truncate(cut.size() / 2);
    ReadingLimits small;
    small.memoryBytes = std::int64_t{256} << 20;
    ReadingLimits hurried;
    hurried.wallSeconds = 0.05;
    // Each row brings its own reader program and limits, so one cause can be provoked without
    // affecting the other rows; `{}` keeps the default limits.
    const struct {
        const char* name;
        QByteArray bytes;
        std::string reader;
        ReadingLimits limits;
        const char* message;
    } rows[] = {
        {"wall.jpg", held, QUARN_READER_PROGRAM, small,
         "wall.jpg couldn't be read. This picture needs more memory than Tavren gives one picture."},
        {"mural.png", big, QUARN_READER_PROGRAM, hurried,
         "mural.png couldn't be read. This picture takes longer to read than Tavren gives one picture."},
        {"cut.png", cut, QUARN_READER_PROGRAM, {}, "cut.png couldn't be read. Its file is damaged."},
        {"notes.png", QByteArray("Cut the sign from 6 mm plywood."), QUARN_READER_PROGRAM, {},
         "notes.png couldn't be read. It holds no picture Tavren reads (PNG, JPEG, GIF, WebP, HEIC, TIFF or BMP)."},
        {"screen.gif", bytesOf(quarn::testing::gifDeclaring(5792, 5792)), QUARN_READER_PROGRAM, {},
         "screen.gif couldn't be read. Its picture is larger than Tavren reads."},
        // 10240 x 10240 in tiles of 512: more than libheif is given to decode whole.
        {"grid.heic", bytesOf(quarn::testing::heicGridOf(20, 20, 512)), QUARN_READER_PROGRAM, {},
         "grid.heic couldn't be read. Its picture is larger than Tavren reads."},
        {"plan.pdf", QByteArray("%PDF-1.4\n1 0 obj\n<< /Type /Catalog"), QUARN_READER_PROGRAM, {},
         "plan.pdf couldn't be read. Its file is damaged."},
        {"photo.png", solidPng(3000, 2000), crashingReader(QDir(dir.path())), {},
         "photo.png couldn't be read. The picture reader stopped on this picture: its file may be damaged."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Codec and thumbnailer share one client, so the row's program and limits apply to both.
        // They are installed before the rig, which then loads through them.
        const auto reader = std::make_shared<const ReadingClient>(row.reader, row.limits);
        ReadingClient::install(reader);
        ImageCodec::install(std::make_shared<ReadingImageCodec>(reader));
        ImageThumbnailer::install(std::make_shared<ReadingThumbnailer>(reader));
        // The program is started before the time it is given is counted.
        (void)reader->upright(std::vector<std::uint8_t>(8, 0), 8);
        ComposerRig rig;
        rig.pick(composerFile(dir, row.name, row.bytes));
        // A refused file leaves only its issue; it must not also be attached.
        EXPECT_TRUE(rig.a().pendingAttachments().empty());
        // Found by object name, since the tray may hold other labels as well.
        const auto shown = rig.composer->tray()->findChildren<QLabel*>("issueMessage");
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown[0]->text().toStdString(), row.message);
        EXPECT_TRUE(shown[0]->isVisible());
    }
    // What a user sees of two refusals beside a picture that was sent, in each scheme.
    for (const char* scheme : {"light", "dark"}) {
        // Declared before the rig, so the composer is built in this scheme and is gone before
        // `look` is destroyed.
        ApplicationLook look(scheme);
        // The small memory limit again, so that wall.jpg is refused here too.
        const auto reader = std::make_shared<const ReadingClient>(QUARN_READER_PROGRAM, small);
        ReadingClient::install(reader);
        ImageCodec::install(std::make_shared<ReadingImageCodec>(reader));
        ImageThumbnailer::install(std::make_shared<ReadingThumbnailer>(reader));
        ComposerRig rig;
        rig.pick(composerFile(dir, "sign.png", solidPng(64, 48)));
        rig.pick(composerFile(dir, "wall.jpg", held));
        rig.pick(composerFile(dir, "cut.png", cut));
        rig.type("Trace the sign");
        rig.composer->resize(360, rig.composer->sizeHint().height());
        rig.settle();
        QDir().mkpath(QUARN_SCREENSHOT_DIR);
        EXPECT_TRUE(rig.composer->grab().save(QString(QUARN_SCREENSHOT_DIR) + "/chat-composer-reasons-" + scheme + ".png"));
    }
    ReadingClient::install(nullptr);
    ImageCodec::install(codecBefore);
    ImageThumbnailer::install(thumbnailerBefore);
}

// A JPEG whose scan stops short of its end marker: libjpeg warns of the
// premature end, fills in the rest and reads it.
QByteArray jpegCutInsideItsScan(int width, int height) {
    QImage picture(width, height, QImage::Format_RGB32);
    // Varied pixels give the scan enough data to be cut; a plain picture would compress to very
    // little.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) picture.setPixel(x, y, qRgb((x * 7) & 255, (y * 5) & 255, (x ^ y) & 255));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG", 90);
    // FF DA is the JPEG marker that starts a scan; the headers and tables before it are kept
    // whole.
    const qsizetype scan = bytes.indexOf("\xff\xda");
    // Keeps everything up to the scan and a third of the rest, then adds the end marker FF D9.
    // With a scan starting at byte 600 of 3600, that is 600 + 1000 bytes plus the 2 of the marker.
    return bytes.left(scan + (bytes.size() - scan) / 3) + QByteArray("\xff\xd9", 2);
}

// Sent as it came (small) or made smaller (past the sent side), through the
// reading program and in process alike: the picture goes with the message,
// and the tray says that parts of it are damaged.
TEST(ChatComposer, ADamagedJpegIsSentAndTheTraySaysSo) {
    const auto codecBefore = ImageCodec::current();
    const auto thumbnailerBefore = ImageThumbnailer::current();
    QTemporaryDir dir;
    // Both ways of reading must give the same attachment and the same words in the tray.
    for (const bool program : {true, false}) {
        SCOPED_TRACE(program ? "the reading program" : "in process");
        if (program) {
            const auto reader = std::make_shared<const ReadingClient>(QUARN_READER_PROGRAM);
            ReadingClient::install(reader);
            ImageCodec::install(std::make_shared<ReadingImageCodec>(reader));
            ImageThumbnailer::install(std::make_shared<ReadingThumbnailer>(reader));
        } else {
            ImageCodec::install(std::make_shared<QtImageCodec>());
            ImageThumbnailer::install(std::make_shared<QtImageThumbnailer>());
        }
        // 160 pixels wide stays within the 2048 of the sent side, while 2400 is past it and is
        // scaled down; the damage has to be reported on both paths.
        for (const auto& [name, width] : {std::pair{"sign.jpg", 160}, std::pair{"wall.jpg", 2400}}) {
            SCOPED_TRACE(name);
            ComposerRig rig;
            rig.pick(composerFile(dir, name, jpegCutInsideItsScan(width, 120)));
            ASSERT_EQ(attachedNames(rig.a().pendingAttachments()), std::vector<std::string>{name});
            const auto shown = rig.composer->tray()->findChildren<QLabel*>("issueMessage");
            // Unlike a refusal, the issue appears together with the attachment, and exactly once
            // although the picture may be read for both the message and its thumbnail.
            ASSERT_EQ(shown.size(), 1);
            EXPECT_EQ(shown[0]->text().toStdString(), std::string(name) + ": parts of this picture are damaged.");
            rig.type("trace it");
            // Of the four combinations only this one is saved, so the others do not overwrite the
            // picture.
            if (program && width > 2048) {
                rig.composer->resize(360, rig.composer->sizeHint().height());
                rig.settle();
                QDir().mkpath(QUARN_SCREENSHOT_DIR);
                EXPECT_TRUE(rig.composer->grab().save(QString(QUARN_SCREENSHOT_DIR) + "/chat-composer-damaged-picture.png"));
            }
            QTest::mouseClick(rig.composer->sendButton(), Qt::LeftButton);
            rig.settle();
            ASSERT_FALSE(rig.a().items().empty());
            EXPECT_EQ(rig.a().items()[0].attachments.size(), 1u);
        }
        // A whole JPEG says nothing.
        ComposerRig rig;
        QImage whole(40, 30, QImage::Format_RGB32);
        whole.fill(Qt::darkGray);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        whole.save(&buffer, "JPEG");
        rig.pick(composerFile(dir, "whole.jpg", bytes));
        EXPECT_EQ(rig.a().pendingAttachments().size(), 1u);
        EXPECT_TRUE(rig.composer->tray()->findChildren<QLabel*>("issueMessage").empty());
    }
    // The codec and thumbnailer installed above may hold the client themselves, so all three are
    // replaced.
    ReadingClient::install(nullptr);
    ImageCodec::install(codecBefore);
    ImageThumbnailer::install(thumbnailerBefore);
}

} // namespace

// A composer made light and switched live to dark and back draws as one made
// in that scheme: the input's box and border, the field, the send button.
TEST(ChatComposer, FollowsALiveSchemeSwitch) {
    guiTestApp();
    AssistantHarness h;
    h.storeKey("sk-1");
    h.assistant().setNoticeAccepted(true);
    // Text in the draft makes the field draw words and enables the send button, so their colors
    // are part of the comparison.
    h.assistant().setDraft("Make the letters deeper");
    // The first callback makes a composer in whatever scheme is current, the second lets a switch
    // take effect before the widget is looked at. Both use the same harness, so the composers
    // compared show the same model.
    const QStringList faults = liveSwitchFaults(
        [&] {
            // No settings callback and no worker are needed, since the composer is only drawn
            // here.
            auto composer = std::make_unique<ChatComposer>(ChatComposer::Facets{.plugins = h.app().plugins(), .clock = h.app().clock(), .dialogs = h.app().dialogs(), .assistance = h.app().assistance(), .document = h.app().document(), .editing = h.app().editing(), .view = h.app().view(), .changes = h.app()}, [] {}, ChatAttachmentSeam{});
            composer->resize(360, 120);
            composer->show();
            h.settle();
            // Brings the composer in line with the model before it is handed over, so a difference
            // found later comes from the scheme and not from a late update.
            composer->refresh();
            return std::unique_ptr<QWidget>(std::move(composer));
        },
        [&] {
            h.settle();
            QApplication::processEvents();
        },
        "chat-composer");
    // Each fault is printed on its own line when the check fails.
    EXPECT_TRUE(faults.isEmpty()) << faults.join("\n").toStdString();
}
