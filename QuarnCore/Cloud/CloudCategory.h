#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace quarn {

// One category of a library server.
struct CloudCategory {
    std::string id;
    std::string name;
    std::optional<std::string> symbol;
    std::int64_t designs = 0;

    bool operator==(const CloudCategory&) const = default;

    // `id`, `name` and `designs` required. Throws DecodingError.
    static CloudCategory fromJson(const nlohmann::json& j);
    // The reply of GET "v1/categories".
    static std::vector<CloudCategory> listFromJson(const nlohmann::json& j);
};

} // namespace quarn
