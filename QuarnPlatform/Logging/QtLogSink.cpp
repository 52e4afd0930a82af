/*
 * Passes log channels on to Qt's logging categories. Both enabled and write look up the channel's
 * category first, which is made on first use and kept in a map under lock_, so logging may come
 * from several threads.
 */
#include "QuarnPlatform/Logging/QtLogSink.h"

#include <QLoggingCategory>
#include <QString>

namespace quarn {

struct QtLogSink::Category {
    QByteArray name; // QLoggingCategory keeps the pointer
    std::unique_ptr<QLoggingCategory> category;
};

QtLogSink::QtLogSink() = default;

QtLogSink::~QtLogSink() = default;

QtLogSink& QtLogSink::install() {
    // The sink is deliberately not deleted, so code that logs while the process shuts down still
    // finds it.
    static QtLogSink* sink = [] {
        auto* s = new QtLogSink();
        LogChannel::setSink(s);
        return s;
    }();
    return *sink;
}

const QLoggingCategory& QtLogSink::category(const LogChannel& channel) const {
    const std::string key = channel.subsystem() + "." + channel.category();
    std::lock_guard guard(lock_);
    auto& slot = categories_[key];
    if (!slot) {
        slot = std::make_unique<Category>();
        // The name is stored before the category is built on its pointer, and nothing changes it
        // afterwards.
        slot->name = QByteArray::fromStdString(key);
        slot->category = std::make_unique<QLoggingCategory>(slot->name.constData(), QtInfoMsg);
    }
    // The reference outlives the lock: entries sit on the heap and are not removed while the sink
    // lives.
    return *slot->category;
}

bool QtLogSink::enabled(const LogChannel& channel, LogChannel::Level level) const {
    const auto& c = category(channel);
    switch (level) {
    case LogChannel::Level::info:
    case LogChannel::Level::debug: return c.isDebugEnabled();
    case LogChannel::Level::error: return c.isWarningEnabled();
    case LogChannel::Level::standard: break;
    }
    return c.isInfoEnabled();
}

void QtLogSink::write(const LogChannel& channel, LogChannel::Level level, std::string_view text) {
    const auto& c = category(channel);
    const QString message = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    switch (level) {
    case LogChannel::Level::info:
    case LogChannel::Level::debug: qCDebug(c, "%s", qUtf8Printable(message)); return;
    case LogChannel::Level::error: qCWarning(c, "%s", qUtf8Printable(message)); return;
    case LogChannel::Level::standard: break;
    }
    // The text is an argument to "%s", so a percent sign in it is printed as it stands.
    qCInfo(c, "%s", qUtf8Printable(message));
}

} // namespace quarn
