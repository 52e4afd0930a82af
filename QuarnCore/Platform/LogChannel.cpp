/*
 * Sends every channel's lines through one process-wide sink pointer, loaded afresh on each call,
 * so a sink installed later also serves channels made before it.
 */
#include "QuarnCore/Platform/LogChannel.h"

#include <atomic>

namespace quarn {

namespace {
std::atomic<LogChannel::Sink*> installedLogSink{nullptr};
}

LogChannel::LogChannel(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

bool LogChannel::enabled(Level level) const {
    auto* sink = installedLogSink.load(std::memory_order_acquire);
    return sink && sink->enabled(*this, level);
}

void LogChannel::write(Level level, std::string_view text) const {
    auto* sink = installedLogSink.load(std::memory_order_acquire);
    if (sink && sink->enabled(*this, level)) sink->write(*this, level, text);
}

// Release pairs with the acquire loads above: a thread that sees the new pointer also sees the
// sink fully built.
void LogChannel::setSink(Sink* sink) { installedLogSink.store(sink, std::memory_order_release); }

} // namespace quarn
