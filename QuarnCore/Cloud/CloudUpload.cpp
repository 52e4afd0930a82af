/*
 * Uploads a byte string in stages: announce it with its size and hash, PUT the bytes to the
 * addresses the server returns, ask for completion, then act on the reported status. The bytes go
 * in a single request or in numbered parts, as the first reply decides. One UploadRun, shared by
 * the callbacks, carries the progress and the caller's `done`, which receives the upload id or an
 * error. The stages run as chained callbacks, each started by the one before.
 */
#include "QuarnCore/Cloud/CloudSessionDetail.h"
#include "QuarnCore/Foundation/Json.h"
#include "QuarnCore/Foundation/Sha256.h"

namespace quarn {

using namespace cloud_detail;

namespace {

constexpr std::int64_t maxUploadParts = 10'000;
// The delays before 620 polls add up to 20 × 0.1 + 600 × 1 = 602 seconds, not counting the time
// replies take.
constexpr int uploadPollLimit = 620;

// An address and the headers to send with it, as the server gave them, less those
// droppedPartHeader names.
struct SignedRequest {
    std::string url;
    HttpHeaders headers;
};

struct UploadPart {
    std::int64_t number = 0;
    SignedRequest request;
};

// Either `request` is set for a single PUT, or `partSize` and `parts` describe a split one. If
// both come, `request` is used.
struct UploadStart {
    std::string id;
    std::optional<SignedRequest> request;
    std::optional<std::int64_t> partSize;
    std::vector<UploadPart> parts;
};

struct UploadState {
    std::string status;
    std::optional<std::string> reason;
};

// Headers the transport owns, or that would carry credentials the address does not need.
bool droppedPartHeader(std::string name) {
    // Header names are case-insensitive, so they are compared in lower case. The cast to unsigned
    // char matters because tolower is undefined for negative values.
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name == "host" || name == "content-length" || name == "transfer-encoding" || name == "connection" ||
           name == "authorization" || name == "cookie";
}

SignedRequest signedRequestFrom(const nlohmann::json& j) {
    json::requireObject(j, "request");
    SignedRequest request{json::requireString(j, "url"), {}};
    if (const auto* headers = json::optional(j, "headers")) {
        json::requireObject(*headers, "request.headers");
        // A dropped header is skipped before its value is read, so its value can't fail the
        // upload.
        for (auto it = headers->begin(); it != headers->end(); ++it)
            if (!droppedPartHeader(it.key()))
                request.headers.emplace_back(it.key(), json::asString(it.value(), "request.headers." + it.key()));
    }
    return request;
}

// Checked before any byte goes out: part numbers in range, starts inside the bytes.
UploadStart uploadStartFrom(const nlohmann::json& j, std::int64_t byteCount) {
    json::requireObject(j, "");
    UploadStart start;
    start.id = json::requireString(j, "id");
    // The id becomes a path segment in later calls, where these two would mean a directory.
    // Refusing them here stops the upload before any bytes are sent.
    if (start.id == "." || start.id == "..") throw DecodingError::dataCorrupted("id", "an id Tavren can't use");
    if (const auto* request = json::optional(j, "request")) start.request = signedRequestFrom(*request);
    start.partSize = json::optionalInt(j, "partSize");
    if (const auto* parts = json::optional(j, "parts")) {
        json::requireArray(*parts, "parts");
        for (const auto& part : *parts) {
            json::requireObject(part, "parts[]");
            UploadPart p{json::requireInt(part, "partNumber"), signedRequestFrom(json::require(part, "request"))};
            // Runs before the division below, which relies on a number of at least 1.
            if (p.number <= 0 || p.number > maxUploadParts)
                throw DecodingError::dataCorrupted("parts[].partNumber", "a part number out of range");
            if (start.partSize && *start.partSize > 0) {
                // (number - 1) × size > count, asked without a product that could overflow.
                if (p.number > 1 && *start.partSize > byteCount / (p.number - 1))
                    throw DecodingError::dataCorrupted("parts[].partNumber", "a part past the end of the file");
            }
            start.parts.push_back(std::move(p));
        }
    }
    return start;
}

UploadState uploadStateFrom(const nlohmann::json& j) {
    json::requireObject(j, "");
    return UploadState{json::requireString(j, "status"), json::optionalString(j, "reason")};
}

// Lives as long as some callback holds it. `nextPart` indexes start.parts, and `completed` gathers
// one entry per part sent, in the same order.
struct UploadRun {
    std::shared_ptr<const std::string> bytes;
    std::string filename;
    std::string id;
    UploadStart start;
    std::size_t nextPart = 0;
    nlohmann::ordered_json completed = nlohmann::ordered_json::array();
    int polls = 0;
    CancellationToken token;
    CloudDone<std::string> done;
};

} // namespace

void CloudSession::upload(std::string bytes, std::string filename, std::string purpose, CloudDone<std::string> done,
                          CloudCallOptions options) {
    // Held through a shared pointer so that copying the callbacks does not copy the whole file.
    auto shared = std::make_shared<const std::string>(std::move(bytes));
    run<std::string>(options, std::move(done),
                     [this, shared, filename = std::move(filename), purpose = std::move(purpose)](
                         const CancellationToken& token, CloudDone<std::string> d) {
                         uploadOnQueue(shared, filename, purpose, token, std::move(d));
                     });
}

// Builds the later stages as closures first, then sends the opening request whose reply sets them
// going. Every stage that fails calls `done` with the error and starts nothing further.
void CloudSession::uploadOnQueue(std::shared_ptr<const std::string> bytes, std::string filename, std::string purpose,
                                 const CancellationToken& token, CloudDone<std::string> done) {
    auto u = std::make_shared<UploadRun>();
    u->bytes = bytes;
    u->filename = filename;
    u->token = token;
    u->done = std::move(done);
    const auto count = static_cast<std::int64_t>(bytes->size());
    auto request = std::make_shared<CloudRequest>();
    request->method = "POST";
    request->path = "v1/uploads";
    // Keys in sorted order, as the server's own clients write them.
    request->body = jsonBody({{"bytes", count}, {"filename", filename}, {"purpose", purpose},
                              {"sha256", Sha256::hexOf(*bytes)}});
    // The error is made here, with status 422, and carries the server's reason when there is one.
    const auto refuse = [u](const std::optional<std::string>& reason) {
        u->done(failure<std::string>(CloudError(422, "upload_rejected",
                                                reason ? *reason : "The server did not accept " + u->filename + ".")));
    };
    // Reads one status reply: valid ends, checking and scanning wait, anything else is refused.
    auto checkState = std::make_shared<std::function<void(CloudResult<std::string>)>>();
    const std::weak_ptr<std::function<void(CloudResult<std::string>)>> weakCheck = checkState;
    *checkState = [this, u, refuse, weakCheck](CloudResult<std::string> reply) {
        if (reply.error) return u->done(failure<std::string>(reply.error));
        const auto state = decodeWith<UploadState>(*reply.value, uploadStateFrom);
        if (state.error) return u->done(failure<std::string>(state.error));
        if (state.value->status == "valid") return u->done(success(u->id));
        if (state.value->status != "checking" && state.value->status != "scanning") return refuse(state.value->reason);
        // A check still pending at the limit ends with the same upload_rejected error as a
        // refusal.
        if (u->polls >= uploadPollLimit) return refuse(state.value->reason);
        const double wait = u->polls < 20 ? 0.1 : 1.0;
        const auto check = weakCheck.lock();
        const std::weak_ptr<int> life = life_;
        queue_.after(wait, [this, u, check, life] {
            // Tested before `this` is touched, since the session may have gone during the wait.
            // The caller's `done` is not called in that case.
            if (life.expired()) return;
            // Cancelling does not cut the wait short; it is noticed here, once the delay is over.
            if (u->token.isCancelled()) return u->done(failure<std::string>(CancelledError()));
            ++u->polls;
            auto poll = std::make_shared<CloudRequest>();
            poll->path = idPath("v1/uploads/", u->id);
            callOnQueue(poll, u->token, *check);
        });
    };
    const auto complete = [this, u, checkState](nlohmann::ordered_json body) {
        auto request = std::make_shared<CloudRequest>();
        request->method = "POST";
        request->path = idPath("v1/uploads/", u->id) + "/complete";
        request->body = jsonBody(std::move(body));
        callOnQueue(request, u->token, [checkState](CloudResult<std::string> reply) { (*checkState)(reply); });
    };
    // Parts go one after another, in the order the server listed them.
    auto sendPart = std::make_shared<std::function<void()>>();
    // A strong pointer inside the function it points to would be a cycle and never be freed. The
    // transfer callback holds the locked copy, which keeps the function alive until the next part
    // starts.
    const std::weak_ptr<std::function<void()>> weakSend = sendPart;
    *sendPart = [this, u, complete, weakSend] {
        if (u->nextPart == u->start.parts.size()) return complete({{"parts", u->completed}});
        const auto& part = u->start.parts[u->nextPart];
        const auto size = static_cast<std::size_t>(*u->start.partSize);
        // The offset comes from the part's number, not its place in the list. With 10 bytes and a
        // size of 4, part 3 starts at 8 and the min cuts it to 2 bytes. uploadStartFrom has
        // checked that the offset is not past the end, which substr would answer by throwing.
        const auto from = static_cast<std::size_t>(part.number - 1) * size;
        const auto slice = u->bytes->substr(from, std::min(size, u->bytes->size() - from));
        const auto again = weakSend.lock();
        transfer("PUT", slice, part.request.url, part.request.headers, u->token,
                 [u, number = part.number, again](CloudResult<std::string> etag) {
                     if (etag.error) return u->done(failure<std::string>(etag.error));
                     // The etag of each PUT is kept with its part number, because the completion
                     // request lists both.
                     u->completed.push_back({{"partNumber", number}, {"etag", *etag.value}});
                     ++u->nextPart;
                     (*again)();
                 });
    };
    callOnQueue(request, token, [this, u, count, complete, sendPart](CloudResult<std::string> reply) {
        if (reply.error) return u->done(failure<std::string>(reply.error));
        // The byte count is passed in so that part offsets are checked while decoding, before the
        // first PUT.
        auto start = decodeWith<UploadStart>(*reply.value, [count](const nlohmann::json& j) { return uploadStartFrom(j, count); });
        if (start.error) return u->done(failure<std::string>(start.error));
        u->start = std::move(*start.value);
        u->id = u->start.id;
        if (u->start.request) {
            return transfer("PUT", *u->bytes, u->start.request->url, u->start.request->headers, u->token,
                            [u, complete](CloudResult<std::string> etag) {
                                if (etag.error) return u->done(failure<std::string>(etag.error));
                                complete(nlohmann::ordered_json::object());
                            });
        }
        // sendPart reads partSize without testing it, so it may only start after this check. With
        // no request and no parts, completion is asked for straight away.
        if (!u->start.parts.empty() && u->start.partSize && *u->start.partSize > 0) return (*sendPart)();
        complete(nlohmann::ordered_json::object());
    });
}

} // namespace quarn
