#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

// One server-sent event.
struct SSEEvent {
    // The last "event" field's value; present and empty for "event:" alone.
    std::optional<std::string> event;
    // The "data" values joined with line feeds.
    std::string data;

    bool operator==(const SSEEvent&) const = default;
};

// Splits a server-sent-event body, fed in chunks cut anywhere, into events.
// Only the line feed ends a line (a carriage return just before it is
// dropped); each line is decoded as UTF-8 with bad bytes replaced. Event names
// and data only: ids, retry times and other fields are ignored.
class SSEParser {
  public:
    // A line, or the data of one event, longer than this ends the reply with
    // ChatError::badResponse "the reply was too large"; nothing else fails.
    static constexpr std::size_t maxLine = std::size_t{16} << 20;

    // The events this chunk completed, in order.
    std::vector<SSEEvent> feed(std::string_view chunk);
    // The event pending at the end of the body (a last line without its line
    // feed counts), if any; the parser is empty afterwards.
    std::vector<SSEEvent> finish();

  private:
    void processLine(std::string_view line, std::vector<SSEEvent>& events);
    void dispatch(std::vector<SSEEvent>& events);

    std::string buffer_;
    std::size_t scanned_ = 0; // bytes of buffer_ already known to hold no line feed
    std::optional<std::string> eventName_;
    std::string data_; // pending data values joined by line feeds
    bool hasData_ = false;
};

} // namespace quarn
