/*
 * Checks the site setting, the About window that reads it, and the wrapped note, using real Qt
 * widgets. The site address is state shared by the whole process: a test sets it through
 * TavrenSite::setHome, then reads it back directly or builds an AboutView that picks it up. Tests
 * that touch it therefore set it before reading and clear it at the end. The note is laid out in a
 * real frame, measured, searched pixel by pixel and saved as a picture.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <QApplication>
#include <QLabel>

#include "QuarnCore/Cloud/TavrenSite.h"
#include "QuarnCore/Foundation/BuildInfo.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"
#include "QuarnUI/look/CalmNote.h"
#include "QuarnUI/shell/VersionCard.h"
#include "QuarnUI/tests/fixtures/ModelFixture.h"

namespace quarn {
namespace {

// The suite shows widgets: its one application object must be the widget one,
// made before any test makes the plain one.
struct WidgetApp : ::testing::Environment {
    void SetUp() override { testing::guiTestApp(); }
};
// Registered during static initialization, so SetUp runs before the first test; GoogleTest takes
// ownership and deletes the object.
const auto* const widgetApp = ::testing::AddGlobalTestEnvironment(new WidgetApp);

void shoot(QWidget& w, const char* name) {
    // QPixmap::save does not make folders; an existing folder is left as it is.
    std::filesystem::create_directories(QUARN_SCREENSHOT_DIR);
    w.grab().save(QString(QUARN_SCREENSHOT_DIR) + "/" + name);
}

TEST(TavrenSite, PagesFollowTheSettingAndNoneWithoutIt) {
    // The trailing slash is dropped, so joining a page name gives one slash and not two.
    TavrenSite::setHome(std::string("https://maker.test/quarn/"));
    EXPECT_EQ(TavrenSite::home(), std::optional<std::string>("https://maker.test/quarn"));
    EXPECT_EQ(TavrenSite::licenseTerms(), std::optional<std::string>("https://maker.test/quarn/eula"));
    EXPECT_EQ(TavrenSite::privacyPolicy(), std::optional<std::string>("https://maker.test/quarn/privacy"));
    EXPECT_EQ(TavrenSite::support(), std::optional<std::string>("https://maker.test/quarn/support"));
    // On the first pass a good address is still set, so an empty home() shows that a refused value
    // also clears the old one.
    for (const char* bad : {"not a url", "ftp://maker.test", ""}) {
        TavrenSite::setHome(std::string(bad));
        EXPECT_EQ(TavrenSite::home(), std::nullopt) << bad;
        EXPECT_EQ(TavrenSite::support(), std::nullopt);
    }
    TavrenSite::setHome(std::nullopt);
    EXPECT_EQ(TavrenSite::licenseTerms(), std::nullopt);
}

TEST(TavrenSite, TheAboutWindowLinksOnlyToASetSite) {
    ManualTaskQueue clock;
    TavrenSite::setHome(std::nullopt);
    {
        // The inner scope destroys this window before the setting changes; the clock is declared
        // outside and outlives both windows.
        AboutView about(BuildInfo::current(), clock);
        EXPECT_EQ(about.findChild<QLabel*>("aboutLinks"), nullptr);
    }
    TavrenSite::setHome(std::string("https://maker.test"));
    AboutView about(BuildInfo::current(), clock);
    auto* links = about.findChild<QLabel*>("aboutLinks");
    ASSERT_NE(links, nullptr);
    EXPECT_TRUE(links->text().contains("href=\"https://maker.test/eula\">License terms</a>"));
    EXPECT_TRUE(links->text().contains("href=\"https://maker.test/privacy\">Privacy policy</a>"));
    EXPECT_TRUE(links->text().contains("href=\"https://maker.test/support\">Support</a>"));
    EXPECT_FALSE(links->text().contains("tavren.app"));
    TavrenSite::setHome(std::nullopt);
}

TEST(CalmNote, ALongTextWrapsWithItsSymbolOnTheFirstLine) {
    QWidget frame;
    frame.setFixedWidth(300);
    auto* note = new CalmNote(QString::fromUtf8(
                                  "Tavren can't keep your sign-in on this computer because no keyring service is "
                                  "running; you'll need to sign in each time Tavren starts."),
                              &frame);
    // No layout sizes the note, so its height is set here; heightForWidth may give -1, and then
    // the size hint is used.
    note->setGeometry(0, 0, 300, note->heightForWidth(300) > 0 ? note->heightForWidth(300) : note->sizeHint().height());
    frame.resize(300, note->height());
    frame.show();
    // Delivers the pending show and layout events, so the geometry read below is settled.
    QApplication::processEvents();
    const int line = QFontMetrics(note->textLabel()->font()).height();
    EXPECT_GE(note->textLabel()->height(), 2 * line) << "wrapped, not cut";
    // With a line height of 16, the text must be at least 32 high and the symbol must end within
    // 18 of its top.
    EXPECT_LE(note->symbolLabel()->geometry().bottom(), note->textLabel()->geometry().top() + line + 2)
        << "the symbol sits on the first line";
    EXPECT_EQ(note->accessibleName(), note->text());
    // The symbol is drawn in orange.
    const QImage symbol = note->symbolLabel()->grab().toImage();
    bool orange = false;
    for (int y = 0; y < symbol.height() && !orange; ++y)
        for (int x = 0; x < symbol.width() && !orange; ++x) {
            const QColor c = symbol.pixelColor(x, y);
            // Red 240, green 150, blue 40 passes; a yellow with green 200 does not, nor does a
            // mostly transparent edge pixel.
            orange = c.alpha() > 128 && c.red() > 200 && c.green() > 100 && c.green() < 190 && c.blue() < 80;
        }
    EXPECT_TRUE(orange);
    shoot(frame, "account-calm-note.png");
}

} // namespace
} // namespace quarn
