/*
 * Turns the server's JSON for a conversion into a ConversionJob, and turns failures into the
 * sentences a user reads. Parsing insists on the required fields and leaves absent optional ones
 * empty. On the failure side, wrap sorts an exception by its type and rebuilds cloud errors
 * through message, which tries the server's own text, then the fixed table, then a sentence built
 * from the code. The table is the only state kept here, and it isn't changed once built.
 */
#include "QuarnCore/Cloud/ConversionJob.h"

#include "QuarnCore/Cloud/CloudError.h"
#include "QuarnCore/Foundation/Cancellation.h"
#include "QuarnCore/Foundation/Json.h"
#include "QuarnCore/Platform/HttpTransport.h"

namespace quarn {

// Any value but stepToMesh comes out as "design-to-step", so a third kind would need its own
// branch here and a matching spelling in conversionKindNamed.
const char* wireName(ConversionKind kind) {
    return kind == ConversionKind::stepToMesh ? "step-to-mesh" : "design-to-step";
}

// The match is exact, case included; anything else, the empty string too, gives nullopt rather
// than an exception.
std::optional<ConversionKind> conversionKindNamed(std::string_view text) {
    if (text == "step-to-mesh") return ConversionKind::stepToMesh;
    if (text == "design-to-step") return ConversionKind::designToStep;
    return std::nullopt;
}

ConversionJob ConversionJob::fromJson(const nlohmann::json& j) {
    json::requireObject(j, "");
    ConversionJob job;
    job.id = json::requireString(j, "id");
    // Kind and status stay plain strings, so a value this code doesn't know still parses.
    // isFinished then counts an unknown status as finished.
    job.kind = json::requireString(j, "kind");
    job.status = json::requireString(j, "status");
    job.createdAt = json::optionalString(j, "createdAt");
    job.expiresAt = json::optionalString(j, "expiresAt");
    if (const auto* report = json::optional(j, "report")) job.report = ConversionReport::fromJson(*report);
    if (const auto* download = json::optional(j, "download")) {
        json::requireObject(*download, "download");
        // Once a download is present its url is required, while its expiry may be missing. The
        // error below follows the same pattern with code and message.
        job.download = Download{json::requireString(*download, "url"), json::optionalString(*download, "expires")};
    }
    if (const auto* error = json::optional(j, "error")) {
        json::requireObject(*error, "error");
        job.error = Failure{json::requireString(*error, "code"), json::optionalString(*error, "message")};
    }
    return job;
}

namespace ConversionErrors {

// The table is built on the first call and shared by later ones. notSignedIn and wrap read
// "not_signed_in" and "offline" with at(), which throws if either key is removed.
const std::map<std::string, std::string>& messages() {
    static const std::map<std::string, std::string> table = {
        {"bad_kind", "Quarn Cloud doesn't know this kind of conversion. Update Tavren and try again."},
        {"upload_required", "The STEP file wasn't uploaded. Try again."},
        {"wrong_purpose", "The STEP file was uploaded for something else. Try again."},
        {"bad_design", "Quarn Cloud couldn't build the part from this design."},
        {"bad_request", "Quarn Cloud couldn't read the request. Update Tavren and try again."},
        {"unauthorized", "Sign in again to use Quarn Cloud (Account in the toolbar)."},
        {"not_found", "Quarn Cloud no longer has this file or conversion. Try again."},
        {"upload_not_ready", "The upload is still being checked. Try again in a moment."},
        {"quota_exceeded", "You've used today's Quarn Cloud conversions. Try again tomorrow."},
        {"rate_limited", "Too many requests to Quarn Cloud. Wait a minute and try again."},
        {"conversion_disabled", "Quarn Cloud conversions are switched off at the moment."},
        {"conversion_busy", "Quarn Cloud has done all the conversions it can for today. Try again tomorrow."},
        {"step_unreadable", "Quarn Cloud couldn't read this STEP file."},
        {"no_shape", "The STEP file has no solids or surfaces to convert."},
        {"too_detailed", "The model is too detailed to convert (over 4 million triangles)."},
        {"timeout", "The conversion took more than 5 minutes: the model is too complex."},
        {"boolean_failed", "One of the cuts couldn't be applied to the solid."},
        {"input_missing", "Quarn Cloud lost the file before converting it. Try again."},
        {"output_failed", "Quarn Cloud couldn't store the result. Try again."},
        {"busy", "Quarn Cloud is busy converting other files. Try again in a minute."},
        {"converter_error", "The converter failed. Try again shortly."},
        {"interrupted", "Quarn Cloud restarted during the conversion. Try again."},
        {"upload_rejected", "Quarn Cloud didn't accept the file."},
        {"cancelled", "The conversion was canceled."},
        {"expired", "The result has already been deleted from Quarn Cloud. Convert again."},
        {"conversion_timeout", "Quarn Cloud didn't finish within 15 minutes. Try again later."},
        {"offline", "Quarn Cloud can't be reached. Check the connection and try again."},
        {"not_signed_in", "Sign in to convert with Quarn Cloud (Account in the toolbar)."},
    };
    return table;
}

CloudError notSignedIn() { return CloudError(401, "not_signed_in", messages().at("not_signed_in")); }

std::string message(const std::string& code, const std::optional<std::string>& server) {
    if (server) {
        const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
        // The view points into the caller's string, so trimming only moves its two ends and
        // nothing is copied until the return.
        std::string_view text = *server;
        while (!text.empty() && blank(text.front())) text.remove_prefix(1);
        while (!text.empty() && blank(text.back())) text.remove_suffix(1);
        // Text made up of blanks has been trimmed to nothing by now and falls through to the
        // table, as if the server had sent none.
        if (!text.empty()) return std::string(text);
    }
    const auto& table = messages();
    if (const auto it = table.find(code); it != table.end()) return it->second;
    // The prefix is five characters long, so "http_502" leaves "502" and reads "Quarn Cloud
    // returned an error (502)".
    if (code.starts_with("http_")) return "Quarn Cloud returned an error (" + code.substr(5) + "). Try again shortly.";
    return "Quarn Cloud couldn't finish the conversion (" + code + ").";
}

std::exception_ptr wrap(std::exception_ptr error) {
    try {
        // An exception_ptr can't be inspected directly, so it is thrown again and sorted by the
        // catch clauses. It must not be null.
        std::rethrow_exception(error);
    } catch (const CancelledError&) {
        return error;
    } catch (const CloudError& e) {
        // For an "http_" code the error's own message is dropped, so the user gets the generic
        // sentence with the number. Status and code are kept either way.
        const auto server = e.code.starts_with("http_") ? std::nullopt : std::optional(e.message);
        return std::make_exception_ptr(CloudError(e.status, e.code, message(e.code, server)));
    } catch (const TransportError& e) {
        // A cancel noticed by the transport becomes the same CancelledError as the one passed
        // through above, so callers have one type to look for.
        if (e.kind() == TransportError::Kind::cancelled) return std::make_exception_ptr(CancelledError());
        return std::make_exception_ptr(CloudError(0, "offline", messages().at("offline")));
    } catch (...) {
        return error;
    }
}

} // namespace ConversionErrors

} // namespace quarn
