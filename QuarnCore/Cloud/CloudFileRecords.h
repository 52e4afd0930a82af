#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace quarn {

// What a file of the user's cloud files is, by its extension.
enum class CloudFileKind { design, picture, vector, model, crv, gcode, other };

std::string_view cloudFileKindRawValue(CloudFileKind kind);
std::optional<CloudFileKind> cloudFileKind(std::string_view rawValue);
// The seven kinds in the file browser's order.
const std::vector<CloudFileKind>& allCloudFileKinds();
// The first kind whose extensions hold the lower-cased text; other for none.
CloudFileKind cloudFileKindOfExtension(std::string_view extension);
CloudFileKind cloudFileKindOfPath(std::string_view path);
std::string_view cloudFileKindLabel(CloudFileKind kind);
std::string_view cloudFileKindFilterLabel(CloudFileKind kind);
// The top folder a new file of the kind goes to.
std::string_view cloudFileKindFolder(CloudFileKind kind);
// The kind whose browser filter shows files of this kind.
CloudFileKind cloudFileKindFilterGroup(CloudFileKind kind);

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

    static constexpr std::string_view pendingPrefix = "pending:";

    // Every field given; without a kind the path's extension decides it.
    static CloudFile make(std::string id, std::string path, std::optional<CloudFileKind> kind, std::int64_t bytes,
                          std::string sha256, double modified, std::optional<std::string> device, std::int64_t rev,
                          bool deleted = false, std::optional<double> deletedAt = {},
                          std::optional<double> purgeAt = {}, std::optional<std::string> thumbnail = {});

    bool isPending() const { return id.starts_with(pendingPrefix); }
    std::string name() const;
    std::string folder() const;
    std::string fileExtension() const; // lower-cased
    // Texts compare canonically: NFC and NFD spellings of one name are equal.
    bool operator==(const CloudFile& other) const;
};

// Naming rules of cloud paths: folder and name joined by "/".
namespace CloudFilePaths {
inline constexpr std::string_view designs = "Designs";
inline constexpr std::string_view imports = "Imports";

// One path component: NFC, "/", "\\", ":" and control characters each become "-",
// blanks trimmed; "Untitled" for what is left empty, "." or "..".
std::string safe(std::string_view name);
// The longest name a local file system takes, in bytes.
inline constexpr std::size_t maxLocalNameBytes = 255;
// The name of a local copy: `safe(name)` with `suffix` before its extension,
// the stem cut at a character boundary so the whole fits maxLocalNameBytes;
// the extension stays (an extension too long to leave room is cut as part of the name).
std::string localName(std::string_view name, std::string_view suffix = {});
std::string path(std::string_view name, CloudFileKind kind);
std::string lastComponent(std::string_view path);
std::string folder(std::string_view path);
// Without the dot; empty when the last component has none past its first character.
std::string extension(std::string_view path);
std::string insert(std::string_view suffix, std::string_view path);
// "Sign (from Studio Mac, Mar 5, 2025) 3.quarn"; the date in `timeZone`
// (the system's when empty).
std::string conflictCopy(std::string_view path, std::string_view device, double date, int n,
                         const std::string& timeZone = {});
std::string numbered(std::string_view path, int n);
} // namespace CloudFilePaths

// Which cloud file, at which revision, a local document corresponds to.
struct CloudFileLink {
    std::optional<std::string> fileID; // absent until the first upload completes
    std::string path;
    std::int64_t rev = 0;
    std::string sha256;

    bool operator==(const CloudFileLink&) const = default;
};

// One reply of the account's change feed.
struct CloudFilesChanges {
    std::int64_t rev = 0;
    bool full = false; // a complete listing, not only the changes since the revision asked for
    std::vector<CloudFile> files;
    std::vector<std::string> purged;

    bool operator==(const CloudFilesChanges&) const = default;
};

// The stored JSON forms. Readers throw Error on a missing required key, a
// wrong type or an unknown kind; dates are whole-second UTC texts.
nlohmann::json cloudFileJson(const CloudFile& file);
CloudFile cloudFileFromJson(const nlohmann::json& json);
nlohmann::json cloudFileLinkJson(const CloudFileLink& link);
CloudFileLink cloudFileLinkFromJson(const nlohmann::json& json);
// Readers of the stored forms' members, throwing DecodingError; shared by the store's documents.
namespace cloudstored {
const nlohmann::json& member(const nlohmann::json& json, const char* key);
std::string text(const nlohmann::json& json, const char* key);
std::int64_t integer(const nlohmann::json& json, const char* key);
std::optional<std::string> optionalText(const nlohmann::json& json, const char* key);
} // namespace cloudstored

// Store dates: whole-second "Z" texts.
std::string cloudStoreDate(double date);
double cloudStoreDateFrom(const nlohmann::json& json);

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
