#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "QuarnCore/Library/CatalogEntry.h"

namespace quarn {

// A design of a library server: a catalog entry and what the server adds to it.
// Its reader comes with the catalog entry's own.
struct CloudDesign {
    CatalogEntry entry;
    std::string slug;
    std::string creatorHandle;
    std::int64_t likes = 0;
    std::int64_t downloads = 0;
    bool liked = false; // the signed-in viewer has liked it
    std::string status = "published";

    bool operator==(const CloudDesign&) const = default;
};

// The result of looking up one design by id.
struct DesignLookup {
    struct Found {
        CloudDesign design;
        bool operator==(const Found&) const = default;
    };
    // The server answered 404.
    struct NotFound {
        bool operator==(const NotFound&) const = default;
    };
    // No answer, another error status or an unreadable reply.
    struct Failed {
        bool operator==(const Failed&) const = default;
    };

    std::variant<Found, NotFound, Failed> result;

    bool operator==(const DesignLookup&) const = default;
};

} // namespace quarn
