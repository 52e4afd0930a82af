/*
 * Drives the provider settings form through its child widgets, looked up by object name, and
 * checks what ends up in the stores behind it. Text typed in a field goes through AISettings into
 * an in-memory settings store, or, for keys, into a secret store that counts its write calls. Key
 * saves are delayed on a manual clock, so a test decides with advance() when the wait is over. The
 * last test leaves the fixture's own form aside and inspects the panes that the settings window
 * builds once they are registered.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QComboBox>
#include <QPushButton>
#include <QMenu>
#include <QTabWidget>
#include <QToolButton>
#include <QTest>

#include "QuarnCore/Platform/ManualTaskQueue.h"
#include "QuarnCore/Platform/SecretStore.h"
#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnUI/assistant/views/ProviderSettingsPane.h"
#include "QuarnUI/look/RevealableSecureField.h"
#include "QuarnUI/look/ViewStyle.h"
#include "QuarnUI/shell/SettingsWindow.h"
#include "QuarnUI/tests/fixtures/ModelFixture.h"

namespace quarn {
namespace {

// Counts what reaches the key ring.
class CountingSecrets : public MemorySecretStore {
  public:
    // Goes up per call, before the base class answers, so a refused write or the removal of a key
    // that isn't there would count too. Reads are not counted.
    int writes = 0;
    SecretOutcome setSecret(const std::string& service, const std::string& account, const std::string& secret,
                            const std::string& label = {}) override {
        ++writes;
        return MemorySecretStore::setSecret(service, account, secret, label);
    }
    SecretOutcome removeSecret(const std::string& service, const std::string& account) override {
        ++writes;
        return MemorySecretStore::removeSecret(service, account);
    }
};

// The default model stands second in suggestedModels, while the menu test expects it first, so the
// menu's order is not simply the order of this list.
ProviderAccount gemini() {
    ProviderAccount a;
    a.id = "gemini-chat";
    a.name = "Google Gemini";
    a.defaultModel = "gemini-flash";
    a.suggestedModels = {"gemini-pro", "gemini-flash"};
    a.signUpURL = "https://aistudio.google.com/apikey";
    a.keychainAccount = "gemini";
    return a;
}

// The reverse of gemini(): the key is optional and an endpoint is needed. No default model is set,
// which is why the model field falls back to its "Server default" placeholder.
ProviderAccount local() {
    ProviderAccount a;
    a.id = "local-chat";
    a.name = "Local server";
    a.needsAPIKey = false;
    a.needsEndpoint = true;
    a.defaultEndpoint = "http://127.0.0.1:8080/v1";
    a.keychainAccount = "local";
    return a;
}

class ProviderSettingsPaneTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { testing::guiTestApp(); }

    // Reads and writes the chosen provider through callbacks that capture the fixture, so the form
    // must not outlive it. The tests keep the form in a local, which is destroyed before the
    // fixture is.
    std::unique_ptr<ProviderAccountForm> form(std::vector<ProviderAccount> providers) {
        return std::make_unique<ProviderAccountForm>(
            settings_, std::move(providers), [this] { return settings_.chatProviderID(); },
            [this](std::string id) { settings_.setChatProviderID(std::move(id)); }, "Design Assistant", "A note.",
            clock_);
    }
    // Dereferences the lookup without a check, so the form must have a provider. With an empty
    // list there is no "apiKey" child.
    static QLineEdit* key(ProviderAccountForm& f) {
        return f.findChild<RevealableSecureField*>("apiKey")->field();
    }
    static QString status(ProviderAccountForm& f) { return f.findChild<QLabel*>("keyStatus")->text(); }
    // Reads the secret store directly, past the form, and gives nullopt when nothing is stored for
    // the account.
    std::optional<std::string> stored(const std::string& account) const {
        return secrets_.secret(settings_.service(), account);
    }

    MemorySettingsStore defaults_;
    CountingSecrets secrets_;
    // Must stay declared after the two stores: members are initialised in declaration order, and
    // this one is built from both.
    AISettings settings_{defaults_, secrets_, std::string("com.quarn.test.keys")};
    ManualTaskQueue clock_;
};

TEST_F(ProviderSettingsPaneTest, WithoutProvidersOnlyThePickerAndTheNote) {
    auto f = form({});
    f->show();
    EXPECT_TRUE(f->findChild<QLabel*>("noProviders")->isVisible());
    EXPECT_EQ(f->findChild<QLabel*>("noProviders")->text(), "No AI providers are loaded.");
    EXPECT_EQ(f->findChild<RevealableSecureField*>("apiKey"), nullptr);
    EXPECT_EQ(f->shown(), nullptr);
}

TEST_F(ProviderSettingsPaneTest, FieldsFollowWhatTheProviderNeeds) {
    // Set before the form is made, since the form asks the getter which provider to show. Gemini
    // is first in the list, so showing the local one proves the setting was used.
    settings_.setChatProviderID("local-chat");
    auto f = form({gemini(), local()});
    f->show();
    auto* endpoint = f->findChild<QLineEdit*>("endpoint");
    ASSERT_TRUE(endpoint);
    EXPECT_EQ(endpoint->placeholderText(), "http://127.0.0.1:8080/v1");
    EXPECT_EQ(f->findChild<QLineEdit*>("model")->placeholderText(), "Server default");
    bool optional = false;
    // The label is searched for by its text, because the wording is what tells an optional key
    // from a required one.
    for (auto* label : f->findChildren<QLabel*>())
        if (label->text() == "API key (optional)") optional = true;
    EXPECT_TRUE(optional);
    // Shown values are stored, as typing would store them.
    EXPECT_EQ(defaults_.string("ai.endpoint.local-chat"), "http://127.0.0.1:8080/v1");
    // Spaces and the line break at both ends are stripped before storing, with no wait on the
    // clock.
    endpoint->setText("  http://10.0.0.2:8080/v1 \n");
    EXPECT_EQ(defaults_.string("ai.endpoint.local-chat"), "http://10.0.0.2:8080/v1");

    auto* picker = f->findChild<QComboBox*>("providerPicker");
    EXPECT_EQ(picker->itemText(0), "Google Gemini");
    // Changing the provider replaces the fields. The endpoint lookup below then finds nothing, so
    // the endpoint pointer from above must not be used after this line.
    picker->setCurrentIndex(picker->findData("gemini-chat"));
    EXPECT_EQ(settings_.chatProviderID(), "gemini-chat");
    EXPECT_EQ(f->findChild<QLineEdit*>("endpoint"), nullptr);
    // A provider with a default model shows it as real text, not as a placeholder.
    EXPECT_EQ(f->findChild<QLineEdit*>("model")->text(), "gemini-flash");
    auto* link = f->findChild<QPushButton*>("signUpLink");
    ASSERT_TRUE(link);
    EXPECT_EQ(link->text(), "Get a Google Gemini key…");
#ifdef QUARN_SCREENSHOT_DIR
    QDir().mkpath(QUARN_SCREENSHOT_DIR);
    key(*f)->setText("sk-typed");
    // Longer than the save delay, so the picture shows the status of a saved key.
    clock_.advance(0.8);
    f->adjustSize();
    f->grab().save(QString(QUARN_SCREENSHOT_DIR) + "/ai-assistant-settings.png");
#endif
}

TEST_F(ProviderSettingsPaneTest, TheKeyIsSavedOnceAfterTypingStops) {
    auto f = form({gemini(), local()});
    f->show();
    EXPECT_EQ(status(*f), "");
    QTest::keyClicks(key(*f), "sk-1  ");
    // The two steps bracket the delay: nothing is written at 0.69 s, and the save has happened at
    // 0.71 s.
    clock_.advance(0.69);
    EXPECT_EQ(secrets_.writes, 0);
    clock_.advance(0.02);
    EXPECT_EQ(secrets_.writes, 1);
    EXPECT_EQ(stored("gemini"), "sk-1");
    EXPECT_EQ(status(*f), "Key saved in your keyring");

    // Typing on within the wait saves only the last text.
    QTest::keyClicks(key(*f), "a");
    // The second key restarts the wait. The clock stands 1.0 s after "a" but 0.7 s after "b" when
    // the one save is due. The field still holds the two spaces typed earlier, so they end up
    // inside the key: trimming touches the ends alone.
    clock_.advance(0.3);
    QTest::keyClicks(key(*f), "b");
    clock_.advance(0.7);
    EXPECT_EQ(secrets_.writes, 2);
    EXPECT_EQ(stored("gemini"), "sk-1  ab");

    // The same key, trimmed, writes nothing.
    key(*f)->setText(" sk-1  ab ");
    clock_.advance(1);
    EXPECT_EQ(secrets_.writes, 2);

    // An empty field removes the stored key instead of storing an empty one, and that removal is
    // the third write.
    key(*f)->clear();
    clock_.advance(1);
    EXPECT_EQ(secrets_.writes, 3);
    EXPECT_EQ(stored("gemini"), std::nullopt);
    EXPECT_EQ(status(*f), "No key stored");

    // Switching right after typing keeps the key for the provider it was typed for.
    QTest::keyClicks(key(*f), "sk-2");
    auto* picker = f->findChild<QComboBox*>("providerPicker");
    // The clock is not advanced before the switch, so the pending key must be saved by the switch
    // itself, under the old account.
    picker->setCurrentIndex(picker->findData("local-chat"));
    EXPECT_EQ(stored("gemini"), "sk-2");
    EXPECT_EQ(key(*f)->text(), "");
    clock_.advance(1);
    EXPECT_EQ(secrets_.writes, 4) << "the old wait does not save again";

    // Return saves at once.
    QTest::keyClicks(key(*f), "local-key");
    // Again no advance(): the key has to be stored by the time the key press returns.
    QTest::keyClick(key(*f), Qt::Key_Return);
    EXPECT_EQ(stored("local"), "local-key");
}

TEST_F(ProviderSettingsPaneTest, SuggestedModelsAndAccountFieldsAreStored) {
    auto account = gemini();
    account.fields = {AccountField{"workspace", "Workspace ID", "Only for keys that aren't scoped to a workspace."}};
    auto f = form({account});
    f->show();
    auto* menu = f->findChild<QToolButton*>("suggestedModels");
    ASSERT_TRUE(menu);
    ASSERT_TRUE(menu->menu());
    const auto actions = menu->menu()->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), "gemini-flash");
    EXPECT_EQ(actions[1]->text(), "gemini-pro");
    // Picking a suggestion has to change both the visible field and the stored value, hence the
    // two checks.
    actions[1]->trigger();
    EXPECT_EQ(f->findChild<QLineEdit*>("model")->text(), "gemini-pro");
    EXPECT_EQ(defaults_.string("ai.model.gemini-chat"), "gemini-pro");
    auto* workspace = f->findChild<QLineEdit*>("extra.workspace");
    ASSERT_TRUE(workspace);
    EXPECT_EQ(workspace->placeholderText(), "Optional");
    EXPECT_EQ(workspace->toolTip(), "Only for keys that aren't scoped to a workspace.");
    workspace->setText(" ws-1 ");
    EXPECT_EQ(settings_.extra("workspace", "gemini-chat"), "ws-1");
}

TEST_F(ProviderSettingsPaneTest, ARefusingKeyRingShowsRedAndAnEmptyField) {
    // A key does exist, so the empty field further down comes from the refused read and not from a
    // missing key.
    secrets_.setSecret(settings_.service(), "gemini", "sk-old");
    secrets_.failReads = true;
    secrets_.failure = SecretFailure{SecretFailure::notAuthorised, "the user said no"};
    auto f = form({gemini()});
    f->show();
    EXPECT_EQ(key(*f)->text(), "");
    EXPECT_EQ(f->status().kind, ProviderAccountForm::Status::Kind::failed);
    EXPECT_EQ(status(*f).toStdString(), KeychainError(SecretFailure::notAuthorised, "the user said no").description());
    const QLabel* keyStatus = f->findChild<QLabel*>("keyStatus");
    EXPECT_EQ(keyStatus->foregroundRole(), QPalette::WindowText);
    // Both the role and its colour are checked, since the label would not look red if it drew its
    // text with another role.
    EXPECT_EQ(keyStatus->palette().color(QPalette::WindowText), ViewStyle::problemText(keyStatus->palette()));
}

TEST_F(ProviderSettingsPaneTest, TheSettingsWindowShowsBothPanes) {
    testing::ModelHarness h;
    // Comes before the window is built, so that the window can make its tabs from the registered
    // panes.
    registerAISettingsPanes();
    SettingsWindow window(h.m().view(), h.m(), h.m());
    window.show();
    auto* tabs = window.findChild<QTabWidget*>();
    ASSERT_TRUE(tabs);
    int forms = 0;
    for (int i = 0; i < tabs->count(); ++i) {
        const QString title = tabs->tabText(i);
        if (title != "AI Images" && title != "AI Assistant") continue;
        auto* pane = qobject_cast<ProviderAccountForm*>(tabs->widget(i));
        ASSERT_TRUE(pane) << title.toStdString();
        ++forms;
        for (auto* label : pane->findChildren<QLabel*>())
            EXPECT_FALSE(label->text().contains("settings yet")) << title.toStdString();
    }
    // Without this count the loop would also pass when neither title was found.
    EXPECT_EQ(forms, 2);
#ifdef QUARN_SCREENSHOT_DIR
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabText(i) == "AI Assistant") tabs->setCurrentIndex(i);
    QDir().mkpath(QUARN_SCREENSHOT_DIR);
    window.grab().save(QString(QUARN_SCREENSHOT_DIR) + "/settings-ai-assistant-empty.png");
#endif
}

} // namespace
} // namespace quarn
