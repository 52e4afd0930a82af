#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quarn {

// SHA-256 through libcrypto. Feed bytes in any pieces; the digest is the same
// as for the whole at once.
class Sha256 {
public:
    using Digest = std::array<std::uint8_t, 32>;

    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;

    void update(std::string_view bytes);
    // Ends this digest; the object then starts afresh.
    Digest finish();

    static Digest of(std::string_view bytes);
    // 64 lower-case hexadecimal digits.
    static std::string hexOf(std::string_view bytes);
    // The file's content read in pieces, or none when it cannot be read.
    static std::optional<Digest> ofFile(const std::filesystem::path& path);
    static std::optional<std::string> hexOfFile(const std::filesystem::path& path);

    static std::string hex(const Digest& digest);

private:
    struct State;
    std::unique_ptr<State> state;
};

} // namespace quarn
