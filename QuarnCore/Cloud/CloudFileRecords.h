#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarn {

// What a file of the user's cloud files is, by its extension.
enum class CloudFileKind { design, picture, vector, model, crv, gcode, other };

std::string_view cloudFileKindRawValue(CloudFileKind kind);
std::optional<CloudFileKind> cloudFileKind(std::string_view rawValue);

// One file entry of a live "files.changed" event. `kind` is the server's word,
// kept as text; the live-event reader fills it, it has no JSON form of its own.
struct LiveFileChange {
    std::string fileID;
    std::string path;
    std::string name;
    std::string kind;
    std::int64_t rev = 0;
    std::string change;
    std::optional<std::string> sha256;
    bool deleted = false;

    // The content changed and the file is not in the trash ("content", case as sent).
    bool isNewContent() const { return change == "content" && !deleted; }

    bool operator==(const LiveFileChange&) const = default;
};

} // namespace quarn
