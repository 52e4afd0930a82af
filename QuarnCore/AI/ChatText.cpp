#include "QuarnCore/AI/ChatText.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <ostream>
#include <vector>

#include <sys/mman.h>

#include <nlohmann/json.hpp>

#include "QuarnCore/Foundation/Characters.h"

namespace quarn {

std::size_t ChatText::roomFor(std::size_t needed, std::size_t capacity) {
    if (needed > wholeReplyFrom && needed <= replyRoom) return replyRoom;
    return std::max(needed, capacity + capacity / 2);
}

ChatText::Block::Block(std::size_t room) : capacity(room) {
    if (room > wholeReplyFrom) {
        void* p = ::mmap(nullptr, room, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        // Small pages before the first byte lands: what the text has not
        // reached stays free even where the heap is offered huge pages.
        ::madvise(p, room, MADV_NOHUGEPAGE);
        bytes = static_cast<char*>(p);
        mapped = true;
    } else {
        bytes = static_cast<char*>(std::malloc(std::max<std::size_t>(room, 1)));
        if (!bytes) throw std::bad_alloc();
    }
}

ChatText::Block::~Block() {
    if (mapped) ::munmap(bytes, capacity);
    else std::free(bytes);
}

ChatText::ChatText(std::string_view text) {
    if (!text.empty()) write(text);
}

void ChatText::append(std::string_view piece) {
    if (!piece.empty()) write(piece);
}

void ChatText::write(std::string_view piece) {
    const std::size_t needed = size_ + piece.size();
    const bool atEnd = block_ && block_->published.load(std::memory_order_acquire) == size_;
    // Ours alone: whatever a holder now gone appended past our end goes.
    const bool alone = block_ && block_.use_count() == 1;
    if (!block_ || needed > block_->capacity || !(atEnd || alone)) {
        auto fresh = std::make_shared<Block>(roomFor(needed, block_ ? block_->capacity : 0));
        if (size_) std::memcpy(fresh->bytes, block_->bytes, size_);
        fresh->published.store(size_, std::memory_order_relaxed);
        block_ = std::move(fresh);
    }
    std::memcpy(block_->bytes + size_, piece.data(), piece.size());
    block_->published.store(needed, std::memory_order_release);
    size_ = needed;
    count();
}

namespace {

// How far back from the end of a long character an append looks for the
// grapheme context of what it adds.
constexpr std::size_t lookBack = 64;

std::size_t sequenceLength(unsigned char lead) {
    return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4 : 1;
}

// The end of the text's last whole UTF-8 sequence.
std::size_t wholeEnd(std::string_view text) {
    std::size_t at = text.size();
    while (at > 0 && text.size() - at < 3 && characters::isContinuationByte(text[at - 1])) --at;
    if (at == 0) return text.size();
    const std::size_t lead = at - 1;
    const auto c = static_cast<unsigned char>(text[lead]);
    return c >= 0xC0 && sequenceLength(c) > text.size() - lead ? lead : text.size();
}

// The first sequence start at or past `at`.
std::size_t sequenceStart(std::string_view text, std::size_t at) {
    while (at < text.size() && characters::isContinuationByte(text[at])) ++at;
    return at;
}

// Regional indicators pair by their count from the run's start: a count
// begun inside a run is no guide.
bool hasRegionalIndicator(std::string_view text) {
    for (std::size_t i = 0; i + 3 < text.size(); ++i)
        if (text[i] == '\xF0' && text[i + 1] == '\x9F' && text[i + 2] == '\x87' &&
            static_cast<unsigned char>(text[i + 3]) >= 0xA6 && static_cast<unsigned char>(text[i + 3]) <= 0xBF)
            return true;
    return false;
}

} // namespace

std::vector<std::size_t> ChatText::walk(std::size_t from, std::size_t to) {
    searchedBytes_ += to - from;
    return characters::boundaries(view().substr(from, to - from));
}

void ChatText::count() {
    const std::size_t end = wholeEnd(view());
    if (end > searchedTo_) {
        countTo(end);
        searchedTo_ = end;
    }
    partial_ = 0;
    if (end < size_) {
        // Whether the cut sequence is a character of its own, told near the end.
        const std::size_t from = std::max(tailCharacters_ ? lastStart_ : countedTo_,
                                          sequenceStart(view(), end - std::min(end, lookBack)));
        partial_ = walk(from, size_).size() - walk(from, end).size();
    }
}

// Without looking at the start of a long last character: the bytes near its
// end and those added read as one character. Context before where they are
// read from only ever joins characters, but for regional indicators; so
// read as one there, they are one in the whole text too.
bool ChatText::lastCharacterGrew(std::size_t end) {
    const std::size_t from = sequenceStart(view(), searchedTo_ - lookBack);
    if (from <= lastStart_ || hasRegionalIndicator(view().substr(from, end - from))) return false;
    return walk(from, end).size() == 2;
}

void ChatText::countTo(std::size_t end) {
    // A boundary followed by two more characters is final: grapheme rules look
    // at what precedes a boundary and at most one character past it. The
    // start of the last character is one already, as its first sequence was
    // whole. Walked a window at a time, so a long text given at once is not
    // split whole.
    std::size_t from = countedTo_, before = 0;
    if (tailCharacters_ > 0) {
        if (searchedTo_ - lastStart_ > lookBack && lastCharacterGrew(end)) return;
        from = lastStart_;
        before = tailCharacters_ - 1;
    }
    constexpr std::size_t window = std::size_t{64} << 10;
    while (from < end) {
        const std::size_t rest = end - from;
        std::vector<std::size_t> b = walk(from, from + std::min(rest, window));
        if (b.size() < 4 && rest > window) b = walk(from, end);
        const std::size_t n = b.size() - 1;
        if (n < 3) {
            tailCharacters_ = before + n;
            lastStart_ = from + b[n - 1];
            return;
        }
        const std::size_t settled = n - 2;
        charactersBefore_ += before + settled;
        countedTo_ = from + b[settled];
        before = 0;
        if (rest <= window) {
            tailCharacters_ = 2;
            lastStart_ = from + b[n - 1];
            return;
        }
        from = countedTo_;
    }
}

std::size_t ChatText::sameBytes(const ChatText& other) const {
    const std::size_t n = std::min(size_, other.size_);
    if (sharesBufferWith(other)) return n;
    const std::string_view a = view(), b = other.view();
    return std::size_t(std::mismatch(a.begin(), a.begin() + std::ptrdiff_t(n), b.begin()).first - a.begin());
}

std::size_t ChatText::characters() const { return charactersBefore_ + tailCharacters_ + partial_; }

std::ostream& operator<<(std::ostream& out, const ChatText& text) { return out << text.view(); }

void to_json(nlohmann::json& j, const ChatText& text) { j = text.view(); }

} // namespace quarn
