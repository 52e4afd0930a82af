#pragma once

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarn {

// A text a linear symbology cannot hold; the message is for the user.
class LinearEncodeError : public std::runtime_error {
public:
    enum class Kind { unsupported, empty };
    LinearEncodeError(Kind kind, std::string character, const std::string& message)
        : std::runtime_error(message), kind(kind), character(std::move(character)) {}
    Kind kind;
    std::string character; // the first one that cannot be encoded
    std::string description() const { return what(); }
    bool operator==(const LinearEncodeError& o) const { return kind == o.kind && character == o.character; }
};

// Modules of linear symbols: one entry per narrow width, true for a bar,
// starting and ending with a bar. Quiet zones are added when drawing.
namespace Code128 {

class EncodeError : public LinearEncodeError {
public:
    EncodeError(Kind kind, std::string character);
};

// Bar and space widths of symbol values 0 to 106, bar first.
extern const std::array<std::string_view, 107> patterns;

// Code sets B and C only: from the start value to the stop value, check included.
std::vector<int> values(std::string_view text);
int checksum(const std::vector<int>& values);
std::vector<bool> modules(std::string_view text);

} // namespace Code128

namespace Code39 {

class EncodeError : public LinearEncodeError {
public:
    EncodeError(Kind kind, std::string character);
};

inline constexpr std::string_view alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%*";
// Narrow "0" and wide "1" elements, bar first, in the order of the alphabet.
extern const std::array<std::string_view, 44> patterns;
inline constexpr int wide = 3;

// The full Unicode upper-case mapping ("ß" becomes "SS").
std::string upperCased(std::string_view text);
// Upper-cased, then checked against the alphabet.
std::string normalized(std::string_view text);
// Start and stop "*" included, no check character, one light module between characters.
std::vector<bool> modules(std::string_view text);

} // namespace Code39

} // namespace quarn
