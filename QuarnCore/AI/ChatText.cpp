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

void ChatText::count() {
    // A boundary followed by two more characters is final: grapheme rules look
    // at what precedes a boundary and at most one character past it. Walked a
    // window at a time, so a long text given at once is not split whole.
    constexpr std::size_t window = std::size_t{64} << 10;
    while (true) {
        const std::string_view rest = view().substr(countedTo_);
        std::vector<std::size_t> b = characters::boundaries(rest.substr(0, window));
        if (b.size() < 4 && rest.size() > window) b = characters::boundaries(rest);
        if (b.size() < 4) return;
        const std::size_t settled = b.size() - 3;
        charactersBefore_ += settled;
        countedTo_ += b[settled];
        if (rest.size() <= window) return;
    }
}

std::size_t ChatText::sameBytes(const ChatText& other) const {
    const std::size_t n = std::min(size_, other.size_);
    if (sharesBufferWith(other)) return n;
    const std::string_view a = view(), b = other.view();
    return std::size_t(std::mismatch(a.begin(), a.begin() + std::ptrdiff_t(n), b.begin()).first - a.begin());
}

std::size_t ChatText::characters() const {
    return charactersBefore_ + characters::count(view().substr(countedTo_));
}

std::ostream& operator<<(std::ostream& out, const ChatText& text) { return out << text.view(); }

void to_json(nlohmann::json& j, const ChatText& text) { j = text.view(); }

} // namespace quarn
