/*
 * Cuts a body into events. feed appends a chunk to buffer_ and hands each full line to
 * processLine, which gathers fields until a blank line makes dispatch emit one event. Unfinished
 * lines and events stay in the members between calls, so it does not matter where chunks are cut;
 * finish must come last to release what no blank line closed.
 */
#include "QuarnAIPlugin/Stream/SSEParser.h"

#include <algorithm>

#include "QuarnCore/AI/ServiceError.h"
#include "QuarnCore/Foundation/Text.h"

namespace quarn {

namespace {

[[noreturn]] void replyTooLarge() {
    throw ChatError::badResponse("the reply was too large");
}

} // namespace

std::vector<SSEEvent> SSEParser::feed(std::string_view chunk) {
    std::vector<SSEEvent> events;
    buffer_.append(chunk);
    std::size_t start = 0;
    while (true) {
        // Bytes searched before are skipped: after "ab", a chunk "c\n" is searched from offset 2.
        const std::size_t end = buffer_.find('\n', std::max(start, scanned_));
        if (end == std::string::npos)
            break;
        std::string_view line(buffer_.data() + start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        processLine(line, events);
        start = end + 1;
        scanned_ = start;
    }
    // Cut once per chunk, so a line fed byte by byte is not copied per byte.
    if (start > 0) {
        buffer_.erase(0, start);
        scanned_ -= start;
    }
    scanned_ = buffer_.size();
    // Finished lines are gone by now, so this measures only the unfinished one.
    if (buffer_.size() > maxLine)
        replyTooLarge();
    return events;
}

std::vector<SSEEvent> SSEParser::finish() {
    std::vector<SSEEvent> events;
    if (!buffer_.empty())
        events = feed("\n");
    dispatch(events);
    buffer_.clear();
    scanned_ = 0;
    return events;
}

void SSEParser::processLine(std::string_view line, std::vector<SSEEvent>& events) {
    if (line.empty()) {
        dispatch(events);
        return;
    }
    if (line.front() == ':')
        return;
    const std::size_t colon = line.find(':');
    std::string_view field = line;
    std::string_view value;
    if (colon != std::string_view::npos) {
        field = line.substr(0, colon);
        value = line.substr(colon + 1);
        if (!value.empty() && value.front() == ' ')
            value.remove_prefix(1);
    } else if (line != "data") {
        // Without a colon only a bare "data" counts, as an empty value.
        return;
    }
    if (field == "event") {
        eventName_ = text::repairedUtf8(value);
    } else if (field == "data") {
        // Tests the flag, not the text: "data:" then "data: a" must give "\na".
        if (hasData_)
            data_ += '\n';
        data_ += text::repairedUtf8(value);
        hasData_ = true;
        if (data_.size() > maxLine)
            replyTooLarge();
    }
}

void SSEParser::dispatch(std::vector<SSEEvent>& events) {
    if (hasData_)
        events.push_back(SSEEvent{std::move(eventName_), std::move(data_)});
    // Also forgets a name that came without data; a moved-from optional would still hold a value.
    eventName_.reset();
    data_.clear();
    hasData_ = false;
}

} // namespace quarn
