#pragma once

#include <cstdint>
#include <string>

#include "QuarnCore/Foundation/Error.h"

namespace quarn {

// What went wrong with a catalog, a catalog download, or adding or placing a
// design; what() is the whole sentence the user is shown.
class CatalogError : public Error {
public:
    enum class Kind { badAddress, http, unreadableIndex, tooLarge, noImporter, missingFile, noVectors };

    static CatalogError badAddress(std::string trimmedAddress);
    static CatalogError http(int status, std::string url);
    static CatalogError unreadableIndex(std::string detail);
    static CatalogError tooLarge(std::int64_t bytes, std::int64_t limit);
    static CatalogError noImporter(std::string format);
    static CatalogError missingFile(std::string pathOrName);
    static CatalogError noVectors(std::string title);

    Kind kind() const { return kind_; }
    // The case's text value: the address, URL, detail, format, path or title.
    const std::string& text() const { return text_; }
    // http: the status; tooLarge: the bytes received and the limit.
    std::int64_t number() const { return number_; }
    std::int64_t limit() const { return limit_; }

    bool operator==(const CatalogError& o) const {
        return kind_ == o.kind_ && text_ == o.text_ && number_ == o.number_ && limit_ == o.limit_;
    }

private:
    CatalogError(Kind kind, std::string text, std::int64_t number, std::int64_t limit);

    Kind kind_;
    std::string text_;
    std::int64_t number_;
    std::int64_t limit_;
};

} // namespace quarn
