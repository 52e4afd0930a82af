#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/AI/AssistantCommand.h"
#include "QuarnCore/AI/ChatAttachment.h"
#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Tracing/GrayImage.h"
#include "QuarnCore/Platform/ImageCodec.h"

namespace quarn {

// What the chat keeps and shows of one sent or pending attachment.
struct AttachmentChip {
    static constexpr int thumbnailSide = 96;

    Uuid id;
    std::string name;
    ChatAttachment::Kind kind = ChatAttachment::Kind::text;
    std::int64_t byteCount = 0;
    std::optional<std::vector<std::uint8_t>> thumbnail; // PNG, pictures only
    std::shared_ptr<const DecodedColor> picture;        // the thumbnail's pixels, RGBA

    // The attachment's own thumbnail, made when it was read: nothing is read here.
    static AttachmentChip of(const ChatAttachment& attachment);

    bool operator==(const AttachmentChip&) const = default;
};

// One attachment the chat refused, with the sentence shown for it.
struct AttachmentIssue {
    Uuid id = Uuid::random();
    std::string name; // empty when it concerns no single file
    std::string message;

    bool operator==(const AttachmentIssue&) const = default;
};

// A generated depth map shown under a reply.
struct AssistantReliefResult {
    Uuid id = Uuid::random();
    std::string prompt;
    std::vector<std::uint8_t> png; // exactly as the generator returned it
    GrayImage image;               // at most 1000 pixels a side
    std::optional<double> range;   // of the footprint's grey levels, 0...1
    std::optional<double> widthHint;
    std::optional<double> heightHint;
    double smoothing = 0; // Gaussian sigma in pixels, applied when used
    bool preparing = false;
    std::shared_ptr<const DecodedColor> preview;

    // Only identity, smoothing and preparing take part.
    bool operator==(const AssistantReliefResult& o) const {
        return id == o.id && smoothing == o.smoothing && preparing == o.preparing;
    }
};

// A job setup the assistant proposed, with the user's answer so far.
struct AssistantJobProposal {
    enum class State { pending, applied, kept };

    AssistantCommand::JobProposal proposal;
    std::string prompt; // the request it interrupted
    State state = State::pending;

    bool operator==(const AssistantJobProposal&) const = default;
};

} // namespace quarn

template <> struct std::hash<quarn::AttachmentChip> {
    std::size_t operator()(const quarn::AttachmentChip& c) const noexcept;
};
template <> struct std::hash<quarn::AttachmentIssue> {
    std::size_t operator()(const quarn::AttachmentIssue& i) const noexcept;
};
