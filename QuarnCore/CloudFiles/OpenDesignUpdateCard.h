#pragma once

#include <optional>
#include <string>

#include "QuarnCore/CloudFiles/OpenDesignCloudState.h"

namespace quarn {

// The texts of the chip and card that offer a newer revision of the open design.
namespace OpenDesignUpdateText {
inline constexpr const char* chip = "Update available";
inline constexpr const char* load = "Load Changes";
inline constexpr const char* loadSubtitle = "Yours stays in History";
inline constexpr const char* notNow = "Not Now";
inline constexpr const char* keepEditing = "Keep Editing";
inline constexpr const char* unsavedToo = "You have unsaved changes too.";

// Trimmed, or "another device".
std::string device(const std::optional<std::string>& name);
std::string headline(const std::optional<std::string>& device, const std::string& time);
std::string undoLabel(const std::optional<std::string>& device);
std::string beforeLabel(const std::optional<std::string>& device);
std::string fromLabel(const std::optional<std::string>& device, const std::string& time);
// "3:45 PM" on the day of `now` in `timeZone`, else "Mar 5, 3:45 PM". Empty zone or locale: the system's.
std::string time(double date, double now, const std::string& timeZone, const std::string& locale);
} // namespace OpenDesignUpdateText

struct OpenDesignUpdateCard {
    std::string headline;
    std::string message;
    std::string primary;
    std::optional<std::string> primarySubtitle;
    std::string secondary;

    static OpenDesignUpdateCard make(const RemoteRevision& update, bool unsaved, double now,
                                     const std::string& timeZone, const std::string& locale);
    std::string text() const;

    bool operator==(const OpenDesignUpdateCard&) const = default;
};

} // namespace quarn
