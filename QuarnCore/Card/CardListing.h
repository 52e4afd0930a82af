#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuarnCore/Foundation/Json.h"

namespace quarn {

using json::Json;

// A board's description of its memory card, read from any of the firmwares'
// shapes: key names in any letter case, sizes as numbers or texts with units,
// free space given directly, as used space or as a percentage.
struct CardListing {
    struct File {
        std::string name;
        std::optional<std::int64_t> size;
        std::string sizeText;
        bool isFolder = false;
        bool operator==(const File&) const = default;
        std::string baseName() const;
    };

    std::vector<File> files;
    std::optional<std::int64_t> totalBytes;
    std::optional<std::int64_t> usedBytes;
    std::optional<std::int64_t> reportedFree;
    std::optional<double> occupation;

    bool operator==(const CardListing&) const = default;

    static std::optional<CardListing> parse(std::string_view body);
    std::optional<std::int64_t> freeBytes() const;
    const File* file(const std::string& name) const;
};

namespace CardSize {
struct Reading {
    double value = 0;
    std::int64_t unit = 1;
    int decimals = 0;
    std::int64_t bytes = 0;
};
std::string text(std::int64_t bytes);
std::optional<Reading> parse(std::string_view text);
std::optional<std::int64_t> parse(const Json* value);
bool matches(const Json& listed, std::int64_t bytes);
} // namespace CardSize

} // namespace quarn
