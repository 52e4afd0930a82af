#pragma once

// The replays and fuzz programs built with QUARN_FUZZ_THROUGH_READER read
// every input through the real reading program, as the application does, so
// that a corpus run measures what the application pays for a file: its own
// side's time and memory (the replay prints the costliest input).
//
// A program that ends by anything but the client's own limits (its time, its
// memory) has met a fault in a decoder: a crash, a sanitizer's report, a call
// its filter refused. To the application that is one more refusal; here it
// traps, so the fuzzer keeps the input. What the programs write to stderr is
// kept in the report file (QUARN_READER_REPORT, else tavren-reader-report.txt
// in the working folder), which outlasts the program, and is named as it traps.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "QuarnPlatform/Reading/ReadingClient.h"

namespace quarn::fuzz {

inline const std::string& readerReport() {
    static const std::string path = [] {
        const char* named = std::getenv("QUARN_READER_REPORT");
        return std::string(named && *named ? named : "tavren-reader-report.txt");
    }();
    return path;
}

// The programs' stderr: a pipe drained into the report by a thread of its
// own, so that no program waits on a full pipe.
struct ProgramsMessages {
    int into = -1;   // the programs' end
    int report = -1; // the report file
};

inline const ProgramsMessages& programsMessages() {
    static const ProgramsMessages messages = [] {
        ProgramsMessages made;
        int pipe[2];
        if (::pipe2(pipe, O_CLOEXEC) != 0) return made;
        made.into = pipe[1];
        made.report = ::open(readerReport().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
        std::thread([from = pipe[0], report = made.report] {
            char chunk[4096];
            ssize_t n;
            while ((n = ::read(from, chunk, sizeof chunk)) > 0)
                if (report >= 0) (void)!::write(report, chunk, std::size_t(n));
        }).detach();
        return made;
    }();
    return messages;
}

// The report holds what was said of the input being read, not of every
// input before it.
inline void startInput() {
    if (programsMessages().report >= 0) (void)!::ftruncate(programsMessages().report, 0);
}

inline std::shared_ptr<const ReadingClient> readingProgram() {
    static const auto client = [] {
        const int messages = programsMessages().into;
        auto made = messages >= 0 ? std::make_shared<const ReadingClient>(QUARN_READER_PROGRAM, ReadingLimits{}, messages)
                                  : std::make_shared<const ReadingClient>(QUARN_READER_PROGRAM);
        made->keepSpare();
        return made;
    }();
    return client;
}

// Traps when the program ended by anything but the client's limits.
inline void trapUnlessLimited(PictureRefusal why) {
    if (why != PictureRefusal::readerStopped && why != PictureRefusal::readerEnded &&
        why != PictureRefusal::readerMissing && why != PictureRefusal::readerOfAnotherBuild)
        return;
    // The report's last lines are still crossing the pipe.
    ::usleep(200'000);
    std::fprintf(stderr, "tavren-reader ended by itself (refusal %d): its stderr is in %s\n", int(why),
                 readerReport().c_str());
    __builtin_trap();
}

template <class T>
void trapUnlessLimited(const ReadResult<T>& read) {
    if (!read) trapUnlessLimited(read.refusal());
}

} // namespace quarn::fuzz
