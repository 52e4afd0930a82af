/*
 * Carries the session's HTTP traffic from a caller's request to its completion. An API call goes
 * through `call` onto the session queue, where callOnQueue decides whether the token may go along,
 * build makes the HTTP request and sendOnce runs it; a 401 to a request with a token leads to at
 * most one renewal and one repeat. Transfers to addresses given by the server skip build, so
 * neither token nor API headers are added to them. Session state is read on that queue without a
 * lock, except the observer and the installation id, which a mutex guards.
 */
#include "QuarnCore/Cloud/CloudSession.h"

#include <sys/utsname.h>

#include <cctype>
#include <charconv>
#include <fstream>
#include <sstream>

#include "QuarnCore/Cloud/CloudCategory.h"
#include "QuarnCore/Cloud/CloudLog.h"
#include "QuarnCore/Cloud/CloudSessionDetail.h"
#include "QuarnCore/Cloud/ConversionWakeups.h"
#include "QuarnCore/Foundation/WebUrl.h"
#include "QuarnCore/Foundation/JsonText.h"

namespace quarn {

using namespace cloud_detail;

namespace cloud_detail {

// An exception_ptr can't be inspected directly, so it is rethrown and caught by type. Null and
// other exception types both give nullopt; callOnQueue uses this to recognise an unverified email.
std::optional<CloudError> cloudErrorOf(const std::exception_ptr& error) {
    if (!error) return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const CloudError& e) {
        return e;
    } catch (...) {
        return std::nullopt;
    }
}

// Shared and const, so the first attempt and a repeat after a renewal can write the same body
// without copying it.
std::shared_ptr<const nlohmann::ordered_json> jsonBody(nlohmann::ordered_json value) {
    return std::make_shared<const nlohmann::ordered_json>(std::move(value));
}

// The first argument is where `error` puts the HTTP status; 0 marks a failure found on this side.
CloudError badID() { return CloudError(0, "bad_id", "The server sent an id Tavren can't use."); }

std::string idPath(const std::string& prefix, const std::string& id) {
    // Qt folds such segments away even percent-encoded: DELETE ".." would reach the parent.
    if (id == "." || id == "..") throw badID();
    return prefix + CloudSession::segment(id);
}

CloudError insecureAddress() {
    return CloudError(0, "insecure_url", "Use an https:// address to sign in to this server.");
}

// Transport failures of API calls pass on, except a reply past its cap, which can't be read.
std::exception_ptr apiFailure(std::exception_ptr error, std::size_t cap) {
    // `error` must not be null, since rethrowing a null pointer is undefined; the callers test it
    // first. The shift turns bytes into MiB: maxApiReply is 32 << 20, so the text says 32.
    try {
        std::rethrow_exception(error);
    } catch (const TransportError& e) {
        if (e.kind() == TransportError::Kind::tooLarge)
            return std::make_exception_ptr(
                CloudSession::unreadable("the reply is larger than " + std::to_string(cap >> 20) + " MiB."));
    } catch (...) {
    }
    return error;
}

} // namespace cloud_detail

namespace {

bool isLoopbackHost(const std::string& host) {
    return host == "127.0.0.1" || host == "localhost" || host == "[::1]" || host == "::1";
}

// The percent-escape of every byte outside `keep`.
std::string escapedExcept(std::string_view text, std::string_view keep) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // isalnum depends on the locale and is undefined for negative values, hence the unsigned
        // copy and the limit to ASCII. Bytes of a UTF-8 letter are escaped one by one: "é" is C3
        // A9 and becomes "%C3%A9".
        if (std::isalnum(c) && c < 0x80) {
            out += ch;
        } else if (c < 0x80 && keep.find(ch) != std::string_view::npos) {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

// A query part: only unreserved characters stay, so a value can't add items.
std::string queryEscaped(std::string_view text) { return escapedExcept(text, "-._~"); }

// Names match without regard to case, as HTTP has it. A match keeps its place and spelling and
// takes the new value, so "accept" replaces the value of "Accept" instead of adding a second
// header.
void setHeader(HttpHeaders& headers, const std::string& name, const std::string& value) {
    for (auto& [n, v] : headers) {
        if (n.size() == name.size() &&
            std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
            v = value;
            return;
        }
    }
    headers.emplace_back(name, value);
}

// Paths whose requests carry a password or a refresh token.
bool carriesSecretBody(const std::string& path) {
    // Whole paths are compared, without the query, which CloudRequest keeps apart. A new path that
    // sends a password or refresh token belongs in this list, or callOnQueue lets it go over plain
    // http when `signedIn` is false.
    for (const char* p : {"v1/auth/login", "v1/auth/register", "v1/auth/refresh", "v1/auth/revoke", "v1/me/delete"})
        if (path == p) return true;
    return false;
}


// One request through a transport; `then` runs once on `queue`, unless `life` is gone.
struct SessionFlight {
    // Empty until the flight exists, because the stream's handlers capture the flight.
    std::optional<AsyncStream<HttpResponse>> stream;
    std::optional<HttpResponse> got;
    std::function<void(std::optional<HttpResponse>, std::exception_ptr)> then;
    // Set by whichever comes first, the end of the stream or a cancellation; the later one then
    // does nothing.
    bool landed = false;
    CancellationToken token;
    // 0 means that no cancel callback is registered.
    CancellationToken::CallbackId hook = 0;
};

void sendOnce(HttpTransport& transport, TaskQueue& queue, HttpRequest request, const CancellationToken& token,
              std::weak_ptr<int> life, std::function<void(std::optional<HttpResponse>, std::exception_ptr)> then) {
    auto flight = std::make_shared<SessionFlight>();
    flight->then = std::move(then);
    flight->token = token;
    TaskQueue* q = &queue;
    // The single exit of a flight, for success, failure and cancellation alike.
    const auto land = [flight, q, life](std::exception_ptr error) {
        if (flight->landed) return;
        flight->landed = true;
        // Otherwise a token that outlives the request would go on holding this flight through its
        // callback.
        if (flight->hook) flight->token.removeCallback(flight->hook);
        auto then = std::move(flight->then);
        auto got = std::move(flight->got);
        // The stream's handlers hold the flight: let go of it outside them.
        q->post([flight] { flight->stream.reset(); });
        // Callbacks of a session capture its bare `this`, so they must not run once it is gone.
        // The cleanup above happens either way.
        if (life.expired()) return;
        // A stream can end without error and without a reply. Making that a failure gives `then`
        // either a reply or an error, which lets its callers dereference the reply after testing
        // only the error.
        if (!error && !got)
            error = std::make_exception_ptr(TransportError(TransportError::Kind::other, "", "no reply"));
        if (error) return then(std::nullopt, error);
        then(std::move(got), nullptr);
    };
    flight->stream.emplace(transport.send(std::move(request)));
    // The reply is only stored here; `land` delivers it when the stream ends, so an error after
    // the reply still counts as a failure.
    flight->stream->consume(queue, [flight](HttpResponse r) { flight->got = std::move(r); }, land);
    flight->hook = token.onCancel([flight, q, land] {
        // Posted so that the flight is touched on the queue, like everywhere else. The request may
        // land before this task gets its turn, hence the second look at `landed`.
        q->post([flight, land] {
            if (flight->landed) return;
            if (flight->stream) flight->stream->cancel();
            // Reports the cancellation at once, without waiting for the stream to wind down.
            land(std::make_exception_ptr(CancelledError()));
        });
    });
}


// Only 200 to 299 count as success, so a 304 or a redirect that was not followed ends as a
// CloudError.
CloudResult<std::string> readReply(const HttpResponse& reply) {
    if (reply.head.status >= 200 && reply.head.status <= 299) return success(reply.body);
    return failure<std::string>(CloudSession::error(reply.head.status, reply.body));
}

// A file that can't be opened gives "", which sends osVersionFrom on to the kernel's release.
std::string readFileText(const char* path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// "major.minor" from the leading numbers of a version text, or "".
std::string majorMinor(std::string_view text) {
    // "22.04" gives "22.4", since the parts are read as numbers; "12" gives "12.0" and "6.8.0-45"
    // gives "6.8". Text that doesn't start with a number, or whose first number overflows an int,
    // gives "".
    int major = 0, minor = 0;
    const char* p = text.data();
    const char* end = p + text.size();
    auto r = std::from_chars(p, end, major);
    if (r.ec != std::errc()) return {};
    if (r.ptr < end && *r.ptr == '.') {
        const auto m = std::from_chars(r.ptr + 1, end, minor);
        if (m.ec != std::errc()) minor = 0;
    }
    return std::to_string(major) + "." + std::to_string(minor);
}

} // namespace

// `tokens_` is read from `config_`, as the parameter has been moved from; that works because
// `config_` is declared first. The transport and the queue are held by reference and must outlive
// the session.
CloudSession::CloudSession(Config config, HttpTransport& transport, TaskQueue& queue)
    : config_(std::move(config)), transport_(transport), queue_(queue), tokens_(config_.tokens),
      wakeups_(ConversionWakeups::make(queue)) {
    std::string os = config_.osVersion;
    // A configured version wins, and the system is then not asked. If uname fails too, the empty
    // kernel text leads to "0.0".
    if (os.empty()) {
        utsname names{};
        const std::string kernel = ::uname(&names) == 0 ? names.release : "";
        os = osVersionFrom(readFileText("/etc/os-release"), kernel);
    }
    clientHeader_ = makeClientHeader(config_.clientVersion, config_.platform, os);
}

// Destroying `life_` is what silences open requests: sendOnce holds it weakly and skips the
// callback once it has expired.
CloudSession::~CloudSession() = default;

// For example "Quarn/2.1 (Linux 22.4)".
std::string CloudSession::makeClientHeader(const std::string& version, const std::string& platform,
                                           const std::string& osVersion) {
    return "Quarn/" + version + " (" + platform + " " + osVersion + ")";
}

std::string CloudSession::osVersionFrom(std::string_view osRelease, std::string_view kernelRelease) {
    std::string_view rest = osRelease;
    while (!rest.empty()) {
        // The last line may lack a newline: substr then takes all that is left, and `rest` becomes
        // empty to end the loop.
        const auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!line.starts_with("VERSION_ID=")) continue;
        // 11 is the length of "VERSION_ID=".
        line.remove_prefix(11);
        // Strips one matching pair of quotes. The size test keeps a lone quote character from
        // being taken for both ends.
        if (line.size() >= 2 && (line.front() == '"' || line.front() == '\'') && line.back() == line.front())
            line = line.substr(1, line.size() - 2);
        // A value without a leading number doesn't end the search; later lines and then the
        // kernel's release still get their chance.
        if (const auto v = majorMinor(line); !v.empty()) return v;
    }
    const auto v = majorMinor(kernelRelease);
    return v.empty() ? "0.0" : v;
}

std::optional<std::string> CloudSession::installationID() const {
    const std::lock_guard guard(boxLock_);
    return installation_;
}

// Requests already built keep the id they were given; build reads it afresh for each one.
void CloudSession::setInstallationID(std::optional<std::string> id) {
    const std::lock_guard guard(boxLock_);
    installation_ = std::move(id);
}

void CloudSession::watch(Observer observer) {
    // Declared outside the locked block so that the old observer is destroyed after the lock is
    // released. Its captures may run code that calls back into the session, and `boxLock_` is not
    // recursive.
    Observer old;
    {
        const std::lock_guard guard(boxLock_);
        old = std::move(observer_);
        observer_ = std::move(observer);
    }
}

std::string CloudSession::segment(std::string_view text) {
    // RFC 3986 pchar without "/": unreserved, sub-delims, ":" and "@".
    return escapedExcept(text, "-._~!$&'()*+,;=:@");
}

CloudError CloudSession::unreadable(const std::string& description) {
    return CloudError(0, "unreadable", "The Library server sent a reply Tavren can't read: " + description);
}

// The envelope counts only when both code and message are strings. A 403 with
// {"error":{"code":"quota","message":"Full"}} gives the code "quota"; a 502 with an HTML page
// gives "http_502". The raw bytes go along in both cases.
CloudError CloudSession::error(int status, const std::string& bytes) {
    const auto parsed = quarn::json::tryParse(bytes);
    if (parsed.is_object()) {
        const auto it = parsed.find("error");
        if (it != parsed.end() && it->is_object()) {
            const auto code = it->find("code");
            const auto message = it->find("message");
            if (code != it->end() && code->is_string() && message != it->end() && message->is_string())
                return CloudError(status, code->get<std::string>(), message->get<std::string>(), bytes);
        }
    }
    return CloudError(status, "http_" + std::to_string(status),
                      "The Library server returned an error (" + std::to_string(status) + ").", bytes);
}

// Without a result the request goes out with no Authorization header, and callOnQueue doesn't try
// a renewal on a 401.
std::optional<std::string> CloudSession::bearerFor(const std::string& path) const {
    if (!tokens_) return std::nullopt;
    // The signed-in resend is the one account path that must say whose account it is.
    if (path.starts_with("v1/auth/") && path != "v1/auth/verify-email/resend") return std::nullopt;
    return tokens_->accessToken;
}

bool CloudSession::insecureForSecrets() const {
    const auto url = WebUrl::parse(config_.baseURL);
    // An address that can't be parsed counts as insecure, so no secret is sent on a guess.
    if (!url) return true;
    if (url->scheme == "https") return false;
    return !(url->scheme == "http" && isLoopbackHost(url->host));
}

HttpRequest CloudSession::build(const CloudRequest& request, const std::optional<std::string>& bearer) const {
    HttpRequest http;
    std::string url = config_.baseURL;
    // A base ending in "/api" or in "/api/" gives the same "/api/v1/…".
    if (url.empty() || url.back() != '/') url += '/';
    url += request.path;
    if (!request.query.empty()) {
        url += '?';
        for (std::size_t i = 0; i < request.query.size(); ++i) {
            if (i) url += '&';
            url += queryEscaped(request.query[i].name);
            // An item without a value sends its bare name, while an empty value sends "name=".
            if (request.query[i].value) url += "=" + queryEscaped(*request.query[i].value);
        }
    }
    http.url = std::move(url);
    http.method = request.method;
    http.timeout = apiTimeout;
    http.maxReplyBytes = maxApiReply;
    // A password, a refresh token or the session may be in it: only this server may have it.
    http.sameOriginRedirectsOnly = true;
    http.noCache = request.path.starts_with("v1/toolsync") || request.path.starts_with("v1/prefs") ||
                   request.path.starts_with("v1/files");
    http.headers.emplace_back("Quarn-Client", clientHeader_);
    if (const auto id = installationID()) http.headers.emplace_back("X-Tavren-Installation", *id);
    http.headers.emplace_back("Accept", "application/json");
    if (bearer) http.headers.emplace_back("Authorization", "Bearer " + *bearer);
    // `body` wins when both kinds are set. dump throws on a string that isn't valid UTF-8, which
    // the callers of build turn into a failure of the call.
    if (request.body) {
        try {
            http.body = request.body->dump();
        } catch (const nlohmann::json::exception& e) {
            throw EncodingError(std::string("The request couldn't be written: ") + e.what());
        }
        http.headers.emplace_back("Content-Type", "application/json");
    } else if (request.rawBody) {
        http.body = *request.rawBody;
        http.headers.emplace_back("Content-Type", "application/json");
    }
    for (const auto& [name, value] : request.headers) setHeader(http.headers, name, value);
    return http;
}

void CloudSession::send(HttpRequest request, const CancellationToken& token, Reply then) {
    sendOnce(transport_, queue_, std::move(request), token, life_, std::move(then));
}

void CloudSession::call(CloudRequest request, CloudDone<std::string> done, CloudCallOptions options) {
    // Shared because the same request may be built a second time by `repeat`.
    auto shared = std::make_shared<const CloudRequest>(std::move(request));
    run<std::string>(options, std::move(done), [this, shared](const CancellationToken& token, CloudDone<std::string> d) {
        callOnQueue(shared, token, std::move(d));
    });
}

// Must run on the session queue, as it reads `tokens_`. It may call `done` before it returns, when
// the request is refused unsent.
void CloudSession::callOnQueue(std::shared_ptr<const CloudRequest> request, const CancellationToken& token,
                               CloudDone<std::string> done) {
    if (request->signedIn && !tokens_) return done(failure<std::string>(CloudError::notSignedIn()));
    auto bearer = bearerFor(request->path);
    // Over plain http to another host, a request that needs the session or carries a secret body
    // is refused.
    if (insecureForSecrets() && (bearer || carriesSecretBody(request->path))) {
        if (request->signedIn || carriesSecretBody(request->path))
            return done(failure<std::string>(insecureAddress()));
        bearer.reset(); // an anonymous read may use plain http, without the session
    }
    HttpRequest http;
    try {
        http = build(*request, bearer);
    } catch (...) {
        return done(failure<std::string>(std::current_exception()));
    }
    send(std::move(http), token,
         [this, request, bearer, token, done](std::optional<HttpResponse> reply, std::exception_ptr error) {
             if (error) return done(failure<std::string>(apiFailure(error, maxApiReply)));
             // A 401 to a request that carried no token is final, as there is nothing to renew.
             if (reply->head.status != 401 || !bearer) return done(readReply(*reply));
             // Kept because the reply is gone by the time the renewal ends, and this body may be
             // what the caller gets to see.
             const std::string firstBody = reply->body;
             // Passes the token that was refused. A renewed one leads to a signed-in repeat;
             // without one, a request that needs the session fails with the first 401, and any
             // other is repeated anonymously.
             refreshOnQueue(bearer, [this, request, token, done, firstBody](CloudResult<bool> renewed) {
                 if (renewed.error) {
                     const auto cloud = cloudErrorOf(renewed.error);
                     // An unverified account must not block what works without signing in, so such
                     // a request goes again without the session.
                     if (!request->signedIn && cloud && cloud->isEmailUnverified())
                         return repeat(request, false, token, done);
                     return done(failure<std::string>(renewed.error));
                 }
                 if (*renewed.value) return repeat(request, true, token, done);
                 if (request->signedIn) return done(failure<std::string>(CloudSession::error(401, firstBody)));
                 repeat(request, false, token, done);
             });
         });
}

void CloudSession::repeat(std::shared_ptr<const CloudRequest> request, bool withSession,
                          const CancellationToken& token, CloudDone<std::string> done) {
    // Asks bearerFor again to pick up the renewed token. A 401 to this attempt goes straight to
    // `done`, so a server that keeps refusing can't cause a loop.
    auto bearer = withSession ? bearerFor(request->path) : std::nullopt;
    if (bearer && insecureForSecrets()) return done(failure<std::string>(insecureAddress()));
    HttpRequest http;
    try {
        http = build(*request, bearer);
    } catch (...) {
        return done(failure<std::string>(std::current_exception()));
    }
    send(std::move(http), token, [done](std::optional<HttpResponse> reply, std::exception_ptr error) {
        if (error) return done(failure<std::string>(apiFailure(error, maxApiReply)));
        done(readReply(*reply));
    });
}

void CloudSession::transfer(const std::string& method, std::string bytes, const std::string& url, HttpHeaders headers,
                            const CancellationToken& token, CloudDone<std::string> done, std::string bodyFile,
                            std::string saveTo, HttpProgress progress) {
    // PUT is the one method treated as an upload; it selects the error text, the reply cap and
    // what success yields.
    const bool upload = method == "PUT";
    const auto parsed = WebUrl::parse(url);
    // The address comes from the server, so it is checked before any bytes leave: https, or
    // loopback http where the configuration allows it.
    const bool usable = parsed && !parsed->host.empty() &&
                        (parsed->scheme == "https" || (config_.allowLoopbackHttpTransfers && parsed->scheme == "http" &&
                                                       isLoopbackHost(parsed->host)));
    if (!usable)
        return done(failure<std::string>(CloudError(0, "bad_url",
                                                    upload ? "The server sent an upload address Tavren can't use."
                                                           : "The server sent a download address Tavren can't use.")));
    HttpRequest http;
    http.url = url;
    http.method = method;
    http.timeout = transferTimeout;
    http.headers = std::move(headers);
    http.body = std::move(bytes);
    http.bodyFile = std::move(bodyFile);
    http.saveTo = std::move(saveTo);
    http.progress = std::move(progress);
    http.maxReplyBytes = upload ? maxApiReply : maxFetchedReply;
    send(std::move(http), token, [done, upload](std::optional<HttpResponse> reply, std::exception_ptr error) {
        if (error) return done(failure<std::string>(apiFailure(error, upload ? maxApiReply : maxFetchedReply)));
        if (reply->head.status < 200 || reply->head.status > 299)
            return done(failure<std::string>(CloudSession::error(reply->head.status, reply->body)));
        if (!upload) return done(success(std::move(reply->body)));
        // An upload yields its ETag header, or "" when the reply has none.
        done(success(httpHeader(reply->head.headers, "ETag").value_or("")));
    });
}

void CloudSession::put(std::string bytes, std::string url, HttpHeaders headers, CloudDone<std::string> done,
                       CloudCallOptions options) {
    // The closure is mutable so it can move the bytes on without a copy, which makes it good for
    // one run only.
    run<std::string>(options, std::move(done),
                     [this, bytes = std::move(bytes), url = std::move(url),
                      headers = std::move(headers)](const CancellationToken& token, CloudDone<std::string> d) mutable {
                         transfer("PUT", std::move(bytes), url, std::move(headers), token, std::move(d));
                     });
}

void CloudSession::fetch(std::string url, CloudDone<std::string> done, CloudCallOptions options) {
    run<std::string>(options, std::move(done),
                     [this, url = std::move(url)](const CancellationToken& token, CloudDone<std::string> d) {
                         transfer("GET", {}, url, {}, token, std::move(d));
                     });
}

void CloudSession::download(std::string url, std::string destination, CloudDone<CloudNothing> done,
                            CloudCallOptions options, HttpProgress progress) {
    run<CloudNothing>(options, std::move(done),
                      [this, url = std::move(url), destination = std::move(destination),
                       progress = std::move(progress)](const CancellationToken& token, CloudDone<CloudNothing> d) {
                          // The empty argument before `destination` is `bodyFile`; the two are
                          // both strings, so swapping them would still compile.
                          transfer("GET", {}, url, {}, token, ignoringReply(std::move(d)), {}, destination, progress);
                      });
}

void CloudSession::isServer(const std::string& url, HttpTransport& transport, TaskQueue& queue,
                            std::function<void(bool)> done) {
    HttpRequest http;
    http.url = url + (url.empty() || url.back() != '/' ? "/" : "") + "v1/categories";
    http.timeout = probeTimeout;
    http.maxReplyBytes = maxApiReply;
    http.sameOriginRedirectsOnly = true;
    http.headers = {{"Accept", "application/json"}};
    // Stands in for a session's `life_`. The callback captures it too, because sendOnce keeps only
    // a weak pointer and would otherwise drop the answer once this function returns.
    auto alive = std::make_shared<int>(0);
    sendOnce(transport, queue, std::move(http), CancellationToken(), alive,
             [done, alive](std::optional<HttpResponse> reply, std::exception_ptr error) {
                 if (error || reply->head.status != 200) return done(false);
                 // A 200 alone proves little, since an unrelated web server may give one for any
                 // path; the body must also decode as categories.
                 const auto read = decodeWith<std::vector<CloudCategory>>(reply->body, CloudCategory::listFromJson);
                 done(!read.error);
             });
}

} // namespace quarn
