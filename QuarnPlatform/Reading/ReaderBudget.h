#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace quarn {

// The reading programs that may run at once, so that all of them together
// stay within one memory budget: each may take its own limit, so the budget
// holds as many as it has room for whole, and at least one.
int programsWithin(std::int64_t budgetBytes, std::int64_t eachBytes);

// Places for running programs, one held by each from its start to its end; a
// read that finds none free waits for one, or for a program given back.
class ProgramSlots {
public:
    explicit ProgramSlots(int most) : most_(most < 1 ? 1 : most) {}
    ProgramSlots(const ProgramSlots&) = delete;
    ProgramSlots& operator=(const ProgramSlots&) = delete;

    class Slot {
    public:
        Slot() = default;
        Slot(Slot&& other) noexcept : owner_(other.owner_) { other.owner_ = nullptr; }
        Slot& operator=(Slot&& other) noexcept;
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;
        ~Slot() { release(); }
        void release();
        bool held() const { return owner_ != nullptr; }

    private:
        friend class ProgramSlots;
        explicit Slot(ProgramSlots* owner) : owner_(owner) {}
        ProgramSlots* owner_ = nullptr;
    };

    // A free slot, now or never.
    Slot tryTake();
    // A free slot, waiting while none is free and nothing was given back
    // since `seen` (a value of changes()); none when something was.
    Slot take(std::uint64_t seen);
    // A program was given back for others to take: those waiting look again.
    void giveBack();
    std::uint64_t changes() const;
    int most() const { return most_; }
    int held() const;

private:
    void release();

    const int most_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int held_ = 0;
    std::uint64_t changes_ = 0;
};

// Reads in flight across all of the user's processes: `most` lock files in
// `folder`, a read holding one by its lock while its program reads, so that
// several application windows together stay within one budget. A process
// that ends gives its locks back with it: a crash leaks none. Without a
// folder (no runtime folder) there is no limit here, and each client's own
// holds alone.
class SharedSlots {
public:
    SharedSlots(std::string folder, int most);

    class Held {
    public:
        Held() = default;
        explicit Held(int fd) : fd_(fd) {}
        Held(Held&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
        Held& operator=(Held&& other) noexcept;
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;
        ~Held();
        bool held() const { return fd_ >= 0; }

    private:
        int fd_ = -1;
    };

    // One free slot, now, or none.
    Held tryTake() const;
    // One slot, waiting while all are held, at most `longest`: past it a
    // holder is taken to be stopped (a process suspended mid-read), and the
    // read goes on without one rather than wait for good. None without a folder.
    Held take(std::chrono::milliseconds longest) const;
    const std::string& folder() const { return folder_; }

private:
    std::string folder_;
    int most_;
};

// Where the reading programs' shared slots are: a folder of the user's
// runtime folder ($XDG_RUNTIME_DIR), made when missing; empty when there is none.
std::string sharedSlotsFolder();

} // namespace quarn
