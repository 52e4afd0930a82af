/*
 * Builds read failures whose what() and description() carry the same sentence, with the failing
 * key kept apart in path().
 */
#include "QuarnCore/Foundation/Error.h"

namespace quarn {

// The base copies the text before `description_` takes it by move, since bases are initialised
// ahead of members.
DecodingError::DecodingError(Kind kind, std::string path, std::string description)
    : Error(description), kind_(kind), path_(std::move(path)), description_(std::move(description)) {}

DecodingError DecodingError::keyNotFound(const std::string& path) {
    return {Kind::keyNotFound, path, "The data couldn't be read because the value for \"" + path + "\" is missing."};
}

DecodingError DecodingError::typeMismatch(const std::string& path, const std::string& expected) {
    return {Kind::typeMismatch, path,
            "The data couldn't be read because the value for \"" + path + "\" is not " + expected + "."};
}

// `description` is used unchanged, so `path` doesn't appear in the message.
DecodingError DecodingError::dataCorrupted(const std::string& path, const std::string& description) {
    return {Kind::dataCorrupted, path, description};
}

} // namespace quarn
