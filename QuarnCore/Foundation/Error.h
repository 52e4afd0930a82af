#pragma once

#include <stdexcept>
#include <string>

namespace quarn {

// Base of every typed failure; what() is the complete sentence shown to the user.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A stored record could not be read. `path` names the key (dotted, with [i]
// for list elements) where reading stopped; `description` is the detail text.
class DecodingError : public Error {
public:
    enum class Kind { keyNotFound, typeMismatch, valueNotFound, dataCorrupted };

    DecodingError(Kind kind, std::string path, std::string description);

    Kind kind() const { return kind_; }
    const std::string& path() const { return path_; }
    const std::string& description() const { return description_; }

    static DecodingError keyNotFound(const std::string& path);
    static DecodingError typeMismatch(const std::string& path, const std::string& expected);
    static DecodingError dataCorrupted(const std::string& path, const std::string& description);

private:
    Kind kind_;
    std::string path_;
    std::string description_;
};

// A value cannot be written (a number that is not finite, for instance).
class EncodingError : public Error {
public:
    using Error::Error;
};

} // namespace quarn
