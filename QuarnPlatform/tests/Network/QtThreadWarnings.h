#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>

#include <QString>
#include <QtGlobal>

namespace quarn::testing {

// While it lives, Qt's warnings that an object was made for a parent on
// another thread fail the test that is running (checked when it goes, so
// warnings printed while a rig shuts down count too). Every other message
// goes on to the handler before it. Messages come from any thread.
class QtThreadWarningCheck {
  public:
    QtThreadWarningCheck() {
        seen().store(0);
        previous() = qInstallMessageHandler(&handle);
    }
    ~QtThreadWarningCheck() {
        qInstallMessageHandler(previous());
        const std::lock_guard guard(firstLock());
        EXPECT_EQ(seen().load(), 0) << "Qt warned: " << first();
    }
    QtThreadWarningCheck(const QtThreadWarningCheck&) = delete;
    QtThreadWarningCheck& operator=(const QtThreadWarningCheck&) = delete;

    int count() const { return seen().load(); }

  private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (message.contains(QStringLiteral("Cannot create children for a parent that is in a different thread")) ||
            message.contains(QStringLiteral("Timers cannot be started from another thread")) ||
            message.contains(QStringLiteral("Timers cannot be stopped from another thread"))) {
            if (seen()++ == 0) {
                const std::lock_guard guard(firstLock());
                first() = message.toStdString();
            }
        }
        if (previous()) previous()(type, context, message);
    }
    static std::atomic<int>& seen() {
        static std::atomic<int> n{0};
        return n;
    }
    static QtMessageHandler& previous() {
        static QtMessageHandler p = nullptr;
        return p;
    }
    static std::mutex& firstLock() {
        static std::mutex m;
        return m;
    }
    static std::string& first() {
        static std::string text;
        return text;
    }
};

} // namespace quarn::testing
