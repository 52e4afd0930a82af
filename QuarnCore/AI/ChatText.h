#pragma once

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace quarn {

// A chat text whose copies share one buffer, each seeing its own length of
// it. A reply streams into its buffer once, and the row that shows it, the
// reply the turn decides on and the conversation's history hold that buffer
// rather than a copy each: appending where the buffer ends grows it in
// place, and never moves it while another holder has it; appending anywhere
// else copies first. Appended and copied on one thread; copies may be read
// on others.
class ChatText {
public:
    ChatText() = default;
    ChatText(std::string text);
    ChatText(std::string_view text) : ChatText(std::string(text)) {}
    ChatText(const char* text) : ChatText(std::string(text)) {}

    std::string_view view() const { return buffer_ ? std::string_view(buffer_->data(), size_) : std::string_view(); }
    operator std::string_view() const { return view(); }
    std::string str() const { return std::string(view()); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    // Past 64 KiB the text takes room for a whole reply at once, as
    // AssistantConversation::appendStreamed does.
    void append(std::string_view piece);
    ChatText& operator+=(std::string_view piece) {
        append(piece);
        return *this;
    }

    bool sharesBufferWith(const ChatText& other) const { return buffer_ && buffer_ == other.buffer_; }
    // Whether this text begins with `start`. Copies of one buffer agree on the
    // bytes they both see, so between them it is a matter of length: a row
    // following a reply of tiny pieces compares no bytes.
    bool startsWith(const ChatText& start) const {
        if (sharesBufferWith(start)) return start.size_ <= size_;
        return view().starts_with(start.view());
    }

    friend bool operator==(const ChatText& a, const ChatText& b) { return a.view() == b.view(); }
    friend bool operator==(const ChatText& a, std::string_view b) { return a.view() == b; }
    friend bool operator==(const ChatText& a, const std::string& b) { return a.view() == b; }
    friend bool operator==(const ChatText& a, const char* b) { return a.view() == b; }

private:
    std::shared_ptr<std::string> buffer_;
    std::size_t size_ = 0;
};

std::ostream& operator<<(std::ostream& out, const ChatText& text);
void to_json(nlohmann::json& j, const ChatText& text);

} // namespace quarn
