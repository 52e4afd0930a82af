/*
 * Launches the assistant on a recorded chat file with a prompt, pumps the harness clock until the
 * turn ends, then compares the document, settings, sidebar and transcript with their state before
 * the launch or with fixed values.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

#include "QuarnCore/AI/ChatProviderRegistry.h"

#include "QuarnUI/assistant/turn/AssistantTurn.h"
#include "QuarnUI/assistant/views/ChatTranscript.h"
#include "QuarnUI/model/Assistance.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/shell/AppLaunchTargets.h"
#include "QuarnUI/shell/DocumentActions.h"
#include "QuarnUI/tests/fixtures/AssistantHarness.h"
#include "QuarnUI/model/Document.h"

using namespace quarn;
using namespace quarn::testing;

namespace {

// The launch hooks' path through the real turn loop with a recorded reply:
// no key, no network.
TEST(ChatLaunch, RecordedReplyDrawsOneRectangleInOneStep) {
    guiTestApp();
    AssistantHarness h(false);
    AssistantModel& a = h.assistant();
    a.finish = AssistantTurn::finisher();
    ChatMessages view(a, h.app().document());
    // Counts taken before the launch, so the checks below measure only what the turn adds.
    const std::size_t paths = h.app().document().project().paths.size();
    const std::size_t steps = h.app().document().undoStack().size();
    AppLaunchTargets targets(h.app(), DocumentActions::of(h.app().document()));
    targets.assistant(std::string(QUARN_FIXTURES_DIR) + "/assistant/chat-rectangle.json", false,
                      std::string("draw a 100 × 50 mm rectangle"));
    // Runs while either the turn or a scheduled task is left, for at most 50 rounds of 0.5, or 25
    // on the harness clock, so a turn that never ends fails the check below instead of hanging.
    for (int i = 0; i < 50 && (a.isRunning() || h.clock().pendingTasks()); ++i) {
        h.clock().advance(0.5);
        h.drain();
    }
    EXPECT_FALSE(a.isRunning());
    EXPECT_EQ(h.app().assistance().ai().chatProviderID(), "replay");
    EXPECT_TRUE(a.noticeAccepted());
    EXPECT_FALSE(h.harness.settings.value(AssistantModel::noticeAcceptedKey)); // for this process only
    EXPECT_EQ(h.app().view().sidebarTab(), SidebarTab::design);
    // Fatal on mismatch, because back() below needs a path to exist and to be the one just added.
    ASSERT_EQ(h.app().document().project().paths.size(), paths + 1);
    const Rect2 b = h.app().document().project().paths.back().bounds();
    EXPECT_NEAR(b.width(), 100, 1e-6);
    EXPECT_NEAR(b.height(), 50, 1e-6);
    EXPECT_EQ(h.app().document().undoStack().size(), steps + 1);
    QApplication::processEvents();
    view.refresh();
    bool shown = false;
    for (ChatRow* row : view.rows())
        if (row->item().kind == AssistantChatItem::Kind::assistant && row->textLabel())
            shown = shown || row->textLabel()->text().contains("<b>rectangle</b>");
    EXPECT_TRUE(shown);
    // The registry is shared by the whole process, so an entry left here would still be there for
    // later tests.
    ChatProviderRegistry::shared().unregisterProvider("replay");
}

} // namespace
