#include <nlohmann/json.hpp>

#include "QuarnCore/Cloud/CloudSession.h"
#include "QuarnCore/Cloud/CloudSessionDetail.h"
#include "QuarnCore/CloudFiles/CloudFilesJson.h"
#include "QuarnCore/CloudFiles/CloudFilesWire.h"
#include "QuarnCore/Foundation/JsonText.h"

namespace quarn {

using Json = nlohmann::json;
using namespace cloud_detail;

namespace CloudFilesWire {

namespace {

// Part numbers the storage protocols accept.
constexpr std::int64_t maxPartNumber = 10'000;

} // namespace

std::string encodeStart(const CloudFileUploadRequest& request) {
    Json body = Json::object(); // members come out sorted by name
    body["path"] = request.path;
    body["kind"] = std::string(cloudFileKindRawValue(request.kind));
    body["bytes"] = request.bytes;
    body["sha256"] = request.sha256;
    body["device"] = request.device;
    if (request.baseRev) body["baseRev"] = *request.baseRev;
    return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<CloudSignedRequest> signedRequest(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    const Json* url = member(value, "url");
    if (!url || !url->is_string()) return std::nullopt;
    CloudSignedRequest request;
    request.url = url->get<std::string>();
    if (const Json* method = member(value, "method"); method && method->is_string())
        request.method = method->get<std::string>();
    if (const Json* headers = member(value, "headers"); headers && headers->is_object()) {
        std::map<std::string, std::string> all;
        bool texts = true;
        for (const auto& [name, text] : headers->items()) {
            if (!text.is_string()) {
                texts = false;
                break;
            }
            all[name] = text.get<std::string>();
        }
        if (texts) request.headers = std::move(all);
    }
    return request;
}

CloudFileUploadStart parseStart(const std::string& bytes) {
    const Json reply = quarn::json::tryParse(bytes);
    if (reply.is_discarded() || !reply.is_object()) throw unreadable("start");
    CloudFileUpload upload;
    if (const Json* request = member(reply, "request"); request && request->is_object())
        upload.request = signedRequest(*request);
    if (const Json* parts = member(reply, "parts"); parts && parts->is_array()) {
        for (const auto& element : *parts) {
            if (!element.is_object()) continue;
            const auto number = int64(member(element, "partNumber"));
            const Json* request = member(element, "request");
            const auto signed_ = request ? signedRequest(*request) : std::nullopt;
            if (!number || !signed_) continue;
            if (*number <= 0 || *number > maxPartNumber) throw unreadable("start");
            upload.parts.push_back({*number, *signed_});
        }
    }
    if (!upload.request && upload.parts.empty()) {
        if (auto row = fileRow(reply)) return CloudFileUploadStart{std::move(row), std::nullopt};
        throw unreadable("start");
    }
    const Json* id = member(reply, "uploadId");
    if (!id || !id->is_string()) id = member(reply, "id");
    if (!id || !id->is_string()) throw unreadable("start");
    upload.id = id->get<std::string>();
    upload.partSize = int64(member(reply, "partSize"));
    // A part size of nothing or less would send no bytes, or read before the file.
    if (upload.partSize && *upload.partSize <= 0) throw unreadable("start");
    return CloudFileUploadStart{std::nullopt, std::move(upload)};
}

std::optional<CloudFile> conflictRow(const std::string& bytes) {
    const Json reply = quarn::json::tryParse(bytes);
    if (reply.is_discarded() || !reply.is_object()) return std::nullopt;
    if (const Json* error = member(reply, "error"); error && error->is_object())
        if (auto row = fileRow(*error)) return row;
    return fileRow(reply);
}

std::optional<std::string> status(const std::string& bytes) {
    const Json reply = quarn::json::tryParse(bytes);
    if (reply.is_discarded() || !reply.is_object()) return std::nullopt;
    const Json* value = member(reply, "status");
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::string encodeCompletion(const std::vector<CloudUploadedPart>& parts) {
    Json body = Json::object();
    if (!parts.empty()) {
        Json list = Json::array();
        for (const auto& part : parts) list.push_back(Json{{"partNumber", part.number}, {"etag", part.etag}});
        body["parts"] = std::move(list);
    }
    return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace CloudFilesWire

namespace {

// A 409 of an upload step carries the row that stands there now.
std::exception_ptr conflictOr(std::exception_ptr error) {
    const auto cloud = cloudErrorOf(error);
    if (!cloud || cloud->status != 409) return error;
    return std::make_exception_ptr(
        CloudFileConflict(cloud->body ? CloudFilesWire::conflictRow(*cloud->body) : std::nullopt));
}

HttpHeaders headersOf(const CloudSignedRequest& request) {
    return HttpHeaders(request.headers.begin(), request.headers.end());
}

struct Completion {
    std::shared_ptr<const CloudRequest> request;
    double waited = 0;
    CancellationToken token;
    CloudDone<CloudFile> done;
};

} // namespace

void CloudSession::startFileUpload(CloudFileUploadRequest upload, CloudDone<CloudFileUploadStart> done,
                                   CloudCallOptions options) {
    CloudRequest request;
    request.method = "POST";
    request.path = "v1/files";
    request.rawBody = CloudFilesWire::encodeStart(upload);
    request.headers = {{"Content-Type", "application/json"}};
    call(std::move(request),
         [done = std::move(done)](CloudResult<std::string> reply) {
             if (reply.error) return done(failure<CloudFileUploadStart>(conflictOr(reply.error)));
             try {
                 done(success(CloudFilesWire::parseStart(*reply.value)));
             } catch (...) {
                 done(failure<CloudFileUploadStart>(std::current_exception()));
             }
         },
         options);
}

void CloudSession::sendUploadBytes(std::string bytes, CloudSignedRequest request, CloudDone<std::string> done,
                                   CloudCallOptions options) {
    put(std::move(bytes), request.url, headersOf(request), std::move(done), options);
}

void CloudSession::sendUploadFile(std::string path, CloudSignedRequest request, CloudDone<std::string> done,
                                  CloudCallOptions options) {
    run<std::string>(options, std::move(done),
                     [this, path = std::move(path), request = std::move(request)](const CancellationToken& token,
                                                                                  CloudDone<std::string> d) {
                         transfer("PUT", {}, request.url, headersOf(request), token, std::move(d), path);
                     });
}

void CloudSession::completeFileUpload(std::string uploadID, std::vector<CloudUploadedPart> parts,
                                      CloudDone<CloudFile> done, CloudCallOptions options) {
    auto request = std::make_shared<CloudRequest>();
    request->method = "POST";
    request->path = "v1/files/uploads/" + segment(uploadID) + "/complete";
    request->rawBody = CloudFilesWire::encodeCompletion(parts);
    request->headers = {{"Content-Type", "application/json"}};
    run<CloudFile>(options, std::move(done), [this, request](const CancellationToken& token, CloudDone<CloudFile> d) {
        auto state = std::make_shared<Completion>(Completion{request, 0, token, std::move(d)});
        auto attempt = std::make_shared<std::function<void()>>();
        const std::weak_ptr<std::function<void()>> weakAttempt = attempt;
        const std::weak_ptr<int> life = life_;
        // The attempt keeps itself alive through the callbacks it hands out, and lets go at the end.
        *attempt = [this, state, weakAttempt, life] {
            auto self = weakAttempt.lock();
            callOnQueue(state->request, state->token, [this, state, self, life](CloudResult<std::string> reply) mutable {
                auto finish = [&](CloudResult<CloudFile> result) {
                    state->done(std::move(result));
                    *self = nullptr; // breaks the cycle
                };
                if (reply.error) return finish(failure<CloudFile>(conflictOr(reply.error)));
                if (auto row = CloudFilesWire::parseRow(*reply.value)) return finish(success(std::move(*row)));
                if (CloudFilesWire::status(*reply.value) != "checking" || state->waited >= 600)
                    return finish(failure<CloudFile>(CloudFilesWire::unreadable("complete")));
                const double wait = state->waited < 5 ? 0.5 : 2.0;
                state->waited += wait;
                queue_.after(wait, [state, self, life] {
                    if (life.expired()) return;
                    if (state->token.isCancelled()) {
                        state->done(failure<CloudFile>(CancelledError()));
                        *self = nullptr;
                        return;
                    }
                    (*self)();
                });
            });
        };
        (*attempt)();
    });
}

} // namespace quarn
