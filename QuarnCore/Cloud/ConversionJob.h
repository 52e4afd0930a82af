#pragma once

#include <exception>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "QuarnCore/STEP/STEPConversion.h"

namespace quarn {

class CloudError;

enum class ConversionKind { stepToMesh, designToStep };
const char* wireName(ConversionKind kind); // "step-to-mesh", "design-to-step"
std::optional<ConversionKind> conversionKindNamed(std::string_view text);

// One conversion as the server reports it.
struct ConversionJob {
    struct Download {
        std::string url;
        std::optional<std::string> expires;
        bool operator==(const Download&) const = default;
    };
    struct Failure {
        std::string code;
        std::optional<std::string> message;
        bool operator==(const Failure&) const = default;
    };

    std::string id;
    std::string kind;
    std::string status; // "queued", "running", "done", "failed", or an end without a result
    std::optional<std::string> createdAt;
    std::optional<std::string> expiresAt;
    std::optional<ConversionReport> report;
    std::optional<Download> download;
    std::optional<Failure> error;

    bool operator==(const ConversionJob&) const = default;
    bool isFinished() const { return status != "queued" && status != "running"; }

    // `id`, `kind` and `status` required; throws DecodingError.
    static ConversionJob fromJson(const nlohmann::json& j);
};

// The sentences every conversion failure is shown with.
namespace ConversionErrors {
const std::map<std::string, std::string>& messages();
// 401 "not_signed_in" with the conversion's own sentence.
CloudError notSignedIn();
// The trimmed server text when it has any, else the table's sentence, else a
// sentence naming the code.
std::string message(const std::string& code, const std::optional<std::string>& server);
// What the user is shown for any failure of a conversion: CloudErrors get
// their sentence, transport failures become "offline" or a cancellation.
std::exception_ptr wrap(std::exception_ptr error);
} // namespace ConversionErrors

} // namespace quarn
