#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuarnCore/AI/ChatMessage.h"

// The tools offered to the chat model with every assistant request. Tool,
// argument and enumeration names are a contract with the decoder, the reader
// of calls written as text and the system prompt. Lengths are mm on the
// material, origin bottom-left, Y up.
namespace quarn::AssistantTools {

// In order; the last two only with `editing` (the design already has groups).
// `creative` changes only the descriptions of create_text and generate_artwork.
std::vector<ToolSchema> schemas(bool creative, bool editing);

// One tool's parameters: an object schema of the properties that allows no
// other keys, as compact JSON with every object's keys sorted; "{}" when it
// cannot be written.
std::string schema(const nlohmann::json& properties, const std::vector<std::string>& required);

// Raw values of every intent, and of those a drawing may have (no relief).
const std::vector<std::string>& intentValues();
const std::vector<std::string>& drawingIntentValues();
const nlohmann::json& intentProperty();
const nlohmann::json& toolpathIntentProperty();
const nlohmann::json& artworkStyleProperty();
// x, y, width and height of a box given by its bottom-left corner.
const nlohmann::json& boxProperties();
// Every tool's name, in list order, the editing tools included.
const std::vector<std::string>& names();

} // namespace quarn::AssistantTools
