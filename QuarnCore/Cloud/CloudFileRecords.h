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

} // namespace quarn
