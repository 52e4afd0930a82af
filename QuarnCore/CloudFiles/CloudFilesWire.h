#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuarnCore/Cloud/CloudError.h"
#include "QuarnCore/CloudFiles/CloudFilesServer.h"

// Lenient readers and writers of the files API's JSON: mistyped optional members
// take their defaults, only required ones make a reply unreadable.
namespace quarn::CloudFilesWire {

// "The Tavren server sent a files reply Tavren can't read (<word>). Nothing was changed."
CloudError unreadable(const std::string& word);

std::optional<std::int64_t> int64(const nlohmann::json* value);
// Seconds since 2001; numbers are seconds since 1970, milliseconds above 1e11.
std::optional<double> date(const nlohmann::json* value);
// A row whose id, path or rev is missing, or whose id is "", "." or "..", reads as none.
std::optional<CloudFile> file(const nlohmann::json& row);
// "file", then "current", then the object itself when it has "path".
std::optional<CloudFile> fileRow(const nlohmann::json& reply);

CloudFilesChanges parseChanges(const std::string& bytes);
std::optional<std::string> parseDownload(const std::string& bytes);
CloudFilesUsage parseUsage(const std::string& bytes);
std::optional<CloudFile> parseRow(const std::string& bytes);

std::string encodeStart(const CloudFileUploadRequest& request);
CloudFileUploadStart parseStart(const std::string& bytes);
std::optional<CloudSignedRequest> signedRequest(const nlohmann::json& value);
std::optional<CloudFile> conflictRow(const std::string& bytes);
std::optional<std::string> status(const std::string& bytes);
std::string encodeCompletion(const std::vector<CloudUploadedPart>& parts);

} // namespace quarn::CloudFilesWire
