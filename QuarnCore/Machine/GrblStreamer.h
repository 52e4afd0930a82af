#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

// Character-counting flow control of a Grbl stream: lines are released only
// while the controller's receive buffer has room for them, and each "ok" or
// "error" reply frees the oldest line written. No clock, no input or output.
struct GrblStreamer {
    // A line written and not yet answered.
    struct Sent {
        std::string line;
        std::optional<int> jobIndex; // absent for a command
        bool jog = false;
        bool quiet = false;
        long long chunk = 0; // receive-chunk counter when it was released
        bool operator==(const Sent&) const = default;
    };
    struct Mark {
        bool jog = false;
        bool quiet = false;
        bool operator==(const Mark&) const = default;
    };

    int capacity = 127;
    std::vector<std::string> commands;
    std::vector<Mark> commandMarks;
    std::vector<std::string> job;
    int jobCursor = 0;
    int jobAcknowledged = 0;
    std::vector<Sent> inFlight;
    int inFlightBytes = 0;
    bool holdJob = false;
    bool waitForIdentity = false;

    explicit GrblStreamer(int capacity = 127) : capacity(capacity) {}

    bool hasJob() const { return !job.empty(); }
    bool jobFinished() const { return !job.empty() && jobAcknowledged == static_cast<int>(job.size()); }

    void load(std::vector<std::string> lines);
    void enqueue(const std::string& line, bool jog = false, bool quiet = false);
    void enqueueFirst(const std::string& line, bool quiet = false);
    bool unloadJob();
    int dropQueuedJogLines();
    std::vector<Sent> take(long long writtenIn);
    std::optional<Sent> acknowledge(long long replyChunk);
    bool retryJobLine(int index);
    void patchJob(const std::map<int, std::string>& lines);
    void dropInFlight();
    void clear();

    // Bytes a line occupies in the controller's buffer, its line feed included.
    static int cost(const std::string& line) { return static_cast<int>(line.size()) + 1; }
};

} // namespace quarn
