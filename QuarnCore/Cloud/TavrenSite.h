#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quarn {

// The maker's pages for the product. No address is built in: until the
// "site.address" setting gives one, there are no pages to link to.
namespace TavrenSite {

inline constexpr const char* settingKey = "site.address";
inline constexpr std::string_view licenseTermsTitle = "License terms";
inline constexpr std::string_view privacyPolicyTitle = "Privacy policy";
inline constexpr std::string_view supportTitle = "Support";

// Text that is not an absolute http(s) address leaves the site unset.
void setHome(const std::optional<std::string>& address);
std::optional<std::string> home();
std::optional<std::string> licenseTerms();  // home + "/eula"
std::optional<std::string> privacyPolicy(); // home + "/privacy"
std::optional<std::string> support();       // home + "/support"

} // namespace TavrenSite
} // namespace quarn
