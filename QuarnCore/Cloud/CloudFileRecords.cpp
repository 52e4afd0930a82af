/*
 * Holds the rules for files in the cloud store: which kind an extension stands for, how names and
 * paths are built, and how records and links become JSON and come back. The path functions rest on
 * one another: split uses folder and lastComponent, insert uses split, and conflictCopy and
 * numbered use insert, so they agree on where an extension begins. The readers throw DecodingError
 * for a required key that is missing or of the wrong type. Apart from constant tables there is no
 * shared state, so calls need no order.
 */
#include "QuarnCore/Cloud/CloudFileRecords.h"

#include <array>
#include <utility>

#include <nlohmann/json.hpp>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "QuarnCore/Foundation/Characters.h"
#include "QuarnCore/Foundation/DateText.h"
#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Foundation/IsoDate.h"
#include "QuarnCore/Foundation/Normalization.h"

namespace quarn {

namespace {

// These names are what the JSON records hold, and the table serves both directions. Changing one
// makes records with the old name unreadable. A new kind needs a row here, one in kindTexts and an
// entry in allCloudFileKinds.
constexpr std::array<std::pair<CloudFileKind, std::string_view>, 7> cloudKindNames{{
    {CloudFileKind::design, "design"},
    {CloudFileKind::picture, "picture"},
    {CloudFileKind::vector, "vector"},
    {CloudFileKind::model, "model"},
    {CloudFileKind::crv, "crv"},
    {CloudFileKind::gcode, "gcode"},
    {CloudFileKind::other, "other"},
}};

struct KindTexts {
    CloudFileKind kind;
    // Lower case and without the dot, because the lookup lowers its input and then compares
    // exactly.
    std::initializer_list<std::string_view> extensions;
    std::string_view label;
    std::string_view filterLabel;
};

// The row for other has to stay last: textsOf falls back to the last row for a kind it doesn't
// find.
const std::array<KindTexts, 7>& kindTexts() {
    static const std::array<KindTexts, 7> texts{{
        {CloudFileKind::design, {"quarn"}, "Design", "Designs"},
        {CloudFileKind::picture,
         {"png", "jpg", "jpeg", "heic", "heif", "tif", "tiff", "bmp", "gif", "webp"},
         "Picture",
         "Pictures"},
        {CloudFileKind::vector, {"svg", "svgz", "dxf", "eps", "epsf", "epsi", "ps", "pdf", "ai"}, "Vectors", "Vectors"},
        {CloudFileKind::model, {"stl", "obj", "3mf", "step", "stp"}, "3D model", "3D models"},
        {CloudFileKind::crv, {"crv", "crv3d"}, "CRV project", "CRV projects"},
        {CloudFileKind::gcode, {"nc", "gcode", "gc", "ngc", "tap", "cnc"}, "G-code", "G-code"},
        {CloudFileKind::other, {}, "File", "Other"},
    }};
    return texts;
}

const KindTexts& textsOf(CloudFileKind kind) {
    for (const auto& texts : kindTexts())
        if (texts.kind == kind) return texts;
    return kindTexts().back();
}

// Changes A to Z only. The bytes of other UTF-8 characters stay as they are, and the result
// doesn't depend on the locale.
std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// Path split by the rules: a trailing "/" is ignored.
std::string_view trimmedTrailingSlash(std::string_view path) {
    // One slash goes, not a run of them: "a/b/" becomes "a/b", while "a/b//" becomes "a/b/".
    if (!path.empty() && path.back() == '/') path.remove_suffix(1);
    return path;
}

struct SplitPath {
    std::string folder;
    std::string stem;
    std::string extension; // without the dot
};

// The last dot decides: "Designs/sign.v2.quarn" gives the folder "Designs", the stem "sign.v2" and
// the extension "quarn".
SplitPath split(std::string_view path) {
    SplitPath parts;
    parts.folder = CloudFilePaths::folder(path);
    const std::string last = CloudFilePaths::lastComponent(path);
    const auto dot = last.rfind('.');
    // A name that starts with its only dot, such as ".profile", is all stem and has no extension.
    if (dot == std::string::npos || dot == 0) {
        parts.stem = last;
    } else {
        parts.stem = last.substr(0, dot);
        parts.extension = last.substr(dot + 1);
    }
    return parts;
}

bool isTrimmed(UChar32 c) {
    if (c >= 0x0A && c <= 0x0D) return true;
    if (c == 0x85) return true;
    const auto type = u_charType(c);
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

// Besides the control and format characters, every other mark that draws
// nothing (a Hangul filler, a variation selector, a combining grapheme
// joiner): a name must show all it holds.
bool isCut(UChar32 c) {
    // Separators are cut so that a name stays one path component and can't add a folder.
    if (c == '/' || c == '\\' || c == ':') return true;
    const auto type = u_charType(c);
    return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR || u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

// Marked noreturn, which lets a function such as integer end in this call without a return value.
[[noreturn]] void fail(const std::string& key, const std::string& expected) {
    throw DecodingError::typeMismatch(key, expected);
}

using cloudstored::integer;
using cloudstored::optionalText;
using cloudstored::text;

const nlohmann::json& required(const nlohmann::json& json, const char* key) { return cloudstored::member(json, key); }

// Only a missing key means no date. A key that is present with null goes to cloudStoreDateFrom and
// throws there.
std::optional<double> optionalDate(const nlohmann::json& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end()) return std::nullopt;
    return cloudStoreDateFrom(*it);
}

// Two absent values are equal; an absent one and an empty text are not.
bool optionalEqual(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || unicode::canonicallyEqual(*a, *b);
}

} // namespace

namespace cloudstored {

// The reference points into the given JSON and must not outlive it. The key goes into the error,
// even when the value around it is not an object.
const nlohmann::json& member(const nlohmann::json& json, const char* key) {
    if (!json.is_object()) fail(key, "object");
    const auto it = json.find(key);
    if (it == json.end()) throw DecodingError::keyNotFound(key);
    return *it;
}

std::string text(const nlohmann::json& json, const char* key) {
    const auto& value = member(json, key);
    if (!value.is_string()) fail(key, "text");
    return value.get<std::string>();
}

// A number written with a fraction, such as 3.0, is refused and not rounded.
std::int64_t integer(const nlohmann::json& json, const char* key) {
    const auto& value = member(json, key);
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_unsigned() && value.get<std::uint64_t>() <= std::uint64_t(INT64_MAX))
        return std::int64_t(value.get<std::uint64_t>());
    fail(key, "integer");
}

// Absent gives none, but null is not text and throws.
std::optional<std::string> optionalText(const nlohmann::json& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end()) return std::nullopt;
    if (!it->is_string()) fail(key, "text");
    return it->get<std::string>();
}

} // namespace cloudstored

std::string_view cloudFileKindRawValue(CloudFileKind kind) {
    for (const auto& [k, name] : cloudKindNames)
        if (k == kind) return name;
    return "other";
}

// Matches exactly, case included, and gives none for an unknown name, so the caller decides what
// that means. The lookup by extension answers other instead.
std::optional<CloudFileKind> cloudFileKind(std::string_view rawValue) {
    for (const auto& [k, name] : cloudKindNames)
        if (name == rawValue) return k;
    return std::nullopt;
}

const std::vector<CloudFileKind>& allCloudFileKinds() {
    static const std::vector<CloudFileKind> kinds{CloudFileKind::design, CloudFileKind::picture, CloudFileKind::vector,
                                                  CloudFileKind::model,  CloudFileKind::crv,     CloudFileKind::gcode,
                                                  CloudFileKind::other};
    return kinds;
}

// "STL" is lowered to "stl" and found under model; an extension in no row, or none at all, is
// other.
CloudFileKind cloudFileKindOfExtension(std::string_view extension) {
    const std::string lower = asciiLower(extension);
    if (lower.empty()) return CloudFileKind::other;
    for (const auto& texts : kindTexts())
        for (const auto& known : texts.extensions)
            if (known == lower) return texts.kind;
    return CloudFileKind::other;
}

CloudFileKind cloudFileKindOfPath(std::string_view path) {
    return cloudFileKindOfExtension(CloudFilePaths::extension(path));
}

std::string_view cloudFileKindLabel(CloudFileKind kind) { return textsOf(kind).label; }
std::string_view cloudFileKindFilterLabel(CloudFileKind kind) { return textsOf(kind).filterLabel; }

// Designs have a folder of their own; the other six kinds share the imports folder.
std::string_view cloudFileKindFolder(CloudFileKind kind) {
    return kind == CloudFileKind::design ? CloudFilePaths::designs : CloudFilePaths::imports;
}

// A CRV project is filtered together with the vectors, though it keeps its own kind and label.
CloudFileKind cloudFileKindFilterGroup(CloudFileKind kind) {
    return kind == CloudFileKind::crv ? CloudFileKind::vector : kind;
}

CloudFile CloudFile::make(std::string id, std::string path, std::optional<CloudFileKind> kind, std::int64_t bytes,
                          std::string sha256, double modified, std::optional<std::string> device, std::int64_t rev,
                          bool deleted, std::optional<double> deletedAt, std::optional<double> purgeAt,
                          std::optional<std::string> thumbnail) {
    CloudFile file;
    // Has to come before path is moved from below, as the kind may be worked out from it. A kind
    // that is given wins over the extension.
    file.kind = kind ? *kind : cloudFileKindOfPath(path);
    file.id = std::move(id);
    file.path = std::move(path);
    file.bytes = bytes;
    file.sha256 = std::move(sha256);
    file.modified = modified;
    file.device = std::move(device);
    file.rev = rev;
    file.deleted = deleted;
    file.deletedAt = deletedAt;
    file.purgeAt = purgeAt;
    file.thumbnail = std::move(thumbnail);
    return file;
}

std::string CloudFile::name() const { return CloudFilePaths::lastComponent(path); }
std::string CloudFile::folder() const { return CloudFilePaths::folder(path); }
std::string CloudFile::fileExtension() const { return asciiLower(CloudFilePaths::extension(path)); }

// Texts are compared by canonical equivalence, so a path with a composed é equals the same path
// with e and a combining accent. Dates must match exactly.
bool CloudFile::operator==(const CloudFile& other) const {
    return unicode::canonicallyEqual(id, other.id) && unicode::canonicallyEqual(path, other.path) &&
           kind == other.kind && bytes == other.bytes && unicode::canonicallyEqual(sha256, other.sha256) &&
           modified == other.modified && optionalEqual(device, other.device) && rev == other.rev &&
           deleted == other.deleted && deletedAt == other.deletedAt && purgeAt == other.purgeAt &&
           optionalEqual(thumbnail, other.thumbnail);
}

namespace CloudFilePaths {

std::string safe(std::string_view name) {
    // Composed first, so that two spellings of the same accented name end up as the same bytes.
    const std::string composed = unicode::nfc(name);
    std::string cut;
    cut.reserve(composed.size());
    // Code points with their byte ranges, for trimming afterwards.
    std::vector<std::pair<std::size_t, bool>> starts; // (offset in `cut`, trimmable)
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(composed.data());
    const auto length = std::int32_t(composed.size());
    std::int32_t i = 0;
    while (i < length) {
        const std::int32_t start = i;
        UChar32 c = 0;
        // Moves i past one character and makes c negative where the bytes are not valid UTF-8;
        // start to i is then the range to copy.
        U8_NEXT(bytes, i, length, c);
        if (c < 0) { // not UTF-8: keep the byte, it trims as nothing
            starts.emplace_back(cut.size(), false);
            cut.append(composed, std::size_t(start), std::size_t(i - start));
            continue;
        }
        // Asked before isTrimmed, so a newline at the end of a name turns into "-" and is not
        // trimmed away.
        if (isCut(c)) {
            starts.emplace_back(cut.size(), false);
            cut.push_back('-');
            continue;
        }
        starts.emplace_back(cut.size(), isTrimmed(c));
        cut.append(composed, std::size_t(start), std::size_t(i - start));
    }
    std::size_t first = 0;
    while (first < starts.size() && starts[first].second) ++first;
    std::size_t last = starts.size();
    while (last > first && starts[last - 1].second) --last;
    // Turns character positions back into byte offsets. For " ab " the offsets are 0 to 3, first
    // is 1 and last is 3, so bytes 1 and 2 remain. If every character is trimmable, both offsets
    // are the size of the text and the result is empty.
    const std::size_t from = first < starts.size() ? starts[first].first : cut.size();
    const std::size_t to = last < starts.size() ? starts[last].first : cut.size();
    std::string result = from < to ? cut.substr(from, to - from) : std::string();
    // A line or paragraph separator left inside breaks the name's line: cut too.
    for (const std::string_view separator : {"\u2028", "\u2029"})
        for (std::size_t at = result.find(separator); at != std::string::npos; at = result.find(separator, at))
            result.replace(at, separator.size(), "-");
    // "." and ".." mean folders in a path and can't serve as file names.
    if (result.empty() || result == "." || result == "..") return "Untitled";
    return result;
}

// Puts the suffix before the extension and keeps the whole within maxLocalNameBytes by shortening
// the stem, so that suffix and extension survive. Were the limit 20, " 2" and ".quarn" would take
// 8 bytes and leave 12 for the stem.
std::string localName(std::string_view name, std::string_view suffix) {
    const std::string whole = safe(name);
    SplitPath parts = split(whole);
    std::string tail = std::string(suffix) + (parts.extension.empty() ? "" : "." + parts.extension);
    // Equal counts as too long, since it would leave no byte for the stem.
    if (tail.size() >= maxLocalNameBytes) {
        // No room for a stem: the name and its tail are cut as one.
        parts.stem += tail;
        tail.clear();
    }
    // Can't wrap below zero: the tail is shorter than the limit or was just cleared.
    const std::size_t room = maxLocalNameBytes - tail.size();
    if (parts.stem.size() > room) {
        std::size_t cut = 0;
        // Cuts at the last character boundary that fits, so no character is split. With room for 5
        // bytes, "abcdé" takes 6 and is cut to "abcd". The early break needs the boundaries in
        // rising order.
        for (const std::size_t b : characters::boundaries(parts.stem)) {
            if (b > room) break;
            cut = b;
        }
        parts.stem.resize(cut);
    }
    return parts.stem + tail;
}

// Only the name is made safe; the slash added here is the one that separates the folder.
std::string path(std::string_view name, CloudFileKind kind) {
    return std::string(cloudFileKindFolder(kind)) + "/" + safe(name);
}

std::string lastComponent(std::string_view path) {
    path = trimmedTrailingSlash(path);
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// A path without a slash lies at the top and gives an empty folder, which insert relies on to
// leave out the separator.
std::string folder(std::string_view path) {
    path = trimmedTrailingSlash(path);
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

// Keeps the case as written; callers that compare have to lower it themselves.
std::string extension(std::string_view path) { return split(path).extension; }

// " 2" turns "Designs/sign.quarn" into "Designs/sign 2.quarn" and "notes" into "notes 2".
std::string insert(std::string_view suffix, std::string_view path) {
    const SplitPath parts = split(path);
    std::string result = parts.stem;
    result += suffix;
    if (!parts.extension.empty()) result += "." + parts.extension;
    if (!parts.folder.empty()) result = parts.folder + "/" + result;
    return result;
}

std::string conflictCopy(std::string_view path, std::string_view device, double date, int n,
                         const std::string& timeZone) {
    // The device name is made safe because it becomes part of a path, where a slash would move the
    // file. The fixed locale gives the same month names whatever the user's language; the day
    // still depends on the time zone passed in.
    std::string suffix = " (from " + safe(device) + ", " +
                         datetext::formatPattern(date, "MMM d, yyyy", "en_US_POSIX", timeZone) + ")";
    // The first copy carries no number; the second of "sign.quarn" ends in ") 2.quarn".
    if (n >= 2) suffix += " " + std::to_string(n);
    return insert(suffix, path);
}

std::string numbered(std::string_view path, int n) {
    // The first candidate is the path itself, so counting up from 1 tries the plain name before
    // "sign 2.quarn".
    if (n <= 1) return std::string(path);
    return insert(" " + std::to_string(n), path);
}

} // namespace CloudFilePaths

std::string cloudStoreDate(double date) { return isodate::format(date); }

// Tells two failures apart: a value that isn't text is a type mismatch, a text that isn't a date
// is corrupted data.
double cloudStoreDateFrom(const nlohmann::json& json) {
    if (!json.is_string()) throw DecodingError::typeMismatch("date", "text");
    const auto date = isodate::parse(json.get<std::string>());
    if (!date) throw DecodingError::dataCorrupted("date", "not an internet date-time");
    return *date;
}

nlohmann::json cloudFileJson(const CloudFile& file) {
    nlohmann::json json = nlohmann::json::object();
    json["id"] = file.id;
    json["path"] = file.path;
    json["kind"] = std::string(cloudFileKindRawValue(file.kind));
    json["bytes"] = file.bytes;
    json["sha256"] = file.sha256;
    json["modified"] = cloudStoreDate(file.modified);
    // Absent values are left out and not written as null, because the reader takes null for a
    // wrong type and would refuse the whole record.
    if (file.device) json["device"] = *file.device;
    json["rev"] = file.rev;
    json["deleted"] = file.deleted;
    if (file.deletedAt) json["deletedAt"] = cloudStoreDate(*file.deletedAt);
    if (file.purgeAt) json["purgeAt"] = cloudStoreDate(*file.purgeAt);
    if (file.thumbnail) json["thumbnail"] = *file.thumbnail;
    return json;
}

CloudFile cloudFileFromJson(const nlohmann::json& json) {
    CloudFile file;
    file.id = text(json, "id");
    file.path = text(json, "path");
    const auto kind = cloudFileKind(text(json, "kind"));
    // An unknown kind fails the record; it is neither read as other nor worked out from the path.
    if (!kind) throw DecodingError::dataCorrupted("kind", "not a kind of file");
    file.kind = *kind;
    file.bytes = integer(json, "bytes");
    file.sha256 = text(json, "sha256");
    file.modified = cloudStoreDateFrom(required(json, "modified"));
    file.device = optionalText(json, "device");
    file.rev = integer(json, "rev");
    const auto& deleted = required(json, "deleted");
    // Strict: 0, 1 or "true" are not accepted in place of a Boolean.
    if (!deleted.is_boolean()) fail("deleted", "Boolean");
    file.deleted = deleted.get<bool>();
    file.deletedAt = optionalDate(json, "deletedAt");
    file.purgeAt = optionalDate(json, "purgeAt");
    file.thumbnail = optionalText(json, "thumbnail");
    return file;
}

nlohmann::json cloudFileLinkJson(const CloudFileLink& link) {
    nlohmann::json json = nlohmann::json::object();
    if (link.fileID) json["fileID"] = *link.fileID;
    json["path"] = link.path;
    json["rev"] = link.rev;
    json["sha256"] = link.sha256;
    return json;
}

CloudFileLink cloudFileLinkFromJson(const nlohmann::json& json) {
    CloudFileLink link;
    // Checked up front because optionalText takes a value that isn't an object for one without the
    // key. The error then names the link and not its path.
    if (!json.is_object()) fail("link", "object");
    link.fileID = optionalText(json, "fileID");
    link.path = text(json, "path");
    link.rev = integer(json, "rev");
    link.sha256 = text(json, "sha256");
    return link;
}

} // namespace quarn
