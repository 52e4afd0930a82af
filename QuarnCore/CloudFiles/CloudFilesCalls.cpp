/*
 * Builds the session's requests for the account's files and turns the server's JSON replies into
 * typed records. A request method fills a CloudRequest and hands it to call, together with a
 * parser from CloudFilesWire where the reply is JSON. Small readers turn one JSON value into a
 * text, number or date, file assembles a row from them, and the reply parsers build on that.
 * Optional fields get defaults, while a reply without its required fields ends in a throw or in
 * none.
 */
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "QuarnCore/Cloud/CloudSession.h"
#include "QuarnCore/Cloud/CloudSessionDetail.h"
#include "QuarnCore/CloudFiles/CloudFilesJson.h"
#include "QuarnCore/CloudFiles/CloudFilesWire.h"
#include "QuarnCore/Foundation/WebUrl.h"
#include "QuarnCore/Foundation/JsonText.h"

namespace quarn {

using Json = nlohmann::json;
using namespace cloud_detail;

namespace CloudFilesWire {

namespace {

constexpr double unixToReference = 978307200; // seconds from 1970 to 2001


std::optional<std::string> textOf(const Json* value) {
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

// Reads a whole decimal text with an optional sign; an empty text, a lone sign or any other
// character gives none. "-12" goes 0, -1, -12, and "12" takes the same path and is negated at the
// end.
std::optional<std::int64_t> digits(const std::string& text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return std::nullopt;
    // Accumulate negatively so INT64_MIN fits.
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        // Tested before multiplying, as signed overflow is undefined. With value at
        // -922337203685477580, a digit of 8 passes and gives INT64_MIN, while a 9 moves the bound
        // to -922337203685477579 and is refused.
        if (value < (std::numeric_limits<std::int64_t>::min() + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // INT64_MIN has no positive counterpart, so 9223372036854775808 without a minus sign is
        // out of range.
        if (value == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
        value = -value;
    }
    return value;
}

// Ids are kept as text, so a numeric 42 and "42" name the same file.
std::optional<std::string> idOf(const Json* value) {
    if (!value) return std::nullopt;
    if (value->is_string()) return value->get<std::string>();
    if (value->is_number_integer()) return std::to_string(value->get<std::int64_t>());
    if (value->is_number_unsigned()) return std::to_string(value->get<std::uint64_t>());
    if (value->is_number_float()) {
        const double number = value->get<double>();
        // A whole number written as a float loses its fraction: 42.0 becomes "42". Below 9.0e15 a
        // double holds each integer exactly and the cast can't overflow; other values keep their
        // JSON spelling, such as "1.5".
        if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 9.0e15)
            return std::to_string(std::int64_t(number));
        return Json(number).dump();
    }
    return std::nullopt;
}

// A boolean settles it: true gives the server path built from the id, false gives none even when
// thumbnailUrl is set. An empty text or a shape without a url falls through to thumbnailUrl.
std::optional<std::string> thumbnailOf(const Json& row, const std::string& id) {
    if (const Json* thumb = member(row, "thumbnail")) {
        if (thumb->is_boolean())
            return thumb->get<bool>() ? std::optional<std::string>("v1/files/" + id + "/thumbnail") : std::nullopt;
        if (thumb->is_string() && !thumb->get_ref<const std::string&>().empty()) return thumb->get<std::string>();
        if (const auto url = textOf(member(*thumb, "url")); url && thumb->is_object()) return url;
    }
    return textOf(member(row, "thumbnailUrl"));
}

Json parsedObject(const std::string& bytes) {
    Json json = quarn::json::tryParse(bytes);
    if (json.is_discarded() || !json.is_object()) return Json();
    return json;
}

} // namespace

CloudError unreadable(const std::string& word) {
    return CloudError(0, "unreadable",
                      "The Tavren server sent a files reply Tavren can't read (" + word + "). Nothing was changed.");
}

// A lenient reader for counts and revisions: true is 1, a float is cut toward zero (3.9 gives 3),
// and a text must be a whole decimal number, so "12" works and "12.5" gives none.
std::optional<std::int64_t> int64(const Json* value) {
    if (!value) return std::nullopt;
    if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
    if (value->is_number_integer()) return value->get<std::int64_t>();
    if (value->is_number_unsigned()) {
        const auto number = value->get<std::uint64_t>();
        if (number > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return std::int64_t(number);
    }
    if (value->is_number_float()) {
        const double number = std::trunc(value->get<double>());
        // The upper bound is exclusive because it is 2^63, one past INT64_MAX; casting a double
        // outside the range would be undefined.
        if (!std::isfinite(number) || number < -9.2233720368547758e18 || number >= 9.2233720368547758e18)
            return std::nullopt;
        return std::int64_t(number);
    }
    if (value->is_string()) return digits(value->get<std::string>());
    return std::nullopt;
}

// Accepts seconds or milliseconds since 1970, or a date text, and returns seconds since 2001.
// 1700000000000 is above the threshold, becomes 1700000000 seconds and then 721692800.
std::optional<double> date(const Json* value) {
    if (!value) return std::nullopt;
    if (value->is_number()) {
        double seconds = value->get<double>();
        if (!std::isfinite(seconds)) return std::nullopt;
        if (seconds > 100'000'000'000.0) seconds /= 1000.0;
        // Beyond what a clock or a date text can hold (about the year 2262).
        if (std::fabs(seconds) > 9.0e9) return std::nullopt;
        return seconds - unixToReference;
    }
    if (!value->is_string()) return std::nullopt;
    const auto when = CloudSession::date(value);
    if (!when) return std::nullopt;
    return std::chrono::duration<double>(when->time_since_epoch()).count() - unixToReference;
}

// A row needs an id, a path and a revision. Everything else falls back to a default or stays
// empty, so one odd optional field doesn't cost the whole row.
std::optional<CloudFile> file(const Json& row) {
    if (!row.is_object()) return std::nullopt;
    const auto id = idOf(member(row, "id"));
    const auto path = textOf(member(row, "path"));
    const auto rev = int64(member(row, "rev"));
    if (!id || !path || !rev) return std::nullopt;
    // Such ids would name the cache folder itself or its parent.
    if (id->empty() || *id == "." || *id == "..") return std::nullopt;
    CloudFile out;
    out.id = *id;
    out.path = *path;
    const auto kindText = textOf(member(row, "kind"));
    const auto kind = kindText ? cloudFileKind(*kindText) : std::nullopt;
    out.kind = kind ? *kind : cloudFileKindOfPath(*path);
    out.bytes = int64(member(row, "bytes")).value_or(0);
    // Empty means the server gave no digest; CloudFiles::finish then links the document with the
    // upload's own.
    out.sha256 = textOf(member(row, "sha256")).value_or("");
    auto modified = date(member(row, "modified"));
    if (!modified) modified = date(member(row, "modifiedAt"));
    out.modified = modified.value_or(-unixToReference);
    out.device = textOf(member(row, "device"));
    out.rev = *rev;
    const Json* deleted = member(row, "deleted");
    // Only a JSON true marks a trashed row; 1 or "true" leaves it live.
    out.deleted = deleted && deleted->is_boolean() && deleted->get<bool>();
    out.deletedAt = date(member(row, "deletedAt"));
    out.purgeAt = date(member(row, "purgeAt"));
    out.thumbnail = thumbnailOf(row, *id);
    return out;
}

// Looks for the row under file, then under current, then in the reply itself when it has a path. A
// wrapper that isn't a readable row is passed over, not treated as a failure.
std::optional<CloudFile> fileRow(const Json& reply) {
    if (!reply.is_object()) return std::nullopt;
    for (const char* key : {"file", "current"})
        if (const Json* inner = member(reply, key); inner && inner->is_object())
            if (auto row = file(*inner)) return row;
    if (member(reply, "path")) return file(reply);
    return std::nullopt;
}

// Throws unless the reply is an object with a readable rev, since the pull stores that rev and
// sends it with its next request. A page with only a rev is valid and carries no changes.
CloudFilesChanges parseChanges(const std::string& bytes) {
    const Json page = parsedObject(bytes);
    if (!page.is_object()) throw unreadable("changes");
    const auto rev = int64(member(page, "rev"));
    if (!rev) throw unreadable("changes");
    const auto arrayOfObjects = [](const Json* value) {
        if (!value || !value->is_array()) return false;
        for (const auto& element : *value)
            if (!element.is_object()) return false;
        return true;
    };
    const Json* rows = member(page, "files");
    // One element that isn't an object disqualifies the whole array. files is preferred, changes
    // is the fallback, and with neither the page has no rows.
    if (!arrayOfObjects(rows)) rows = arrayOfObjects(member(page, "changes")) ? member(page, "changes") : nullptr;
    CloudFilesChanges out;
    out.rev = *rev;
    if (const Json* purged = member(page, "purged"); purged && purged->is_array()) {
        std::vector<std::string> ids;
        bool allTexts = true;
        for (const auto& id : *purged) {
            if (!id.is_string()) {
                allTexts = false;
                break;
            }
            ids.push_back(id.get<std::string>());
        }
        // All or nothing: one entry that isn't a text discards the whole list.
        if (allTexts) out.purged = std::move(ids);
    }
    if (rows) {
        out.files.reserve(rows->size());
        for (const auto& row : *rows) {
            const Json* purgedFlag = member(row, "purged");
            if (purgedFlag && purgedFlag->is_boolean() && purgedFlag->get<bool>()) {
                if (const auto id = textOf(member(row, "id"))) {
                    out.purged.push_back(*id);
                    continue;
                }
            }
            if (auto record = file(row)) out.files.push_back(std::move(*record));
        }
    }
    const Json* full = member(page, "full");
    // Anything but a JSON true means a partial page. The pull replaces its whole file map on a
    // full one, so a doubtful value must not count as full.
    out.full = full && full->is_boolean() && full->get<bool>();
    return out;
}

// A top-level url text decides alone: when it doesn't parse, the nested request url isn't tried.
// WebUrl only checks the text, which is returned unchanged.
std::optional<std::string> parseDownload(const std::string& bytes) {
    const Json reply = parsedObject(bytes);
    if (!reply.is_object()) return std::nullopt;
    const auto parsedURL = [](const std::string& text) -> std::optional<std::string> {
        if (!WebUrl::parse(text)) return std::nullopt;
        return text;
    };
    if (const auto url = textOf(member(reply, "url"))) return parsedURL(*url);
    if (const Json* request = member(reply, "request"); request && request->is_object())
        if (const auto url = textOf(member(*request, "url"))) return parsedURL(*url);
    return std::nullopt;
}

// Only usedBytes is required. A missing maxFileBytes stays empty, which lets the engine keep the
// limit it has.
CloudFilesUsage parseUsage(const std::string& bytes) {
    const Json reply = parsedObject(bytes);
    if (!reply.is_object()) throw unreadable("usage");
    const auto used = int64(member(reply, "usedBytes"));
    if (!used) throw unreadable("usage");
    CloudFilesUsage usage;
    usage.usedBytes = *used;
    usage.quotaBytes = int64(member(reply, "quotaBytes")).value_or(CloudFilesLimits::defaultQuotaBytes);
    usage.trashBytes = int64(member(reply, "trashBytes")).value_or(0);
    usage.maxFileBytes = int64(member(reply, "maxFileBytes"));
    return usage;
}

std::optional<CloudFile> parseRow(const std::string& bytes) { return fileRow(parsedObject(bytes)); }

} // namespace CloudFilesWire

namespace {

// Shared by the calls that answer with a row. parseRow returns none, not an error, when the reply
// holds no readable row, so done must cope with an empty optional.
CloudDone<std::string> rowReply(CloudDone<std::optional<CloudFile>> done) {
    return parsedReply(std::move(done), &CloudFilesWire::parseRow);
}

} // namespace

void CloudSession::filesChanges(std::int64_t since, CloudDone<CloudFilesChanges> done, CloudCallOptions options) {
    CloudRequest request;
    request.path = "v1/files";
    request.query.push_back({"since", std::to_string(since)});
    call(std::move(request), parsedReply(std::move(done), &CloudFilesWire::parseChanges), options);
}

void CloudSession::fileDownloadURL(std::string fileID, CloudDone<std::string> done, CloudCallOptions options) {
    // As path segments these ids have a special meaning: v1/files/../download would resolve to
    // v1/download, a different endpoint. The other calls that take an id refuse them for the same
    // reason.
    if (fileID == "." || fileID == "..") return failAtOnce<std::string>(options, std::move(done), std::make_exception_ptr(badID()));
    CloudRequest request;
    request.path = idPath("v1/files/", fileID) + "/download";
    call(std::move(request), parsedReply(std::move(done), [](const std::string& bytes) {
             auto url = CloudFilesWire::parseDownload(bytes);
             if (!url) throw CloudFilesWire::unreadable("download");
             return *url;
         }),
         options);
}

void CloudSession::putFileThumbnail(std::string fileID, std::string png, CloudDone<std::optional<CloudFile>> done,
                                    CloudCallOptions options) {
    if (fileID == "." || fileID == "..")
        return failAtOnce<std::optional<CloudFile>>(options, std::move(done), std::make_exception_ptr(badID()));
    CloudRequest request;
    request.method = "PUT";
    request.path = idPath("v1/files/", fileID) + "/thumbnail";
    request.rawBody = std::move(png);
    request.headers = {{"Content-Type", "image/png"}};
    call(std::move(request), rowReply(std::move(done)), options);
}

void CloudSession::trashFile(std::string fileID, bool permanent, CloudDone<std::optional<CloudFile>> done,
                             CloudCallOptions options) {
    if (fileID == "." || fileID == "..")
        return failAtOnce<std::optional<CloudFile>>(options, std::move(done), std::make_exception_ptr(badID()));
    CloudRequest request;
    request.method = "DELETE";
    request.path = idPath("v1/files/", fileID);
    // permanent=false is never sent; a plain DELETE leaves the parameter out.
    if (permanent) request.query.push_back({"permanent", "true"});
    call(std::move(request), rowReply(std::move(done)), options);
}

void CloudSession::restoreFile(std::string fileID, CloudDone<std::optional<CloudFile>> done, CloudCallOptions options) {
    if (fileID == "." || fileID == "..")
        return failAtOnce<std::optional<CloudFile>>(options, std::move(done), std::make_exception_ptr(badID()));
    CloudRequest request;
    request.method = "POST";
    request.path = idPath("v1/files/", fileID) + "/restore";
    call(std::move(request), rowReply(std::move(done)), options);
}

void CloudSession::filesUsage(CloudDone<CloudFilesUsage> done, CloudCallOptions options) {
    CloudRequest request;
    request.path = "v1/files/usage";
    call(std::move(request), parsedReply(std::move(done), &CloudFilesWire::parseUsage), options);
}

void CloudSession::fetchBytes(std::string url, CloudDone<std::string> done, CloudCallOptions options) {
    fetch(std::move(url), std::move(done), options);
}

// Works in two steps: ask for a link, then fetch what it points to. A reply that holds no usable
// link is taken to be the image itself and handed over as it is.
void CloudSession::fileThumbnail(std::string fileID, CloudDone<std::string> done, CloudCallOptions options) {
    if (fileID == "." || fileID == "..") return failAtOnce<std::string>(options, std::move(done), std::make_exception_ptr(badID()));
    CloudRequest request;
    request.path = idPath("v1/files/", fileID) + "/thumbnail/link";
    // The link's reply and the image fetch both end on the session queue; the result goes to the caller's.
    TaskQueue* reply = options.replyQueue;
    // The same token goes into both steps, so one cancellation covers the whole operation.
    const CancellationToken token = options.token;
    CloudCallOptions inner;
    inner.token = token;
    const std::weak_ptr<int> life = life_;
    call(
        std::move(request),
        [this, life, reply, token, done = std::move(done)](CloudResult<std::string> linkReply) {
            // Checked before the session is touched, as it may be gone when the reply arrives;
            // done isn't called then.
            if (life.expired()) return;
            CloudCallOptions last;
            last.replyQueue = reply;
            last.token = token;
            if (linkReply.error) return failAtOnce<std::string>(last, done, linkReply.error);
            const auto url = CloudFilesWire::parseDownload(*linkReply.value);
            if (!url) {
                return run<std::string>(last, done, [bytes = std::move(*linkReply.value)](const CancellationToken&,
                                                                                           CloudDone<std::string> d) {
                    d(success(bytes));
                });
            }
            fetch(*url, done, last);
        },
        inner);
}

} // namespace quarn
