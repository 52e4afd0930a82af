/*
 * Drives the shell window through one hand-over: a press on the Tool Library's sign-in button
 * closes that sheet, and the account form follows once the window's clock has moved on by half a
 * second. The test moves the harness's clock by hand, so it waits for nothing, and each settle()
 * lets the window catch up before the next check.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include "QuarnUI/account/AccountSheet.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/tests/fixtures/ShellFixture.h"
#include "QuarnUI/toollibrary/ToolLibrarySheet.h"

namespace quarn {
namespace {

using testing::settle;
using testing::ShellHarness;

template <class T> T* shownChild(QWidget& window) {
    for (T* w : window.findChildren<T*>())
        if (w->isVisible()) return w;
    return nullptr;
}

// Signed out, the Tool Library's "Sign In…" closes that sheet first and brings
// the account sheet half a second later, on the window's own clock.
TEST(AccountFromToolLibrary, SignInClosesTheSheetAndShowsTheAccountFormHalfASecondLater) {
    ShellHarness h;
    h.show();
    h.m().view().setSheetShown(ViewRequests::Sheet::jobSetup, false);
    settle();
    h.m().view().setSheetShown(ViewRequests::Sheet::toolLibrary, true);
    settle();
    // Held by QPointer because closing may delete the sheet: the pointer then turns null, and the
    // check after the click accepts a deleted sheet as well as a hidden one.
    QPointer<ToolLibrarySheet> library = shownChild<ToolLibrarySheet>(h.window());
    ASSERT_TRUE(library);
    auto* signIn = library->findChild<QPushButton*>("toolSyncSignIn");
    ASSERT_TRUE(signIn);
    EXPECT_EQ(signIn->text(), QString::fromUtf8("Sign In\u2026"));
    signIn->click();
    settle();
    EXPECT_TRUE(!library || !library->isVisible());
    EXPECT_FALSE(h.m().view().sheetShown(ViewRequests::Sheet::toolLibrary));
    EXPECT_FALSE(shownChild<AccountSheet>(h.window()));

    // 0.45 s falls short of the delay; the further 0.05 s below brings the total to 0.5 s.
    h.services.clock.advance(0.45);
    settle();
    EXPECT_FALSE(h.m().view().showAccount());
    EXPECT_FALSE(shownChild<AccountSheet>(h.window())) << "not before half a second";

    h.services.clock.advance(0.05);
    settle();
    EXPECT_TRUE(h.m().view().showAccount());
    AccountSheet* account = shownChild<AccountSheet>(h.window());
    ASSERT_TRUE(account);
    EXPECT_EQ(account->content(), AccountSheet::Content::form);
    EXPECT_TRUE(account->findChild<QLineEdit*>("emailField"));
    EXPECT_TRUE(account->findChild<QPushButton*>("primaryButton"));
    EXPECT_TRUE(account->findChild<QPushButton*>("modeSignIn"));
}

} // namespace
} // namespace quarn
