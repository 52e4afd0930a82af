/*
 * Builds the user-facing sentence for each catalog failure and hands it to the Error base, while
 * the raw values stay readable beside it. The constructor is private, so a new CatalogError starts
 * in one of the named factories, which fixes the kind and puts 0 or an empty text into the slots
 * its case does not use.
 */
#include "QuarnCore/Library/CatalogError.h"

#include "QuarnCore/Foundation/ByteCount.h"

namespace quarn {

namespace {

// The meaning of text and number changes with kind: tooLarge shows number and limit as byte counts
// and ignores text, while http prints number as a status, except that 404 gets its own sentence
// without the number.
std::string catalogSentence(CatalogError::Kind kind, const std::string& text, std::int64_t number,
                            std::int64_t limit) {
    using Kind = CatalogError::Kind;
    switch (kind) {
    case Kind::badAddress: return "\u201c" + text + "\u201d is not a catalog address. It should end in index.json.";
    case Kind::http:
        if (number == 404) return "The catalog was not found at " + text + ".";
        return "The catalog server returned an error (" + std::to_string(number) + ") for " + text + ".";
    case Kind::unreadableIndex: return "The catalog index could not be read: " + text;
    case Kind::tooLarge:
        return "The file is " + fileByteCount(number) + "; Tavren downloads catalog files up to " +
               fileByteCount(limit) + ".";
    case Kind::noImporter: return "No importer is installed for ." + text + " files.";
    case Kind::missingFile: return "The design file is missing: " + text;
    case Kind::noVectors:
        return "\u201c" + text +
               "\u201d has no vectors Tavren can cut (a project that only holds toolpaths, such as spoilboard "
               "flattening, has nothing to save).";
    }
    return text;
}

} // namespace

// The base is initialised before the members, so the sentence is built while text still holds its
// value; only afterwards is it moved into text_.
CatalogError::CatalogError(Kind kind, std::string text, std::int64_t number, std::int64_t limit)
    : Error(catalogSentence(kind, text, number, limit)), kind_(kind), text_(std::move(text)), number_(number),
      limit_(limit) {}

CatalogError CatalogError::badAddress(std::string trimmedAddress) {
    return {Kind::badAddress, std::move(trimmedAddress), 0, 0};
}
CatalogError CatalogError::http(int status, std::string url) { return {Kind::http, std::move(url), status, 0}; }
CatalogError CatalogError::unreadableIndex(std::string detail) { return {Kind::unreadableIndex, std::move(detail), 0, 0}; }
CatalogError CatalogError::tooLarge(std::int64_t bytes, std::int64_t limit) { return {Kind::tooLarge, {}, bytes, limit}; }
CatalogError CatalogError::noImporter(std::string format) { return {Kind::noImporter, std::move(format), 0, 0}; }
CatalogError CatalogError::missingFile(std::string pathOrName) { return {Kind::missingFile, std::move(pathOrName), 0, 0}; }
CatalogError CatalogError::noVectors(std::string title) { return {Kind::noVectors, std::move(title), 0, 0}; }

} // namespace quarn
