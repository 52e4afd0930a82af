/*
 * Describes one finished QR symbol as a value: its version, level, mask, side length and modules.
 * The constructor is private, so a new symbol comes from the encode overloads or other code inside
 * the class. The accessors only read, so a symbol changes only by assignment.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "QuarnCore/Project/BarcodeBlock.h"

namespace quarn {

// QR Code Model 2 symbols in byte mode, versions 1 to 20, at exactly the
// requested error-correction level.
class QRCode {
public:
    using ECC = QRErrorCorrection;
    // The two tables below have 21 columns, this value plus the unused entry 0, so a higher limit
    // needs longer tables too.
    static constexpr int maxVersion = 20;

    class EncodeError : public std::runtime_error {
    public:
        EncodeError(std::int64_t bytes, std::int64_t max);
        std::int64_t bytes;
        std::int64_t max;
        std::string description() const { return what(); }
        // Compares the two numbers and not the message text.
        bool operator==(const EncodeError& o) const { return bytes == o.bytes && max == o.max; }
    };

    // Columns of the error-correction table, by level then version (entry 0 unused).
    static const std::array<std::array<int, 21>, 4> eccPerBlock;
    static const std::array<std::array<int, 21>, 4> blockCount;

    static QRCode encode(std::string_view text, ECC ecc);
    static QRCode encode(std::span<const std::uint8_t> bytes, ECC ecc, std::optional<int> forcedMask = std::nullopt);

    int version() const { return version_; }
    ECC ecc() const { return ecc_; }
    int mask() const { return mask_; }
    int size() const { return size_; }
    const std::vector<bool>& modules() const { return modules_; }
    // Modules lie row by row: with a side of 21, x = 2 and y = 1 give element 23. Neither
    // coordinate is checked, and x = 21 would read the next row, so both must stay within 0 to
    // size_ - 1.
    bool module(int x, int y) const { return modules_[static_cast<std::size_t>(y) * size_ + x]; }
    std::string ascii() const;

    bool operator==(const QRCode&) const = default;

    static int rawDataModules(int version);
    static int dataCodewords(int version, ECC ecc);
    static std::vector<int> alignmentPositions(int version);
    static std::uint8_t gfMultiply(std::uint8_t x, std::uint8_t y);
    static std::vector<std::uint8_t> reedSolomonDivisor(int degree);
    static std::vector<std::uint8_t> reedSolomonRemainder(std::span<const std::uint8_t> data,
                                                          std::span<const std::uint8_t> divisor);
    static std::vector<std::uint8_t> addEccAndInterleave(std::span<const std::uint8_t> data, int version, ECC ecc);

    class Builder;

private:
    QRCode(int version, ECC ecc, int mask, std::vector<bool> modules);

    int version_ = 1;
    ECC ecc_ = ECC::M;
    int mask_ = 0;
    int size_ = 21;
    std::vector<bool> modules_;
};

} // namespace quarn

template <> struct std::hash<quarn::QRCode> {
    std::size_t operator()(const quarn::QRCode& q) const noexcept;
};
