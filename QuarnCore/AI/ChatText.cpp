#include "QuarnCore/AI/ChatText.h"

#include <ostream>

#include <nlohmann/json.hpp>

#include "QuarnCore/AI/AssistantConversation.h"

namespace quarn {

ChatText::ChatText(std::string text) : size_(text.size()) {
    if (!text.empty()) buffer_ = std::make_shared<std::string>(std::move(text));
}

void ChatText::append(std::string_view piece) {
    if (piece.empty()) return;
    const std::size_t needed = size_ + piece.size();
    if (buffer_ && buffer_.use_count() == 1) {
        // Ours alone: whatever a holder now gone appended past our end goes.
        buffer_->resize(size_);
        AssistantConversation::appendStreamed(*buffer_, piece);
    } else if (buffer_ && buffer_->size() == size_ && needed <= buffer_->capacity()) {
        // At the end of a shared buffer with room for the piece: the others'
        // bytes stay where they are.
        buffer_->append(piece);
    } else {
        auto fresh = std::make_shared<std::string>();
        AssistantConversation::appendStreamed(*fresh, view());
        AssistantConversation::appendStreamed(*fresh, piece);
        buffer_ = std::move(fresh);
    }
    size_ = needed;
}

std::ostream& operator<<(std::ostream& out, const ChatText& text) { return out << text.view(); }

void to_json(nlohmann::json& j, const ChatText& text) { j = text.view(); }

} // namespace quarn
