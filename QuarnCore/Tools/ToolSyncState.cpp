/*
 * Writes the sync state as one JSON document and reads it back, checking types on the way in. Both
 * directions name the same keys, so a key changed in one has to change in the other. Library
 * errors from parsing and from the final dump are turned into DecodingError and EncodingError.
 */
#include "QuarnCore/Tools/ToolSyncState.h"

#include <cstdint>

#include "QuarnCore/Foundation/IsoDate.h"
#include "QuarnCore/Foundation/Json.h"
#include "QuarnCore/Foundation/JsonText.h"

namespace quarn {

namespace {

using json::Json;

// Fractions are refused, even 3.0, and so is 9223372036854775808, which is one past INT64_MAX.
std::int64_t requireInt64(const Json& o, const char* key, const std::string& path) {
    const Json& v = json::require(o, key);
    // An unsigned number past the signed range would wrap.
    if (!v.is_number_integer() || (v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(INT64_MAX)))
        throw DecodingError(DecodingError::Kind::typeMismatch, path + "." + key, "not a 64-bit integer");
    return v.get<std::int64_t>();
}

} // namespace

// Dropping libraryID makes isFirstSync() true again and cursor 0 restarts the pull, while enabled,
// accountID and lastSynced stay as they are.
void ToolSyncState::startOver() {
    libraryID.reset();
    cursor = 0;
    records.clear();
    held.clear();
}

std::string ToolSyncState::encoded() const {
    Json recordsJson = Json::object();
    for (const auto& [key, base] : records) recordsJson[key] = Json{{"rev", base.rev}, {"tool", base.tool.toJson()}};
    Json heldJson = Json::object();
    for (const auto& [key, h] : held) heldJson[key] = Json{{"json", h.json}, {"rev", h.rev}};
    Json doc{{"cursor", cursor}, {"enabled", enabled}, {"format", format}, {"held", std::move(heldJson)},
             {"records", std::move(recordsJson)}};
    if (accountID) doc["accountID"] = *accountID;
    if (libraryID) doc["libraryID"] = *libraryID;
    if (lastSynced) doc["lastSynced"] = isodate::format(*lastSynced);
    try {
        // The strict handler throws on text that is not valid UTF-8, so nothing is silently
        // replaced in the saved file.
        return doc.dump(-1, ' ', false, Json::error_handler_t::strict);
    } catch (const Json::exception& e) {
        throw EncodingError(e.what());
    }
}

ToolSyncState ToolSyncState::decode(std::string_view bytes) {
    Json doc;
    try {
        doc = quarn::json::parse(bytes);
    } catch (const Json::exception& e) {
        throw DecodingError(DecodingError::Kind::dataCorrupted, "", e.what());
    }
    json::requireObject(doc, "");
    ToolSyncState s;
    // The number is read but not judged here; ToolSyncFiles::loadState() compares it with
    // currentFormat.
    if (json::optional(doc, "format")) s.format = requireInt64(doc, "format", "");
    s.enabled = json::optionalBool(doc, "enabled").value_or(false);
    s.accountID = json::optionalString(doc, "accountID");
    s.libraryID = json::optionalString(doc, "libraryID");
    if (json::optional(doc, "cursor")) s.cursor = requireInt64(doc, "cursor", "");
    if (const auto text = json::optionalString(doc, "lastSynced")) {
        const auto date = isodate::parse(*text);
        if (!date) throw DecodingError(DecodingError::Kind::dataCorrupted, "lastSynced", "not an ISO 8601 date");
        s.lastSynced = *date;
    }
    if (const Json* recs = json::optional(doc, "records")) {
        json::requireObject(*recs, "records");
        for (const auto& [key, value] : recs->items()) {
            const std::string path = "records." + key;
            json::requireObject(value, path);
            // One bad entry throws out of the whole decode, so a partly read state is not
            // returned.
            s.records[key] = Base{requireInt64(value, "rev", path), Tool::fromJson(json::require(value, "tool"))};
        }
    }
    if (const Json* h = json::optional(doc, "held")) {
        json::requireObject(*h, "held");
        for (const auto& [key, value] : h->items()) {
            const std::string path = "held." + key;
            json::requireObject(value, path);
            // The text stays a string and is not parsed as a tool, so an unreadable record does
            // not fail the decode.
            s.held[key] = Held{requireInt64(value, "rev", path), json::requireString(value, "json")};
        }
    }
    return s;
}

} // namespace quarn
