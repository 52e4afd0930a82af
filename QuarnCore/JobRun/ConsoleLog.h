#pragma once

#include <deque>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "QuarnCore/Machine/Grbl.h"

namespace quarn {

// One console line, sent or received.
struct ConsoleEntry {
    enum class Kind { sent, received, error };

    std::string text;
    Kind kind = Kind::received;
    bool isStatusPoll = false;

    bool operator==(const ConsoleEntry&) const = default;

    // None for bytes the console does not show (jog cancel, overrides, tool-change acknowledge).
    static std::optional<ConsoleEntry> sent(Grbl::Realtime byte);
    static ConsoleEntry received(const std::string& line);
    std::string copyText() const;
    static std::string rawValue(Kind k);
};

// The bounded list of lines a console shows.
class ConsoleLog {
  public:
    struct Line {
        long long id = 0;
        ConsoleEntry entry;
        bool operator==(const Line&) const = default;
    };
    static constexpr std::size_t limit = 2000;

    void append(ConsoleEntry entry);
    // Empties the log; ids go on counting, so a view never mistakes a new line for an old one.
    void clear() { lines_.clear(); }
    const std::deque<Line>& lines() const { return lines_; }
    std::vector<Line> visible(bool showStatusPolls) const;
    std::string text(bool showStatusPolls) const;

  private:
    std::deque<Line> lines_; // at the cap the oldest line goes from the front without moving the rest
    long long nextID_ = 0;
};

// What a typed console line means.
struct ConsoleCommand {
    struct Line {
        std::string text;
        bool operator==(const Line&) const = default;
    };
    struct Empty {
        bool operator==(const Empty&) const = default;
    };
    std::variant<Line, Grbl::Realtime, Empty> value;

    bool operator==(const ConsoleCommand&) const = default;

    static ConsoleCommand parse(const std::string& typed);
    // The refusal shown for a typed line while a job runs; none when it may be sent.
    static std::optional<std::string> refusal(const std::string& typed, bool jobRunning);
};

// The recall list of typed lines.
class CommandHistory {
  public:
    static constexpr std::size_t limit = 50;

    void add(const std::string& line);
    std::optional<std::string> previous();
    std::optional<std::string> next();
    const std::vector<std::string>& entries() const { return entries_; }

  private:
    std::vector<std::string> entries_;
    long long cursor_ = 0;
};

} // namespace quarn
