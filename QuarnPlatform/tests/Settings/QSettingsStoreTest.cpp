#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <utility>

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

// The file as it is on disk now, read without QSettings.
QByteArray onDisk(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool turnUntil(const std::function<bool()>& done) {
    QDeadlineTimer deadline(10000);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Holds the first settings write from now on inside its commit, until let go
// (or five seconds). Made before the stores it holds, so it goes after them.
struct HeldWrite {
    std::promise<void> inWrite, letGo;
    std::future<void> writing = inWrite.get_future();
    std::shared_future<void> released = letGo.get_future().share();
    std::atomic<bool> entered{false};
    bool let = false;

    HeldWrite() {
        QSettingsStore::setWritingHook([this] {
            if (entered.exchange(true)) return;
            inWrite.set_value();
            released.wait_for(std::chrono::seconds(5));
        });
    }
    ~HeldWrite() {
        release();
        QSettingsStore::setWritingHook({});
    }
    // Turns the event loop until the write is held.
    bool reached() {
        return turnUntil([&] { return writing.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    }
    void release() {
        if (!std::exchange(let, true)) letGo.set_value();
    }
};

TEST(QSettingsStore, ChangesReachTheFileFromTheStoresThreadAndNoneIsLostAtTheEnd) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("settings.json");
    const int writtenHere = QSettingsStore::filesWrittenOnThisThread();
    {
        QSettingsStore store(file);
        store.setValue("first", 1.5);
        ASSERT_TRUE(turnUntil([&] { return onDisk(file).contains("\"first\""); }));
        // A burst while a write may be under way: every change arrives.
        for (int i = 0; i < 200; ++i) store.setValue("burst." + std::to_string(i), std::int64_t{i});
        store.remove("first");
        ASSERT_TRUE(turnUntil([&] {
            const QByteArray text = onDisk(file);
            return text.contains("\"burst.199\"") && !text.contains("\"first\"");
        }));
        EXPECT_EQ(QSettingsStore::filesWrittenOnThisThread(), writtenHere) << "the main thread wrote the file";
        EXPECT_EQ(store.value("burst.7"), SettingValue{std::int64_t{7}});
        // Still waiting for the event loop when the store goes.
        store.setValue("last", true);
    }
    QSettingsStore reopened(file);
    EXPECT_EQ(reopened.value("last"), SettingValue{true});
    EXPECT_EQ(reopened.value("burst.199"), SettingValue{std::int64_t{199}});
    EXPECT_EQ(reopened.value("first"), std::nullopt);
}

// The writer holds the file's lock through its whole commit to disk: reading
// a value meanwhile must not wait for the disk.
TEST(QSettingsStore, ReadsDoNotWaitForAWriteUnderWay) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("settings.json");
    {
        QSettingsStore first(file);
        first.setValue("kept", std::string("before"));
    }
    HeldWrite held;
    QSettingsStore store(file);
    store.setValue("changed", std::int64_t{1});
    ASSERT_TRUE(held.reached());
    // The write is held; a read that needed the file's lock would wait the 5 s out.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(store.value("kept"), SettingValue{std::string("before")});
    EXPECT_EQ(store.value("changed"), SettingValue{std::int64_t{1}});
    EXPECT_EQ(store.value("never"), std::nullopt);
    const bool answeredWhileHeld = std::chrono::steady_clock::now() - start < std::chrono::seconds(4);
    held.release();
    EXPECT_TRUE(answeredWhileHeld);
    ASSERT_TRUE(turnUntil([&] { return onDisk(file).contains("\"changed\""); }));
}

// A write on the main thread used to take the file's lock, which the writer
// holds through its commit to disk: the change must not wait for that commit,
// and changes made meanwhile land after it, in order.
TEST(QSettingsStore, ChangesDoNotWaitForAWriteUnderWay) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("settings.json");
    {
        HeldWrite held;
        QSettingsStore store(file);
        store.setValue("order", std::int64_t{1});
        ASSERT_TRUE(held.reached());
        // The commit is held; a change that needed the file's lock would wait the 5 s out.
        const auto start = std::chrono::steady_clock::now();
        store.setValue("order", std::int64_t{2});
        store.setValue("gone", true);
        store.remove("gone");
        store.setValue("order", std::int64_t{3});
        const bool changedWhileHeld = std::chrono::steady_clock::now() - start < std::chrono::seconds(4);
        EXPECT_EQ(store.value("order"), SettingValue{std::int64_t{3}});
        held.release();
        EXPECT_TRUE(changedWhileHeld);
    }
    QSettingsStore reopened(file);
    EXPECT_EQ(reopened.value("order"), SettingValue{std::int64_t{3}}) << "the last change landed last";
    EXPECT_EQ(reopened.value("gone"), std::nullopt);
}

TEST(QSettingsStore, ARemovedGroupTakesItsKeys) {
    QTemporaryDir dir;
    const QString file = dir.filePath("settings.json");
    QSettingsStore store(file);
    store.setValue("window/width", std::int64_t{900});
    store.setValue("window/height", std::int64_t{600});
    store.setValue("windowed", true);
    store.remove("window");
    EXPECT_EQ(store.value("window/width"), std::nullopt);
    EXPECT_EQ(store.value("window/height"), std::nullopt);
    EXPECT_EQ(store.value("windowed"), SettingValue{true});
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
