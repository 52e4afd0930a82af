#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "QuarnCore/Foundation/Uuid.h"

namespace quarn {

// How the design assistant means a group to be machined.
enum class AssistantIntent {
    cutThrough,
    vcarve,
    pocket,
    onLine,
    texture,
    reliefRough,
    reliefFinish,
    reliefDetail,
    none,
};

namespace assistantIntent {
inline constexpr std::array<AssistantIntent, 9> allCases{
    AssistantIntent::cutThrough,  AssistantIntent::vcarve,       AssistantIntent::pocket,
    AssistantIntent::onLine,      AssistantIntent::texture,      AssistantIntent::reliefRough,
    AssistantIntent::reliefFinish, AssistantIntent::reliefDetail, AssistantIntent::none};
std::string_view rawValue(AssistantIntent intent);
// Exact, case-sensitive match of a raw value.
std::optional<AssistantIntent> fromRawValue(std::string_view text);
std::string_view label(AssistantIntent intent);
bool isRelief(AssistantIntent intent);
} // namespace assistantIntent

// The assistant's record of a group; its id is the group id of the paths.
struct GroupAnnotation {
    Uuid id;
    std::string label;
    AssistantIntent intent = AssistantIntent::none;
    std::string note;
    // An intent text this version does not know: read as `none`, kept so that
    // it is written back unchanged while the intent stays `none`.
    std::optional<std::string> unrecognizedIntent;

    bool operator==(const GroupAnnotation&) const = default;

    nlohmann::json toJson() const;
    static GroupAnnotation fromJson(const nlohmann::json& j);
};

// What a live array was made from; compared and hashed by both numbers.
struct ArrayMadeFrom {
    std::int64_t fingerprint = 0;
    std::int64_t copyPaths = 0;

    bool operator==(const ArrayMadeFrom&) const = default;
};

namespace ScribblePolicy {
enum class Field { chatComposer, other };
// Handwriting input is refused only in the assistant's chat composer.
constexpr bool allowsScribble(Field field) { return field != Field::chatComposer; }
} // namespace ScribblePolicy

} // namespace quarn

template <> struct std::hash<quarn::GroupAnnotation> {
    std::size_t operator()(const quarn::GroupAnnotation& a) const noexcept;
};
template <> struct std::hash<quarn::ArrayMadeFrom> {
    std::size_t operator()(const quarn::ArrayMadeFrom& a) const noexcept;
};
