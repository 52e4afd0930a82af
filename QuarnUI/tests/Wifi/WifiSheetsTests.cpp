/*
 * Drives the nearby-networks and finder dialogs with scripted scans and service answers, and reads
 * the result back from their widgets. A harness makes the application, the manual queue, the
 * scripted source and then the sheet, shows it and pumps events. A test then ends a scan,
 * announces services or answers a lookup, settles, and checks rows, note, spinner and picks.
 * Results arrive when the test supplies them or advances the queue, so waiting states can be
 * inspected.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>

#include "QuarnCore/Platform/ManualTaskQueue.h"
#include "QuarnCore/tests/Support/ScriptedServiceBrowser.h"
#include "QuarnUI/machine/wifi/NearbyNetworksSheet.h"
#include "QuarnUI/machine/wifi/WifiFinderSheet.h"
#include "QuarnUI/look/Appearance.h"
#include "QuarnUI/look/Icons.h"

using namespace quarn;
using Found = WifiMachineBrowser::Found;

namespace {

// One QApplication serves the whole process and isn't deleted. argc and argv are static because Qt
// keeps using them for as long as the application lives. The platform must be chosen before
// construction; a value already in the environment wins.
QApplication& app() {
    static int argc = 1;
    static char name[] = "UIWifiTests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        new QApplication(argc, argv);
    }
    return *qobject_cast<QApplication*>(QCoreApplication::instance());
}

// Handling an event can post another, such as a deferred layout, so one pass may not be enough.
void settle() {
    for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
}

// A joiner whose scans end when the test says.
class ScriptedJoiner final : public WifiNetworkJoiner {
public:
    explicit ScriptedJoiner(TaskQueue& main) : WifiNetworkJoiner(main) {}
    bool canScan() const override { return true; }
    // Keeps the callback without calling it, so the sheet stays in its waiting state until
    // finish().
    void scan(ScanDone done) override { scans.push_back(std::move(done)); }
    void join(const std::string&, const std::string&, JoinDone) override {}
    bool canJoinByPrefix() const override { return false; }

    void finish(ScanResult result) {
        ASSERT_FALSE(scans.empty());
        // Taken out of the list before it is called: the callback may start another scan, and the
        // push_back could then move the vector's storage under it. Scans end oldest first.
        ScanDone done = std::move(scans.front());
        scans.erase(scans.begin());
        done(std::move(result));
    }
    std::vector<ScanDone> scans;
};

// What the sheet's list shows, top to bottom: row names and the section header.
std::vector<std::string> shown(QDialog& sheet) {
    std::vector<std::string> out;
    auto* list = sheet.findChild<QScrollArea*>();
    if (!list || !list->isVisible()) return out;
    for (QWidget* w : list->widget()->findChildren<QWidget*>()) {
        if (w->isHidden()) continue;
        if (auto* b = qobject_cast<QPushButton*>(w)) out.push_back(b->text().toStdString());
        if (auto* l = qobject_cast<QLabel*>(w)) out.push_back("[" + l->text().toStdString() + "]");
    }
    return out;
}

// More than one label may carry this object name; the first one not hidden counts, and none gives
// an empty string.
std::string note(QDialog& sheet) {
    for (auto* l : sheet.findChildren<QLabel*>("note"))
        if (!l->isHidden()) return l->text().toStdString();
    return {};
}

bool spinning(QDialog& sheet) {
    for (auto* s : sheet.findChildren<QWidget*>("spinner"))
        if (!s->isHidden()) return true;
    return false;
}

// Matches the button's whole text, with ampersands as set. Of equal names it finds the first, so
// it can't tell apart two services called alike; null if there is none.
QPushButton* rowNamed(QDialog& sheet, const QString& text) {
    for (auto* b : sheet.findChildren<QPushButton*>())
        if (b->text() == text && !b->isHidden()) return b;
    return nullptr;
}

// Member order matters: the application has to exist before any widget, and the sheet comes last
// so that it is destroyed before the joiner and the queue. The callback holds this, so a harness
// must stay where it was made.
struct NearbyHarness {
    bool ready = (app(), true);
    ManualTaskQueue main;
    ScriptedJoiner joiner{main};
    std::vector<std::string> picks;
    std::unique_ptr<NearbyNetworksSheet> sheet;

    // Without names the sheet starts a scan when shown; with names it lists those and doesn't
    // scan.
    explicit NearbyHarness(std::optional<std::vector<std::string>> names = std::nullopt,
                           std::optional<std::string> message = std::nullopt) {
        sheet = std::make_unique<NearbyNetworksSheet>(joiner, message, names,
                                                      [this](const std::string& s) { picks.push_back(s); });
        sheet->show();
        settle();
    }
};

TEST(NearbyNetworksSheet, GivenNamesShowWithoutAScanAndLookAgainWaitsForItsScan) {
    NearbyHarness h(std::vector<std::string>{"Home", "mks_x"});
    EXPECT_TRUE(h.joiner.scans.empty());
    // Laser networks come first and without a header, whatever order the names arrived in; the
    // rest follow below the header.
    EXPECT_EQ(shown(*h.sheet), (std::vector<std::string>{"mks_x", "[Other networks]", "Home"}));
    EXPECT_TRUE(h.sheet->lookAgainButton()->isEnabled());

    h.sheet->lookAgainButton()->click();
    settle();
    EXPECT_EQ(h.joiner.scans.size(), 1u);
    EXPECT_FALSE(h.sheet->lookAgainButton()->isEnabled());
    EXPECT_TRUE(spinning(*h.sheet));
    h.joiner.finish(std::vector<std::string>{"Cafe", "MECPOW_X1"});
    settle();
    EXPECT_TRUE(h.sheet->lookAgainButton()->isEnabled());
    EXPECT_EQ(shown(*h.sheet), (std::vector<std::string>{"MECPOW_X1", "[Other networks]", "Cafe"}));

    // A failed scan ends the wait too.
    h.sheet->lookAgainButton()->click();
    EXPECT_FALSE(h.sheet->lookAgainButton()->isEnabled());
    h.joiner.finish(WifiJoinError("Tavren can't list networks here."));
    settle();
    EXPECT_TRUE(h.sheet->lookAgainButton()->isEnabled());
}

TEST(NearbyNetworksSheet, ScanOutcomesReplaceTheList) {
    struct Case {
        const char* name;
        WifiNetworkJoiner::ScanResult result;
        std::vector<std::string> rows;
        std::string note;
    };
    // The last row holds a right-to-left override, which could make a name display as another one;
    // it is shown as a visible escape. Its ampersand is doubled because a button takes a single
    // one as a shortcut mark. The row before it shows that names are sorted: Home, Cafe becomes
    // Cafe, Home.
    const Case cases[] = {
        {"empty", std::vector<std::string>{}, {}, "No networks found. Is the laser switched on?"},
        {"error", WifiJoinError("This computer has no Wi-Fi."), {}, "This computer has no Wi-Fi."},
        {"only others: no laser part", std::vector<std::string>{"Home", "Cafe"},
         {"[Other networks]", "Cafe", "Home"}, ""},
        {"shown plainly", std::vector<std::string>{"A&B\u202Egnp"}, {"[Other networks]", "A&&B\\u{202E}gnp"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NearbyHarness h;
        ASSERT_EQ(h.joiner.scans.size(), 1u) << "showing scans";
        EXPECT_TRUE(spinning(*h.sheet));
        h.joiner.finish(c.result);
        settle();
        EXPECT_EQ(shown(*h.sheet), c.rows);
        EXPECT_EQ(note(*h.sheet), c.note);
        EXPECT_FALSE(spinning(*h.sheet));
    }
}

TEST(NearbyNetworksSheet, LaserNetworksWearTheFlame) {
    // Case doesn't matter. MECPOW counts anywhere in the name, as in xMeCpOw, but MKS just at its
    // start, so My MKS gets the plain symbol.
    const std::pair<const char*, const char*> cases[] = {
        {"laser-MECPOW-01", "flame"}, {"mks_x", "flame"},  {"MKS-DLC32", "flame"}, {"xMeCpOw", "flame"},
        {"Home", "wifi"},             {"My MKS", "wifi"}, {"", "wifi"},
    };
    for (const auto& [name, symbol] : cases) EXPECT_EQ(NearbyNetworksSheet::symbolFor(name), symbol) << name;
    // The sheets' symbols are drawn, not the stand-in for an unknown name.
    for (const char* symbol : {"flame", "wifi", "terminal", "globe"}) EXPECT_TRUE(hasSymbolGlyph(symbol)) << symbol;

    NearbyHarness h(std::vector<std::string>{"laser-MECPOW-01", "mks_x", "Home"});
    for (const auto& [name, symbol] : {std::pair{"laser-MECPOW-01", "flame"}, {"mks_x", "flame"}, {"Home", "wifi"}}) {
        QPushButton* row = rowNamed(*h.sheet, name);
        ASSERT_NE(row, nullptr) << name;
        // The row keeps its symbol's name as a property, which can be compared without looking at
        // pixels.
        EXPECT_EQ(row->property("symbol").toString().toStdString(), symbol) << name;
    }
}

TEST(NearbyNetworksSheet, APickIsHandedOnOnceAndCloses) {
    NearbyHarness h(std::vector<std::string>{"Home", "mks_x"}, "Several laser networks are nearby.");
    EXPECT_NE(h.sheet->findChild<QLabel*>(), nullptr);
    rowNamed(*h.sheet, "mks_x")->click();
    settle();
    EXPECT_EQ(h.picks, std::vector<std::string>{"mks_x"});
    EXPECT_FALSE(h.sheet->isVisible());
    EXPECT_EQ(h.sheet->result(), QDialog::Accepted);
}

TEST(NearbyNetworksSheet, ALateScanAfterClosingChangesNothing) {
    NearbyHarness h;
    h.sheet->cancelButton()->click();
    settle();
    EXPECT_FALSE(h.sheet->isVisible());
    // The sheet is destroyed while its scan is still pending in the joiner, so the callback
    // outlives it.
    h.sheet.reset();
    h.joiner.finish(std::vector<std::string>{"mks_x"}); // must not reach the sheet that has gone
    EXPECT_TRUE(h.picks.empty());
}

struct FinderHarness {
    bool ready = (app(), true);
    ManualTaskQueue main;
    quarn::testing::ScriptedServiceBrowser services;
    std::vector<std::pair<std::string, std::optional<std::uint16_t>>> picks;
    std::unique_ptr<WifiFinderSheet> sheet;

    FinderHarness() {
        sheet = std::make_unique<WifiFinderSheet>(services, main,
                                                  [this](const std::string& host, std::optional<std::uint16_t> port) {
                                                      picks.emplace_back(host, port);
                                                  });
        sheet->show();
        settle();
    }
    void announce() {
        // The same name under both service types has to give two rows, since the type later
        // decides whether a port is handed on.
        services.announce("_telnet._tcp", {"Shop laser"});
        services.announce("_http._tcp", {"Shop laser", "Printer"});
        settle();
    }
};

TEST(WifiFinderSheet, LooksWhileShownAndForgetsWhenClosed) {
    FinderHarness h;
    EXPECT_TRUE(spinning(*h.sheet)) << "«Looking…» while nothing is found";
    EXPECT_EQ(h.services.liveBrowses(), 2u);
    h.announce();
    EXPECT_FALSE(spinning(*h.sheet));
    EXPECT_EQ(shown(*h.sheet), (std::vector<std::string>{"Printer", "Shop laser", "Shop laser"}));
    EXPECT_EQ(rowNamed(*h.sheet, "Printer")->property("symbol").toString(), "globe");

    h.sheet->cancelButton()->click();
    settle();
    // Closing ends both browses. Showing again starts with the spinner, which proves that the
    // earlier finds were dropped.
    EXPECT_EQ(h.services.liveBrowses(), 0u);
    EXPECT_TRUE(h.picks.empty());
    h.sheet->show();
    settle();
    EXPECT_TRUE(spinning(*h.sheet));
    EXPECT_EQ(h.services.liveBrowses(), 2u);
}

TEST(WifiFinderSheet, APickWithoutAnAddressStaysOpenWithTheProblem) {
    FinderHarness h;
    h.announce();
    // pick() is called with name and type because two rows read Shop laser and their text can't
    // tell them apart.
    h.sheet->pick(Found{"Shop laser", "_telnet._tcp"});
    settle();
    EXPECT_NE(h.sheet->findChild<QProgressBar*>("resolving"), nullptr);
    // Answers are numbered in the order of the lookups; nullopt stands for a name that didn't
    // resolve.
    h.services.answer(0, std::nullopt);
    settle();
    EXPECT_TRUE(h.sheet->isVisible());
    EXPECT_TRUE(h.picks.empty());
    auto* problem = h.sheet->findChild<QLabel*>("problem");
    EXPECT_TRUE(problem->isVisible());
    EXPECT_EQ(problem->text().toStdString(), "Couldn't work out “Shop laser”'s address. Type it in instead.");
    // The time limit gives the same answer.
    h.sheet->pick(Found{"Printer", "_http._tcp"});
    settle();
    EXPECT_FALSE(problem->isVisible()) << "pressing a row again clears it";
    // No answer is given this time; the manual queue runs up to the limit and the timeout must
    // lead to the same message.
    h.main.advance(WifiMachineBrowser::resolveLimit);
    settle();
    EXPECT_EQ(problem->text().toStdString(), "Couldn't work out “Printer”'s address. Type it in instead.");
    // Opened again, it starts afresh.
    h.sheet->cancelButton()->click();
    h.sheet->show();
    settle();
    EXPECT_FALSE(problem->isVisible());
    EXPECT_TRUE(spinning(*h.sheet));
}

TEST(WifiFinderSheet, ATelnetPickHandsItsPortAndAWebPickNone) {
    struct Case {
        Found found;
        std::optional<std::uint16_t> port;
    };
    // Both cases get the same endpoint with port 8023, so the service type alone explains the
    // difference in the pick.
    for (const Case& c : {Case{{"Shop laser", "_telnet._tcp"}, 8023}, Case{{"Shop laser", "_http._tcp"}, std::nullopt}}) {
        SCOPED_TRACE(c.found.type);
        FinderHarness h;
        h.announce();
        h.sheet->pick(c.found);
        h.services.answer(0, ServiceBrowser::Endpoint{"192.168.1.40", 8023});
        settle();
        ASSERT_EQ(h.picks.size(), 1u);
        EXPECT_EQ(h.picks[0].first, "192.168.1.40");
        EXPECT_EQ(h.picks[0].second, c.port);
        EXPECT_FALSE(h.sheet->isVisible());
    }
}

TEST(WifiFinderSheet, ALaterRowReplacesTheOneResolving) {
    FinderHarness h;
    h.announce();
    h.sheet->pick(Found{"Printer", "_http._tcp"});
    h.sheet->pick(Found{"Shop laser", "_telnet._tcp"});
    settle();
    // The second pick takes over at once, but the first lookup can still answer, as number 0.
    EXPECT_EQ(h.sheet->resolving(), (Found{"Shop laser", "_telnet._tcp"}));
    h.services.answer(0, ServiceBrowser::Endpoint{"192.168.1.9", 80}); // the printer's, too late
    EXPECT_TRUE(h.picks.empty());
    h.services.answer(1, ServiceBrowser::Endpoint{"192.168.1.40", 23});
    ASSERT_EQ(h.picks.size(), 1u);
    EXPECT_EQ(h.picks[0], (std::pair<std::string, std::optional<std::uint16_t>>{"192.168.1.40", 23}));
}

TEST(WifiFinderSheet, WithoutAvahiItSaysSoInsteadOfLooking) {
    FinderHarness h;
    // The last argument makes the browser report that browsing isn't available, which must stop
    // the spinner instead of leaving it to run.
    h.services.announce("_http._tcp", {}, true);
    settle();
    EXPECT_FALSE(spinning(*h.sheet));
    EXPECT_EQ(note(*h.sheet), WifiFinderSheet::noAvahiText);
}

// Pictures for people to look at, in both appearances.
TEST(WifiSheets, Screenshots) {
#ifdef QUARN_SCREENSHOT_DIR
    app();
    QDir().mkpath(QUARN_SCREENSHOT_DIR);
    // The palette belongs to the application, so it is put back for later tests. It is set before
    // the sheets are made so that they are built with it.
    const QPalette before = QApplication::palette();
    for (auto [palette, name] : {std::pair{lightPalette(), "light"}, std::pair{darkPalette(), "dark"}}) {
        QApplication::setPalette(palette);
        {
            NearbyHarness h(std::vector<std::string>{"Home", "MKS_DLC32_A1B2", "Cafe guest", "laser-MECPOW-01"},
                            "Several laser networks are nearby. Pick yours.");
            EXPECT_TRUE(h.sheet->grab().save(QString(QUARN_SCREENSHOT_DIR) + "/nearby-networks-" + name + ".png"));
        }
        {
            FinderHarness h;
            h.announce();
            // A failed lookup followed by another pick gives the first picture: the problem
            // cleared and the second row resolving. Answering number 1 with nothing then gives the
            // problem picture.
            h.sheet->pick(Found{"Printer", "_http._tcp"});
            h.services.answer(0, std::nullopt);
            h.sheet->pick(Found{"Shop laser", "_telnet._tcp"});
            settle();
            EXPECT_TRUE(h.sheet->grab().save(QString(QUARN_SCREENSHOT_DIR) + "/wifi-finder-" + name + ".png"));
            h.services.answer(1, std::nullopt);
            settle();
            EXPECT_TRUE(
                h.sheet->grab().save(QString(QUARN_SCREENSHOT_DIR) + "/wifi-finder-problem-" + name + ".png"));
        }
    }
    QApplication::setPalette(before);
#else
    // Reported as skipped, so a build without the folder doesn't look as if pictures were made.
    GTEST_SKIP() << "no screenshot folder";
#endif
}

} // namespace
