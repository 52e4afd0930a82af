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

// One file of the account as the client knows it, or a row standing for a
// queued upload (id "pending:" and the queue entry's id). Times are seconds
// since 2001 (UTC).
struct CloudFile {
    std::string id;
    std::string path; // folder and name joined by "/"
    CloudFileKind kind = CloudFileKind::other;
    std::int64_t bytes = 0;
    std::string sha256;
    double modified = 0;
    std::optional<std::string> device;
    std::int64_t rev = 0;
    bool deleted = false;
    std::optional<double> deletedAt;
    std::optional<double> purgeAt;
    std::optional<std::string> thumbnail;

    bool isPending() const { return id.starts_with("pending:"); }
    bool operator==(const CloudFile&) const = default;
};

// Which cloud file, at which revision, a local document corresponds to.
struct CloudFileLink {
    std::optional<std::string> fileID; // absent until the first upload completes
    std::string path;
    std::int64_t rev = 0;
    std::string sha256;

    bool operator==(const CloudFileLink&) const = default;
};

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
