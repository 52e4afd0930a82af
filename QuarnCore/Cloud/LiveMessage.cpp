/*
 * Turns one text frame of the live-event channel into a LiveMessage. LiveMessage::parse reads the
 * JSON and picks a branch by the "type" field, and the helpers in the unnamed namespace fetch the
 * fields of that branch. A helper takes the pointer that member returns, null for an absent key,
 * and answers none, false or an empty list when the value has the wrong form, so parse can set a
 * default on the spot. No state is kept between calls.
 */
#include "QuarnCore/Cloud/LiveMessage.h"

#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

#include "QuarnCore/Foundation/IsoDate.h"
#include "QuarnCore/Foundation/JsonText.h"

namespace quarn {

namespace {

using Json = nlohmann::json;

// The pointer leads into the object, so it holds only while the parsed document lives.
const Json* member(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A non-empty JSON string; anything else, the empty string included, is none.
std::optional<std::string> liveString(const Json* v) {
    if (!v || !v->is_string() || v->get_ref<const std::string&>().empty()) return std::nullopt;
    return v->get<std::string>();
}

// A number cut toward zero, or a whole decimal string with an optional sign.
std::optional<std::int64_t> liveInt(const Json* v) {
    if (!v) return std::nullopt;
    // Parsed non-negative whole numbers are stored as unsigned, and is_number_integer is true for
    // those too. Keeping them out here lets the next branch check the upper limit:
    // 9223372036854775808 gives none instead of wrapping to a negative value.
    if (v->is_number_integer() && !v->is_number_unsigned()) return v->get<std::int64_t>();
    if (v->is_number_unsigned()) {
        const auto u = v->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (v->is_number_float()) {
        const double d = std::trunc(v->get<double>());
        // 2^63 itself does not fit; the lower bound -2^63 does.
        if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0) return std::nullopt;
        // The cast is undefined for a value out of range, so the check above must come first. 12.9
        // gives 12 and -0.5 gives 0.
        return static_cast<std::int64_t>(d);
    }
    if (!v->is_string()) return std::nullopt;
    std::string_view s = v->get_ref<const std::string&>();
    // from_chars takes a minus but no plus, so the plus is removed by hand; "+-5" must be refused
    // here or it would read as -5.
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && s.front() == '-') return std::nullopt;
    }
    if (s.empty()) return std::nullopt;
    std::int64_t out = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    // The whole string must be used up: "12abc" and "12.5" give none, as does a number too large
    // for 64 bits.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return out;
}

std::optional<double> liveDate(const Json* v) {
    if (!v || !v->is_string()) return std::nullopt;
    return isodate::parseFractional(v->get_ref<const std::string&>());
}

// Only a JSON true counts; 1 and "true" read as false.
bool liveBool(const Json* v) { return v && v->is_boolean() && v->get<bool>(); }

std::vector<std::string> liveKeys(const Json* v) {
    std::vector<std::string> keys;
    if (!v || !v->is_array()) return keys;
    for (const auto& k : *v) {
        // One wrong element also drops the keys gathered so far: ["a", 3] gives an empty list, not
        // "a".
        if (!k.is_string()) return {};
        keys.push_back(k.get<std::string>());
    }
    return keys;
}

std::vector<LiveFileChange> liveFiles(const Json* v) {
    std::vector<LiveFileChange> files;
    if (!v || !v->is_array()) return files;
    // A non-object anywhere empties the whole list, while an object without a usable "fileId" is
    // merely skipped below.
    for (const auto& e : *v)
        if (!e.is_object()) return {};
    for (const auto& e : *v) {
        auto fileID = liveString(member(e, "fileId"));
        if (!fileID) continue;
        LiveFileChange f;
        f.fileID = std::move(*fileID);
        f.path = liveString(member(e, "path")).value_or("");
        f.name = liveString(member(e, "name")).value_or("");
        f.kind = liveString(member(e, "kind")).value_or("");
        f.rev = liveInt(member(e, "rev")).value_or(0);
        f.change = liveString(member(e, "change")).value_or("");
        f.sha256 = liveString(member(e, "sha256"));
        f.deleted = liveBool(member(e, "deleted"));
        files.push_back(std::move(f));
    }
    return files;
}

} // namespace

std::string_view LiveEvent::type() const {
    // Indexed by the variant's alternative, so the names must keep the order in which
    // LiveEvent::change lists its types: PrefsChanged has index 2 and gives "prefs.changed".
    static constexpr std::string_view names[] = {"files.changed", "tools.changed", "prefs.changed",
                                                 "conversion.finished"};
    return names[change.index()];
}

std::optional<LiveMessage> LiveMessage::parse(std::string_view text) {
    const Json j = quarn::json::tryParse(text);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    const Json* typeValue = member(j, "type");
    if (!typeValue || !typeValue->is_string()) return std::nullopt;
    const std::string& type = typeValue->get_ref<const std::string&>();
    const auto at = [&](const char* key) { return member(j, key); };
    const LiveEventMeta meta{liveString(at("origin")), liveString(at("device")), liveDate(at("at"))};
    const auto event = [&](auto change) { return LiveMessage{LiveEvent{std::move(change), meta}}; };

    if (type == "hello") return LiveMessage{Hello{liveDate(at("expiresAt")), liveInt(at("heartbeatSeconds")).value_or(25)}};
    if (type == "ping") return LiveMessage{Ping{}};
    if (type == "closing")
        return LiveMessage{Closing{liveInt(at("code")).value_or(0), liveString(at("reason")).value_or(""),
                                   liveString(at("message"))}};
    if (type == "files.changed")
        return event(LiveEvent::FilesChanged{liveInt(at("rev")).value_or(0), liveFiles(at("files")),
                                             liveBool(at("truncated"))});
    if (type == "tools.changed")
        return event(LiveEvent::ToolsChanged{liveInt(at("rev")).value_or(0), liveString(at("libraryId")),
                                             liveBool(at("reset"))});
    if (type == "prefs.changed")
        return event(LiveEvent::PrefsChanged{liveInt(at("rev")).value_or(0), liveKeys(at("keys"))});
    if (type == "conversion.finished") {
        auto id = liveString(at("id"));
        // Without an id there is nothing to tie the event to, so the frame is passed on as Unknown
        // with its type kept.
        if (!id) return LiveMessage{Unknown{type}};
        return event(LiveEvent::ConversionFinished{std::move(*id), liveString(at("kind")), liveString(at("status"))});
    }
    return LiveMessage{Unknown{type}};
}

} // namespace quarn
