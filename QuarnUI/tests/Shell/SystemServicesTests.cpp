// What the application sets up for the whole process before its window.
#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <QString>

#include "QuarnCore/Platform/LogChannel.h"
#include "QuarnUI/model/MachinePlatform.h"
#include "QuarnUI/shell/QuarnApp.h"
#include "QuarnUI/tests/fixtures/ModelFixture.h"

namespace quarn {
namespace {

std::vector<std::pair<std::string, std::string>>& heard() {
    static std::vector<std::pair<std::string, std::string>> lines;
    return lines;
}

TEST(SystemServices, LogChannelsReachTheQtMessageHandlerAndOffscreenRunsPostNoNotifications) {
    testing::testApp();
    const auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& text) {
        heard().emplace_back(context.category ? context.category : "", text.toStdString());
    });
    QuarnApp::installSystemServices();
    LogChannel("com.quarn.app", "job").log("Keep awake on: a test");
    qInstallMessageHandler(previous);
    EXPECT_NE(std::find(heard().begin(), heard().end(),
                        std::pair<std::string, std::string>{"com.quarn.app.job", "Keep awake on: a test"}),
              heard().end());
    EXPECT_FALSE(MachinePlatform::shared().notifier());
}

} // namespace
} // namespace quarn
