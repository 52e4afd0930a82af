#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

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

} // namespace quarn
