#pragma once

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace quarn::detail {

// Appends text to a byte buffer through a cursor. Model files run to hundreds
// of megabytes, so writers size the buffer exactly with a CountingSink pass
// first: growing and copying it costs far more than formatting twice.
class ByteSink {
public:
    explicit ByteSink(std::size_t size) { buffer_.resize(std::max<std::size_t>(size, 1)); }

    void put(std::string_view s) {
        ensure(s.size());
        std::memcpy(buffer_.data() + size_, s.data(), s.size());
        size_ += s.size();
    }
    void put(char c) {
        ensure(1);
        buffer_[size_++] = static_cast<std::uint8_t>(c);
    }
    template <typename Int>
    void putInt(Int v) {
        char digits[24];
        const auto n = static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, v).ptr - digits);
        put(std::string_view(digits, n));
    }

    std::vector<std::uint8_t> take() && {
        buffer_.resize(size_);
        return std::move(buffer_);
    }

private:
    void ensure(std::size_t n) {
        if (size_ + n > buffer_.size()) buffer_.resize(std::max(buffer_.size() * 2, size_ + n));
    }
    std::vector<std::uint8_t> buffer_;
    std::size_t size_ = 0;
};

// Counts what a ByteSink would receive.
class CountingSink {
public:
    void put(std::string_view s) { size_ += s.size(); }
    void put(char) { ++size_; }
    template <typename Int>
    void putInt(Int v) {
        char digits[24];
        size_ += static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, v).ptr - digits);
    }
    std::size_t size() const { return size_; }

private:
    std::size_t size_ = 0;
};

// The model files' number form: at most three decimals, ties to even, no
// trailing zeros, no exponent; values out of range are written as 0.
template <typename Sink>
void putNumber(Sink& out, float value) {
    // nearbyint rounds ties to even in the default rounding mode.
    const double k = std::nearbyint(static_cast<double>(value) * 1000.0);
    if (!std::isfinite(k) || std::abs(k) >= 9e18 || k == 0) {
        out.put('0');
        return;
    }
    auto n = static_cast<std::int64_t>(k);
    if (n < 0) {
        out.put('-');
        n = -n;
    }
    out.putInt(n / 1000);
    if (const auto rest = static_cast<int>(n % 1000); rest != 0) {
        const char digits[4] = {'.', static_cast<char>('0' + rest / 100), static_cast<char>('0' + rest / 10 % 10),
                                static_cast<char>('0' + rest % 10)};
        std::size_t len = 4;
        while (digits[len - 1] == '0') --len;
        out.put(std::string_view(digits, len));
    }
}

} // namespace quarn::detail
