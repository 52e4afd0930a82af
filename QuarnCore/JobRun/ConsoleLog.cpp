/*
 * Builds console entries for sent and received text, keeps a bounded log of them and interprets
 * typed commands. ConsoleLog stores status polls like other entries and filters them only on
 * reading, so they can be shown again later. ConsoleCommand::parse yields a realtime byte, a
 * cleaned line or Empty, and refusal calls it too, so both read the typed text alike.
 * CommandHistory moves a cursor over past lines; its resting place is one past the newest.
 */
#include "QuarnCore/JobRun/ConsoleLog.h"

#include <cctype>

#include "QuarnCore/Foundation/Text.h"

namespace quarn {

std::optional<ConsoleEntry> ConsoleEntry::sent(Grbl::Realtime byte) {
    switch (byte) {
    case Grbl::Realtime::status:
        return ConsoleEntry{"?", Kind::sent, true};
    case Grbl::Realtime::feedHold:
        return ConsoleEntry{"!", Kind::sent, false};
    case Grbl::Realtime::cycleStart:
        return ConsoleEntry{"~", Kind::sent, false};
    case Grbl::Realtime::softReset:
        return ConsoleEntry{"^X", Kind::sent, false};
    default:
        // Other realtime bytes have no console text, so they yield no entry.
        return std::nullopt;
    }
}

ConsoleEntry ConsoleEntry::received(const std::string& line) {
    // The size test must come first, because front and back are undefined on an empty string.
    if (line.size() >= 2 && line.front() == '<' && line.back() == '>')
        return {line, Kind::received, true};
    // Searching backwards from position 0 can match only at the start, so "error:9" is an error
    // but "[error]" is not. Case matters.
    if (line.rfind("error", 0) == 0 || line.rfind("ALARM", 0) == 0)
        return {line, Kind::error, false};
    return {line, Kind::received, false};
}

std::string ConsoleEntry::copyText() const {
    switch (kind) {
    case Kind::sent:
        return "> " + text;
    case Kind::error:
        return "! " + text;
    case Kind::received:
        return text;
    }
    return text;
}

std::string ConsoleEntry::rawValue(Kind k) {
    switch (k) {
    case Kind::sent:
        return "sent";
    case Kind::received:
        return "received";
    case Kind::error:
        return "error";
    }
    return "received";
}

void ConsoleLog::append(ConsoleEntry entry) {
    // The number keeps rising while old lines are dropped, so it is not an index into lines_.
    lines_.push_back({nextID_++, std::move(entry)});
    while (lines_.size() > limit) lines_.pop_front();
}

std::vector<ConsoleLog::Line> ConsoleLog::visible(bool showStatusPolls) const {
    if (showStatusPolls)
        return {lines_.begin(), lines_.end()};
    std::vector<Line> out;
    for (const Line& l : lines_)
        if (!l.entry.isStatusPoll)
            out.push_back(l);
    return out;
}

std::string ConsoleLog::text(bool showStatusPolls) const {
    std::string out;
    // A flag instead of a test for empty output, since a first entry with empty text must still be
    // followed by a newline.
    bool first = true;
    for (const Line& l : visible(showStatusPolls)) {
        if (!first)
            out += '\n';
        first = false;
        out += l.entry.copyText();
    }
    return out;
}

ConsoleCommand ConsoleCommand::parse(const std::string& typed) {
    const std::string trimmed = text::trim(typed, " \t");
    // The uppercase copy serves only the comparisons, so "ctrl-x" matches; Grbl::clean gets the
    // text in its typed case.
    std::string up = trimmed;
    for (char& c : up)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (up == "!")
        return {Grbl::Realtime::feedHold};
    if (up == "~")
        return {Grbl::Realtime::cycleStart};
    if (up == "?")
        return {Grbl::Realtime::status};
    if (up == "^X" || up == "\x18" || up == "CTRL-X" || up == "CTRL+X")
        return {Grbl::Realtime::softReset};
    if (auto cleaned = Grbl::clean(trimmed))
        return {Line{*cleaned}};
    return {Empty{}};
}

std::optional<std::string> ConsoleCommand::refusal(const std::string& typed, bool jobRunning) {
    if (!jobRunning)
        return std::nullopt;
    const ConsoleCommand c = parse(typed);
    // Empty input sends nothing, so there is nothing to refuse.
    if (std::holds_alternative<Empty>(c.value))
        return std::nullopt;
    // Hold, resume and soft reset pass during a job. A typed "?" is refused along with ordinary
    // lines.
    if (const auto* rt = std::get_if<Grbl::Realtime>(&c.value); rt && *rt != Grbl::Realtime::status)
        return std::nullopt;
    return "\u201C" + text::trim(typed, " \t") +
           "\u201D wasn't sent: a job is running. Only ! (hold), ~ (resume) and ^X (soft reset) can be sent "
           "until it "
           "ends.";
}

void CommandHistory::add(const std::string& line) {
    std::string trimmed = text::trim(line, " \t");
    if (trimmed.empty())
        return;
    // Only a repeat of the newest line is skipped: G0, G0, G1, G0 is stored as G0, G1, G0.
    if (entries_.empty() || entries_.back() != trimmed)
        entries_.push_back(std::move(trimmed));
    if (entries_.size() > limit)
        entries_.erase(entries_.begin(), entries_.begin() + static_cast<long>(entries_.size() - limit));
    // Runs even for a skipped repeat, so the next call of previous returns the line just entered.
    cursor_ = static_cast<long long>(entries_.size());
}

std::optional<std::string> CommandHistory::previous() {
    if (entries_.empty())
        return std::nullopt;
    // At the oldest entry the cursor stays put, and further calls return that entry again.
    if (cursor_ <= 0)
        return entries_.front();
    --cursor_;
    return entries_[static_cast<std::size_t>(cursor_)];
}

std::optional<std::string> CommandHistory::next() {
    const auto end = static_cast<long long>(entries_.size());
    if (cursor_ >= end)
        return std::nullopt;
    ++cursor_;
    // Stepping past the newest entry gives an empty string once, and after that none. With A and B
    // stored and the cursor on B, next returns "" and then nothing.
    if (cursor_ == end)
        return std::string();
    return entries_[static_cast<std::size_t>(cursor_)];
}

} // namespace quarn
