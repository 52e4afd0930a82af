/*
 * Keeps one account's sync state and upload queue as JSON in state.json and queue.json. The
 * encoders and decoders near the top convert between structs and text, and the decoders are
 * strict: one bad value throws for the whole document. CloudFilesStore::load turns such an error
 * into a fresh state or an empty queue, while save lets errors reach its caller. A field added to
 * a writer needs its match in the reader, and must be optional there if files written earlier are
 * still to load.
 */
#include "QuarnCore/CloudFiles/CloudFilesStore.h"

#include <system_error>

#include <nlohmann/json.hpp>

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Foundation/FileIO.h"
#include "QuarnCore/Foundation/Sha256.h"
#include "QuarnCore/Foundation/JsonText.h"

namespace quarn {

namespace {

using cloudstored::integer;
using cloudstored::member;
using cloudstored::optionalText;
using cloudstored::text;

// Checks the range before narrowing, so 2147483648 throws instead of wrapping to a negative int.
int smallInteger(const nlohmann::json& json, const char* key) {
    const auto value = integer(json, key);
    if (value < INT32_MIN || value > INT32_MAX) throw DecodingError::dataCorrupted(key, "out of range");
    return int(value);
}

// Hands back a reference, so the caller's json has to stay alive while the result is used, as it
// does in the loops of decodeCloudFilesState.
const nlohmann::json& object(const nlohmann::json& json, const char* key) {
    const auto& value = member(json, key);
    if (!value.is_object()) throw DecodingError::typeMismatch(key, "object");
    return value;
}

nlohmann::json usageJson(const CloudFilesUsage& usage) {
    nlohmann::json json = nlohmann::json::object();
    json["usedBytes"] = usage.usedBytes;
    json["quotaBytes"] = usage.quotaBytes;
    json["trashBytes"] = usage.trashBytes;
    // Left out when unset, so that reading it back gives an empty optional and not a limit of 0.
    if (usage.maxFileBytes) json["maxFileBytes"] = *usage.maxFileBytes;
    return json;
}

CloudFilesUsage usageFrom(const nlohmann::json& json) {
    CloudFilesUsage usage;
    usage.usedBytes = integer(json, "usedBytes");
    usage.quotaBytes = integer(json, "quotaBytes");
    // May be absent, in which case the count stays 0; usedBytes and quotaBytes are read without
    // such a check.
    if (json.contains("trashBytes")) usage.trashBytes = integer(json, "trashBytes");
    if (json.contains("maxFileBytes")) usage.maxFileBytes = integer(json, "maxFileBytes");
    return usage;
}

nlohmann::json cacheJson(const CloudCacheEntry& entry) {
    // The time goes through cloudStoreDate here and cloudStoreDateFrom in cacheFrom; the two must
    // be used as a pair.
    return nlohmann::json{{"file", entry.file},
                          {"rev", entry.rev},
                          {"bytes", entry.bytes},
                          {"lastUsed", cloudStoreDate(entry.lastUsed)}};
}

CloudCacheEntry cacheFrom(const nlohmann::json& json) {
    CloudCacheEntry entry;
    entry.file = text(json, "file");
    entry.rev = integer(json, "rev");
    entry.bytes = integer(json, "bytes");
    entry.lastUsed = cloudStoreDateFrom(member(json, "lastUsed"));
    return entry;
}

nlohmann::json uploadJson(const CloudUpload& upload) {
    nlohmann::json json = nlohmann::json::object();
    json["id"] = upload.id.string();
    json["kind"] = std::string(cloudFileKindRawValue(upload.kind));
    json["path"] = upload.path;
    json["name"] = upload.name;
    json["staged"] = upload.staged;
    json["bytes"] = upload.bytes;
    json["sha256"] = upload.sha256;
    if (upload.localKey) json["localKey"] = *upload.localKey;
    if (upload.thumbnail) json["thumbnail"] = *upload.thumbnail;
    json["queued"] = cloudStoreDate(upload.queued);
    json["renames"] = upload.renames;
    json["restarts"] = upload.restarts;
    return json;
}

// Throws on the first bad field, which rejects the whole queue and not just this entry, because
// decodeCloudUploads does not catch it.
CloudUpload uploadFrom(const nlohmann::json& json) {
    CloudUpload upload;
    const auto id = Uuid::parse(text(json, "id"));
    if (!id) throw DecodingError::dataCorrupted("id", "not a UUID");
    upload.id = *id;
    const auto kind = cloudFileKind(text(json, "kind"));
    // An unknown kind is an error and is not mapped to CloudFileKind::other, so a new kind has to
    // be known to cloudFileKind before queues containing it can be read.
    if (!kind) throw DecodingError::dataCorrupted("kind", "not a kind of file");
    upload.kind = *kind;
    upload.path = text(json, "path");
    upload.name = text(json, "name");
    upload.staged = text(json, "staged");
    upload.bytes = integer(json, "bytes");
    upload.sha256 = text(json, "sha256");
    upload.localKey = optionalText(json, "localKey");
    upload.thumbnail = optionalText(json, "thumbnail");
    upload.queued = cloudStoreDateFrom(member(json, "queued"));
    upload.renames = smallInteger(json, "renames");
    upload.restarts = smallInteger(json, "restarts");
    return upload;
}

// Turns the library's parse error into a DecodingError, since load catches Error and a nlohmann
// exception would pass it by.
nlohmann::json parsed(const std::string& bytes) {
    try {
        return quarn::json::parse(bytes);
    } catch (const nlohmann::json::exception& e) {
        throw DecodingError::dataCorrupted("", e.what());
    }
}

std::string written(const nlohmann::json& json) {
    try {
        // dump throws on strings that are not valid UTF-8, so a file name with such bytes ends as
        // an EncodingError.
        return json.dump();
    } catch (const nlohmann::json::exception& e) {
        throw EncodingError(e.what());
    }
}

} // namespace

// Can exceed 1: 150 bytes used of 100 gives 1.5. Without a known quota it is 0, which also avoids
// dividing by zero.
double CloudFilesUsage::fraction() const {
    if (quotaBytes <= 0) return 0.0;
    return double(usedBytes) / double(quotaBytes);
}

// Never negative, even when usage is over the quota. It is also 0 when no quota is known, although
// fits then accepts any size, so 0 here does not prove that an upload has no room.
std::int64_t CloudFilesUsage::freeBytes() const {
    const std::int64_t free = quotaBytes - usedBytes;
    return free > 0 ? free : 0;
}

// True from exactly nine tenths on: with a quota of 5,368,709,120 that is 4,831,838,208 used
// bytes. It stays true once the account is full.
bool CloudFilesUsage::nearlyFull() const {
    if (quotaBytes <= 0) return false;
    return double(usedBytes) / double(quotaBytes) >= CloudFilesLimits::nearlyFullFraction;
}

bool CloudFilesUsage::full() const { return quotaBytes > 0 && usedBytes >= quotaBytes; }

// Filling the quota exactly is allowed: with 90 of 100 used, 10 more fit and 11 do not.
bool CloudFilesUsage::fits(std::int64_t more) const { return quotaBytes <= 0 || usedBytes + more <= quotaBytes; }

CloudFilesState CloudFilesState::fresh(std::string accountID) {
    CloudFilesState state;
    state.accountID = std::move(accountID);
    return state;
}

std::string encodeCloudFilesState(const CloudFilesState& state) {
    // nlohmann::json keeps object members sorted by name.
    nlohmann::json json = nlohmann::json::object();
    json["format"] = state.format;
    json["accountID"] = state.accountID;
    json["rev"] = state.rev;
    // files, links and cache are written even when empty, because the decoder demands all three as
    // objects; usage and lastFullRefresh are written only when set.
    nlohmann::json files = nlohmann::json::object();
    for (const auto& [id, file] : state.files) files[id] = cloudFileJson(file);
    json["files"] = std::move(files);
    if (state.usage) json["usage"] = usageJson(*state.usage);
    if (state.lastFullRefresh) json["lastFullRefresh"] = cloudStoreDate(*state.lastFullRefresh);
    nlohmann::json links = nlohmann::json::object();
    for (const auto& [key, link] : state.links) links[key] = cloudFileLinkJson(link);
    json["links"] = std::move(links);
    nlohmann::json cache = nlohmann::json::object();
    for (const auto& [id, entry] : state.cache) cache[id] = cacheJson(entry);
    json["cache"] = std::move(cache);
    return written(json);
}

// Checks the shape only. Whether the account and the format are acceptable is decided in load.
CloudFilesState decodeCloudFilesState(const std::string& bytes) {
    const nlohmann::json json = parsed(bytes);
    CloudFilesState state;
    state.format = smallInteger(json, "format");
    state.accountID = text(json, "accountID");
    state.rev = integer(json, "rev");
    for (const auto& [id, file] : object(json, "files").items()) state.files[id] = cloudFileFromJson(file);
    // The contains check is required: json is const here, and operator[] on a const object must
    // not be given a missing key.
    if (json.contains("usage")) state.usage = usageFrom(json["usage"]);
    if (json.contains("lastFullRefresh")) state.lastFullRefresh = cloudStoreDateFrom(json["lastFullRefresh"]);
    for (const auto& [key, link] : object(json, "links").items()) state.links[key] = cloudFileLinkFromJson(link);
    for (const auto& [id, entry] : object(json, "cache").items()) state.cache[id] = cacheFrom(entry);
    return state;
}

// An array, so the order of the queue survives saving and loading.
std::string encodeCloudUploads(const std::vector<CloudUpload>& queue) {
    nlohmann::json json = nlohmann::json::array();
    for (const auto& upload : queue) json.push_back(uploadJson(upload));
    return written(json);
}

std::vector<CloudUpload> decodeCloudUploads(const std::string& bytes) {
    const nlohmann::json json = parsed(bytes);
    if (!json.is_array()) throw DecodingError::typeMismatch("", "array");
    std::vector<CloudUpload> queue;
    for (const auto& entry : json) queue.push_back(uploadFrom(entry));
    return queue;
}

CloudFilesStore::CloudFilesStore(const std::filesystem::path& base, const std::string& accountID)
    : accountID_(accountID), folder_(base / "CloudFiles" / accountFolderName(accountID)) {}

// Uses the folder as given, without the CloudFiles level or accountFolderName; the private default
// constructor exists for this.
CloudFilesStore CloudFilesStore::inFolder(std::filesystem::path folder, std::string accountID) {
    CloudFilesStore store;
    store.accountID_ = std::move(accountID);
    store.folder_ = std::move(folder);
    return store;
}

std::string CloudFilesStore::accountFolderName(const std::string& accountID) {
    const std::string cleaned = CloudFilePaths::safe(accountID);
    if (cleaned == accountID) return cleaned;
    // The hash is taken from the original id, since the cleaned forms may be equal. A change to
    // this naming would make load look in a different folder and miss what was saved before.
    return cleaned + "-" + Sha256::hexOf(accountID).substr(0, 8);
}

CloudFilesStore::Loaded CloudFilesStore::load() const {
    for (const auto& dir : {staging(), cache(), thumbs(), tmp()}) {
        std::error_code ignored;
        // A failure here is ignored, so load still returns a usable result when a folder can't be
        // made.
        std::filesystem::create_directories(dir, ignored);
    }
    Loaded loaded{CloudFilesState::fresh(accountID_), {}};
    if (const auto bytes = fileio::readFile(stateFile())) {
        try {
            // Decoded into a local first, so a throw halfway leaves the fresh state in loaded
            // untouched.
            CloudFilesState state = decodeCloudFilesState(*bytes);
            // Both must hold: the file names this account, and its format is not above
            // currentFormat. Older formats are accepted as they are.
            if (state.accountID == accountID_ && state.format <= CloudFilesState::currentFormat)
                loaded.state = std::move(state);
        } catch (const Error&) {
        }
    }
    // Read independently of the state, so pending uploads are kept even when state.json was
    // refused and the state starts fresh.
    if (const auto bytes = fileio::readFile(queueFile())) {
        try {
            for (auto& upload : decodeCloudUploads(*bytes)) {
                std::error_code error;
                // The error_code overload returns false instead of throwing, so an entry whose
                // staged copy can't be checked is dropped like one whose copy is gone.
                if (std::filesystem::exists(staging() / upload.staged, error))
                    loaded.queue.push_back(std::move(upload));
            }
        } catch (const Error&) {
            loaded.queue.clear();
        }
    }
    return loaded;
}

void CloudFilesStore::save(const CloudFilesState& state, const std::vector<CloudUpload>& queue) const {
    // The text is encoded before the write begins, so an encoding error leaves the previous
    // state.json in place. The two files are replaced one after the other and not as a pair: if
    // the queue fails to encode or write, the new state stands beside the older queue.
    fileio::writeFileAtomically(stateFile(), encodeCloudFilesState(state));
    saveQueue(queue);
}

// Also usable alone when only the queue changed; state.json is then left as it is.
void CloudFilesStore::saveQueue(const std::vector<CloudUpload>& queue) const {
    fileio::writeFileAtomically(queueFile(), encodeCloudUploads(queue));
}

} // namespace quarn
