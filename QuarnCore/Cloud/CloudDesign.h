#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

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

    // The entry's keys at the top level, then the server's optional ones.
    // Throws DecodingError when the entry part does not read.
    static CloudDesign fromJson(const nlohmann::json& j);
};

// One page of designs; a bad design is dropped, the others kept in order.
struct CloudPage {
    std::vector<CloudDesign> items;
    std::optional<std::string> nextCursor; // none: the last page

    bool operator==(const CloudPage&) const = default;

    // `items` required. Throws DecodingError.
    static CloudPage fromJson(const nlohmann::json& j);
};

// A usage licence a publisher may pick.
struct CloudLicense {
    std::string id;
    std::string name;
    bool commercial = false; // others may sell what they make from the design

    bool operator==(const CloudLicense&) const = default;

    // Every key required. Throws DecodingError.
    static CloudLicense fromJson(const nlohmann::json& j);
    // The reply of GET "v1/licenses", read strictly.
    static std::vector<CloudLicense> listFromJson(const nlohmann::json& j);
};

// The viewer's like of a design after a change, and the design's new total.
struct CloudLike {
    bool liked = false;
    std::int64_t likes = 0;

    bool operator==(const CloudLike&) const = default;
};

// A design to publish, with its file and preview.
struct CloudSubmission {
    std::string title;
    std::string summary;
    std::string category;
    std::string license;
    std::vector<std::string> tags;
    std::string filename;
    std::string file;
    std::string thumbnailPNG;
    double width = 0; // millimetres; sent only when above 0
    double height = 0;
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
