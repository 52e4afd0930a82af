#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "QuarnCore/Platform/LogChannel.h"

namespace quarn::CloudLog {

// "com.quarn.app": "account" for the session and the account model, "cloud"
// for live events, cloud files, tool sync and sync pushes.
const LogChannel& account();
const LogChannel& cloud();

// The first 4 bytes of the id's SHA-256 in lower-case hex; "none" for none or "".
std::string tag(const std::optional<std::string>& id);
// "a***@example.com"; "(none)" for none or blank; "***" without "@".
std::string mask(const std::optional<std::string>& email);
// "a…@example.com"; the trimmed text itself without "@".
std::string maskForDisplay(std::string_view email);

// A value that may identify a person, as a log line shows it: "<private>"
// unless the developer switch (QUARN_LOG_PRIVATE=1, or setShowPrivate) is on.
std::string privateValue(std::string_view value);
void setShowPrivate(bool show);

} // namespace quarn::CloudLog
