#pragma once

#include <atomic>
#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace quarn {

// A chat text whose copies share one block of bytes, each seeing its own
// length of it. A reply streams into its block once, and the row that shows
// it, the reply the turn decides on and the conversation's history hold that
// block rather than a copy each.
//
// The block is this type's own: its bytes never move, and a byte once
// published is never written again while more than one text holds the block.
// Appending where the block's published bytes end writes past them and then
// publishes the new end (release); appending anywhere else, or past the
// block's room, copies into a new block first. So texts are appended on one
// thread, and copies made there may be read on any other while it appends.
class ChatText {
public:
    // The room rule. Below `wholeReplyFrom` bytes a text grows by half again;
    // past it, it takes `replyRoom` at once, a mapping of its own that the
    // kernel backs in small pages only as text lands in it, so a long reply is
    // never copied while it grows, the rooms it grew out of do not stay behind
    // beside it, and the room costs what the text fills. Past that, by half again.
    static constexpr std::size_t wholeReplyFrom = std::size_t{64} << 10;
    static constexpr std::size_t replyRoom = std::size_t{32} << 20;
    static std::size_t roomFor(std::size_t needed, std::size_t capacity);

    ChatText() = default;
    ChatText(const ChatText&) = default;
    ChatText& operator=(const ChatText&) = default;
    // Leaves `other` empty, never holding a length without its block.
    ChatText(ChatText&& other) noexcept { *this = std::move(other); }
    ChatText& operator=(ChatText&& other) noexcept {
        if (this != &other) {
            block_ = std::move(other.block_);
            size_ = std::exchange(other.size_, 0);
            countedTo_ = std::exchange(other.countedTo_, 0);
            charactersBefore_ = std::exchange(other.charactersBefore_, 0);
            searchedTo_ = std::exchange(other.searchedTo_, 0);
            lastStart_ = std::exchange(other.lastStart_, 0);
            tailCharacters_ = std::exchange(other.tailCharacters_, 0);
            partial_ = std::exchange(other.partial_, 0);
            searchedBytes_ = std::exchange(other.searchedBytes_, 0);
        }
        return *this;
    }
    ChatText(std::string_view text);
    ChatText(const std::string& text) : ChatText(std::string_view(text)) {}
    ChatText(const char* text) : ChatText(std::string_view(text)) {}

    std::string_view view() const { return block_ ? std::string_view(block_->bytes, size_) : std::string_view(); }
    operator std::string_view() const { return view(); }
    std::string str() const { return std::string(view()); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // The bytes this text's block has room for.
    std::size_t capacity() const { return block_ ? block_->capacity : 0; }
    // The user-perceived characters, as characters::count gives them, kept as
    // the text grows: a long reply is not walked again to tell its length.
    std::size_t characters() const;
    // The bytes the character count has walked, for telling its work.
    std::size_t searchedBytes() const { return searchedBytes_; }

    void append(std::string_view piece);
    ChatText& operator+=(std::string_view piece) {
        append(piece);
        return *this;
    }

    bool sharesBufferWith(const ChatText& other) const { return block_ && block_ == other.block_; }
    // How many first bytes this text and `other` have in common. Holders of
    // one block agree on every byte both see, so between them no byte is
    // compared: a row following a reply of tiny pieces costs nothing per piece.
    std::size_t sameBytes(const ChatText& other) const;
    bool startsWith(const ChatText& start) const { return sameBytes(start) == start.size(); }

    friend bool operator==(const ChatText& a, const ChatText& b) { return a.view() == b.view(); }
    friend bool operator==(const ChatText& a, std::string_view b) { return a.view() == b; }
    friend bool operator==(const ChatText& a, const std::string& b) { return a.view() == b; }
    friend bool operator==(const ChatText& a, const char* b) { return a.view() == b; }

private:
    struct Block {
        explicit Block(std::size_t room);
        ~Block();
        Block(const Block&) = delete;
        Block& operator=(const Block&) = delete;

        char* bytes = nullptr;
        std::size_t capacity = 0;
        bool mapped = false;
        // How far the bytes are written; a text ending here may write on.
        std::atomic<std::size_t> published{0};
    };
    void write(std::string_view piece);
    void count();
    void countTo(std::size_t end);
    bool lastCharacterGrew(std::size_t end);
    std::vector<std::size_t> walk(std::size_t from, std::size_t to);

    std::shared_ptr<Block> block_;
    std::size_t size_ = 0;
    // Characters before `countedTo_`, a boundary no later byte can move.
    std::size_t countedTo_ = 0;
    std::size_t charactersBefore_ = 0;
    // Counted up to `searchedTo_`, the end of the last whole UTF-8 sequence:
    // `tailCharacters_` from `countedTo_`, the last of them at `lastStart_`.
    // An append looks at the bytes past it, not at a character begun before.
    std::size_t searchedTo_ = 0, lastStart_ = 0, tailCharacters_ = 0;
    std::size_t partial_ = 0; // a sequence cut at the end: a character of its own, or none
    std::size_t searchedBytes_ = 0;
};

std::ostream& operator<<(std::ostream& out, const ChatText& text);
void to_json(nlohmann::json& j, const ChatText& text);

} // namespace quarn
