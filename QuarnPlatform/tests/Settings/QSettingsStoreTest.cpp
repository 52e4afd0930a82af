#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "QuarnPlatform/Settings/QSettingsStore.h"

using namespace quarn;

namespace {

TEST(QSettingsStore, ValuesKeepTheirTypesAcrossReopening) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("settings.json");
    {
        QSettingsStore store(file);
        store.setValue("export.spindleOn", true);
        store.setValue("jobTime.factor.abc", 5.0);
        store.setValue("ai.model.openai", std::string("gpt"));
        store.setValue("tiles.count", std::int64_t{7});
        store.setValue("gone", std::string("x"));
        store.remove("gone");
        store.sync();
    }
    QSettingsStore reopened(file);
    EXPECT_EQ(reopened.value("export.spindleOn"), SettingValue{true});
    EXPECT_EQ(reopened.value("jobTime.factor.abc"), SettingValue{5.0});
    EXPECT_EQ(reopened.value("ai.model.openai"), SettingValue{std::string("gpt")});
    EXPECT_EQ(reopened.value("tiles.count"), SettingValue{std::int64_t{7}});
    EXPECT_EQ(reopened.value("gone"), std::nullopt);
    EXPECT_EQ(reopened.number("tiles.count"), 7.0);
    EXPECT_EQ(reopened.boolean("ai.model.openai"), std::nullopt);
}

TEST(QSettingsStore, UnreadableFileStartsEmpty) {
    QTemporaryDir dir;
    const QString file = dir.filePath("settings.json");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not json");
    f.close();
    QSettingsStore store(file);
    EXPECT_EQ(store.value("anything"), std::nullopt);
}

} // namespace
