#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "QuarnCore/Post/PostProcessor.h"
#include "QuarnCore/Post/RenderStop.h"

namespace quarn::postdetail {

// The output text of one file, each line followed by the line end as it is added.
class Lines {
public:
    // With a sink the text is handed there in pieces of about `pieceBytes` as
    // it grows, the last line kept back for last().
    explicit Lines(std::string_view end, const PostProcessor::TextSink* sink = nullptr)
        : end_(end), sink_(sink), stop_(RenderStop::bound()) {}

    void add(std::string_view line) {
        lastStart_ = text_.size();
        text_.append(line).append(end_);
        counted();
    }
    // A line written at [line, end) with room after it for the line end, copied
    // into the text in one piece.
    void addBuilt(char* line, char* end) {
        std::memcpy(end, end_.data(), end_.size());
        lastStart_ = text_.size();
        text_.append(line, static_cast<std::size_t>(end - line) + end_.size());
        counted();
    }
    void reserve(std::size_t bytes) {
        if (!sink_) text_.reserve(bytes);
    }
    void addIf(const std::optional<std::string>& line) {
        if (line) add(std::string_view(*line));
    }
    std::int64_t count() const { return count_; }
    bool empty() const { return count_ == 0; }
    std::string_view last() const {
        return std::string_view(text_).substr(lastStart_, text_.size() - lastStart_ - end_.size());
    }
    // The whole text, or with a sink its rest handed over and none.
    std::string take() {
        if (!sink_) return std::move(text_);
        if (!text_.empty()) (*sink_)(text_);
        text_.clear();
        lastStart_ = 0;
        return {};
    }

    static constexpr std::size_t pieceBytes = 256 * 1024;
    // Lines between two looks at the thread's stop flag.
    static constexpr std::int64_t stopEvery = 4096;

private:
    void counted() {
        ++count_;
        if (sink_ && text_.size() >= pieceBytes) pass();
        if (stop_ && count_ % stopEvery == 0) RenderStop::check(stop_);
    }
    void pass() {
        (*sink_)(std::string_view(text_).substr(0, lastStart_));
        text_.erase(0, lastStart_);
        lastStart_ = 0;
    }

    std::string_view end_;
    const PostProcessor::TextSink* sink_;
    const std::atomic<bool>* stop_;
    std::string text_;
    std::size_t lastStart_ = 0;
    std::int64_t count_ = 0;
};

// Copies `text` to `at` and returns the end.
inline char* put(char* at, std::string_view text) {
    std::memcpy(at, text.data(), text.size());
    return at + text.size();
}

// Room for a built line: a command, up to six words of a letter and a number
// each, and the line end.
inline constexpr std::size_t lineRoom = 4 + 6 * (2 + sizeof(PostProcessor::NumberBuffer)) + 2;

// A modal word's last printed text and room beside it for the next one: a
// changed text becomes the last by switching buffers, not by a copy.
class ModalText {
public:
    explicit ModalText(std::string_view initial = {}) {
        const std::size_t size = std::min(initial.size(), buffers_[0].size());
        std::copy_n(initial.data(), size, buffers_[0].data()); // an empty view's data may be null
        last_ = std::string_view(buffers_[0].data(), size);
    }
    ModalText(const ModalText&) = delete;
    ModalText& operator=(const ModalText&) = delete;

    // Where the next text is printed; it stays valid until take().
    PostProcessor::NumberBuffer& room() { return buffers_[1 - at_]; }
    bool differs(std::string_view next) const { return next != last_; }
    // `next`, printed in room(), becomes the last text.
    void take(std::string_view next) {
        last_ = next;
        at_ = 1 - at_;
    }
    std::string_view last() const { return last_; }

private:
    std::array<PostProcessor::NumberBuffer, 2> buffers_;
    std::string_view last_;
    int at_ = 0;
};

// Bytes of a typical move line, to size the output once instead of growing it
// through many copies.
inline constexpr std::size_t typicalMoveLine = 24;

// prefix + text, built by appending (GCC 12 warns falsely on "F" + a temporary).
inline std::string prefixed(std::string_view prefix, std::string_view text) {
    std::string s;
    s.reserve(prefix.size() + text.size());
    s.append(prefix).append(text);
    return s;
}

// The spindle speed written for a tool: below 1 is 0, and a positive post
// maximum below the tool's speed replaces it.
std::int64_t spindleSpeed(const PostProcessor& post, const Tool& tool);

// The toolpath names joined with ", ".
std::string toolpathNames(const std::vector<PostToolpath>& toolpaths);

// The toolpath's air-assist setting, or none when its strategy has no such setting.
std::optional<bool> airAssistSetting(const ToolpathSpec& spec);
// Switches air assist on or off for the next toolpath as its setting asks,
// writing nothing when it already is; `airOn` tracks the output's state.
void switchAirAssist(Lines& lines, const LaserMachine& machine, const ToolpathSpec& spec, bool& airOn);

} // namespace quarn::postdetail
