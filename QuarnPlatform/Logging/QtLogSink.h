#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "QuarnCore/Platform/LogChannel.h"

class QLoggingCategory;

namespace quarn {

// Writes log channels to QLoggingCategory "<subsystem>.<category>". The
// channel's info level is QtDebugMsg, its default level QtInfoMsg; categories
// enable QtInfoMsg and above, so per-line traffic stays off unless
// QT_LOGGING_RULES asks for it.
class QtLogSink : public LogChannel::Sink {
  public:
    QtLogSink();
    ~QtLogSink() override;

    // Installs one process-wide sink; later calls return the same one.
    static QtLogSink& install();

    bool enabled(const LogChannel& channel, LogChannel::Level level) const override;
    void write(const LogChannel& channel, LogChannel::Level level, std::string_view text) override;

    const QLoggingCategory& category(const LogChannel& channel) const;

  private:
    struct Category;
    mutable std::mutex lock_;
    mutable std::map<std::string, std::unique_ptr<Category>> categories_;
};

} // namespace quarn
