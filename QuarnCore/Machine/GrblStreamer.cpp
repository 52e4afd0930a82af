/*
 * Feeds a controller from two sources, a queue of single commands and a loaded job, without
 * overfilling its receive buffer. take releases lines, commands ahead of job lines, and records
 * them in inFlight with their byte cost; acknowledge removes the oldest one for a reply and hands
 * it back. jobCursor counts the job lines released and jobAcknowledged those answered. commands
 * and commandMarks run in parallel, so an edit to one must change the other at the same index.
 */
#include "QuarnCore/Machine/GrblStreamer.h"

#include <algorithm>

#include "QuarnCore/Machine/GrblModal.h"

namespace quarn {

void GrblStreamer::load(std::vector<std::string> lines) {
    job = std::move(lines);
    jobCursor = 0;
    jobAcknowledged = 0;
    holdJob = false;
}

void GrblStreamer::enqueue(const std::string& line, bool jog, bool quiet) {
    commands.push_back(line);
    commandMarks.push_back({jog, quiet});
}

void GrblStreamer::enqueueFirst(const std::string& line, bool quiet) {
    commands.insert(commands.begin(), line);
    commandMarks.insert(commandMarks.begin(), Mark{false, quiet});
}

// Succeeds only while no job line has been released; queued commands are kept either way.
bool GrblStreamer::unloadJob() {
    if (jobCursor != 0)
        return false;
    job.clear();
    jobAcknowledged = 0;
    holdJob = false;
    waitForIdentity = false;
    return true;
}

int GrblStreamer::dropQueuedJogLines() {
    std::vector<std::string> keptLines;
    std::vector<Mark> keptMarks;
    int dropped = 0;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        if (commandMarks[i].jog) {
            ++dropped;
            continue;
        }
        keptLines.push_back(std::move(commands[i]));
        keptMarks.push_back(commandMarks[i]);
    }
    commands = std::move(keptLines);
    commandMarks = std::move(keptMarks);
    return dropped;
}

std::vector<GrblStreamer::Sent> GrblStreamer::take(long long writtenIn) {
    std::vector<Sent> out;
    while (true) {
        const bool isCommand = !commands.empty();
        if (!isCommand && (holdJob || waitForIdentity || jobCursor >= static_cast<int>(job.size())))
            break;
        const std::string& candidate =
            isCommand ? commands.front() : job[static_cast<std::size_t>(jobCursor)];
        // A controller writing its EEPROM stops reading its serial input, so such
        // a line travels alone and nothing follows it until it is answered.
        if (!inFlight.empty()) {
            if (Grbl::writesEEPROM(inFlight.back().line) || Grbl::writesEEPROM(candidate))
                break;
        }
        const int total = inFlightBytes + cost(candidate);
        // With capacity 127, three 40-character lines cost 41 each and make 123; a fourth would
        // make 164 and waits. A line longer than the whole buffer still goes out once nothing is
        // in flight, or the stream would stall on it.
        if (total > capacity && !inFlight.empty())
            break;
        Sent sent;
        sent.chunk = writtenIn;
        if (isCommand) {
            sent.line = std::move(commands.front());
            sent.jog = commandMarks.front().jog;
            sent.quiet = commandMarks.front().quiet;
            commands.erase(commands.begin());
            commandMarks.erase(commandMarks.begin());
        } else {
            sent.line = candidate;
            sent.jobIndex = jobCursor;
            ++jobCursor;
        }
        inFlightBytes = total;
        inFlight.push_back(sent);
        out.push_back(std::move(sent));
    }
    return out;
}

std::optional<GrblStreamer::Sent> GrblStreamer::acknowledge(long long replyChunk) {
    if (inFlight.empty())
        return std::nullopt;
    // A reply that arrived in the chunk current at release, or earlier, can't answer this line, so
    // the counter must have moved on.
    if (!(inFlight.front().chunk < replyChunk))
        return std::nullopt;
    Sent oldest = std::move(inFlight.front());
    inFlight.erase(inFlight.begin());
    inFlightBytes -= cost(oldest.line);
    if (oldest.jobIndex)
        ++jobAcknowledged;
    return oldest;
}

bool GrblStreamer::retryJobLine(int index) {
    // Only the line answered last can be sent again: for index 4 both counters must be 5 and
    // nothing may be in flight. Stepping both back to 4 makes take release it anew.
    if (!inFlight.empty() || index < 0 || jobCursor != index + 1 || jobAcknowledged != index + 1)
        return false;
    jobCursor = index;
    jobAcknowledged = index;
    return true;
}

void GrblStreamer::patchJob(const std::map<int, std::string>& lines) {
    // Lines already released are left alone, since the controller has their old text.
    for (const auto& [index, text] : lines)
        if (index >= jobCursor && index < static_cast<int>(job.size()))
            job[static_cast<std::size_t>(index)] = text;
}

void GrblStreamer::dropInFlight() {
    inFlight.clear();
    inFlightBytes = 0;
}

void GrblStreamer::clear() {
    commands.clear();
    commandMarks.clear();
    job.clear();
    inFlight.clear();
    jobCursor = 0;
    jobAcknowledged = 0;
    inFlightBytes = 0;
    holdJob = false;
    waitForIdentity = false;
}

} // namespace quarn
