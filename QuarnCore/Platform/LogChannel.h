#pragma once

#include <string>
#include <string_view>

namespace quarn {

// A system-log channel: a subsystem and a category. The core only names
// channels; the platform installs the sink that writes them. Without a sink
// every line is dropped.
class LogChannel {
  public:
    // `info` is the chatty level (every line on the wire); `standard` the
    // default; `debug` only for a developer; `error` a failure worth keeping.
    enum class Level { info, standard, debug, error };

    class Sink {
      public:
        virtual ~Sink() = default;
        virtual bool enabled(const LogChannel& channel, Level level) const = 0;
        virtual void write(const LogChannel& channel, Level level, std::string_view text) = 0;
    };

    LogChannel(std::string subsystem, std::string category);

    const std::string& subsystem() const { return subsystem_; }
    const std::string& category() const { return category_; }
    // Lets callers skip building a line nobody reads.
    bool enabled(Level level) const;
    void write(Level level, std::string_view text) const;
    void info(std::string_view text) const { write(Level::info, text); }
    void log(std::string_view text) const { write(Level::standard, text); }
    void debug(std::string_view text) const { write(Level::debug, text); }
    void error(std::string_view text) const { write(Level::error, text); }

    // Process-wide; the caller keeps the sink alive while it is installed. nullptr drops lines.
    static void setSink(Sink* sink);

  private:
    std::string subsystem_;
    std::string category_;
};

} // namespace quarn
