/*
 * Builds the sentence a user reads when a chat or image service fails. The constructor has
 * describe() word the case, payload and status, gives the result to Error, and keeps the three
 * values for callers to inspect and compare. One template serves both services; its argument picks
 * the service name and the settings pane to point to.
 */
#include "QuarnCore/AI/ServiceError.h"

#include <fmt/format.h>

#include "QuarnCore/Foundation/Characters.h"

namespace quarn {

// The base is initialised before the members, so describe() reads the payload before it is moved
// away. It is static because no member exists yet at that point.
template <detail::AIService Service>
AIServiceError<Service>::AIServiceError(Case c, std::string payload, int status)
    : Error(describe(c, payload, status)), case_(c), payload_(std::move(payload)), status_(status) {}

template <detail::AIService Service>
std::string AIServiceError<Service>::describe(Case c, const std::string& payload, int status) {
    constexpr bool chat = Service == detail::AIService::chat;
    const std::string pane = chat ? "Settings → AI Assistant" : "Settings → AI Images";
    const std::string service = chat ? "chat service" : "image service";
    switch (c) {
    case Case::missingAPIKey: return "Add your " + payload + " API key in " + pane + ".";
    case Case::missingEndpoint: return "Set the server address for " + payload + " in " + pane + ".";
    case Case::badEndpoint: return "“" + payload + "” is not a valid server address.";
    case Case::http: {
        // A key made outside a workspace is refused with a message naming it,
        // whatever the status; only the workspace ID in the settings helps.
        if (chat && characters::lowerCased(payload).find("workspace") != std::string::npos)
            return "This API key isn't tied to a workspace. Enter the workspace ID in Settings → AI → AI Assistant "
                   "(Claude Console → Workspaces), or create a new key inside a workspace.";
        std::string hint;
        // Other statuses, such as 500, get no hint, and the server's words then stay exactly as
        // they came.
        if (status == 401 || status == 403) hint = " Check the API key in " + pane + ".";
        else if (status == 402) hint = " The account is out of credit.";
        else if (status == 404) hint = " Check the model name in " + pane + ".";
        else if (status == 429) hint = " Too many requests; wait a moment and try again.";
        // The server's own words end as a sentence before the hint's.
        std::string said = payload;
        bool ends = false;
        for (const std::string_view stop : {".", "!", "?", "\u2026"}) ends = ends || said.ends_with(stop);
        // With 404 and "no such model" the text ends "no such model. Check the model name in …";
        // an empty message gets no stray full stop.
        if (!hint.empty() && !said.empty() && !ends) said += '.';
        return fmt::format("The {} returned an error ({}): {}{}", service, status, said, hint);
    }
    case Case::badResponse: return "The " + service + " sent something unexpected: " + payload;
    case Case::timedOut: return "The " + service + " took too long. Try again.";
    }
    return {};
}

// The member bodies are visible only here and the header declares both instances extern, so a
// further service needs a line in each place.
template class AIServiceError<detail::AIService::chat>;
template class AIServiceError<detail::AIService::images>;

} // namespace quarn
