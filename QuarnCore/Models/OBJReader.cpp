/*
 * Turns OBJ text into a flat list of triangle corners in one pass over the bytes. triangles() asks
 * a Scanner for the keyword of a line, gathers positions from "v" lines, resolves the indices of
 * "f" lines through faceIndex and copies the corner positions into the result; other lines are
 * skipped. Faces are resolved as they are read, so a face can use just the vertices above it. A
 * bad vertex or face line is dropped without ending the read, while too many triangles, or no
 * vertex or triangle at all, throws.
 */
#include "QuarnCore/Models/OBJReader.h"

#include <string>
#include <string_view>
#include <vector>

#include "QuarnCore/Models/HeightMap.h"
#include "QuarnCore/Models/ModelFormat.h"
#include "QuarnCore/Models/detail/TextNumbers.h"

namespace quarn::OBJReader {

namespace {

// A cursor over bytes it does not own. peek and continuation index the data unchecked, so atEnd
// must be false when they are called.
class Scanner {
public:
    explicit Scanner(std::span<const std::uint8_t> d) : d_(d) {}

    bool atEnd() const { return i_ >= d_.size(); }
    std::uint8_t peek() const { return d_[i_]; }
    void advance() { ++i_; }

    // Length of a backslash line continuation at the cursor, or 0.
    std::size_t continuation() const {
        if (d_[i_] != '\\') return 0;
        if (i_ + 1 < d_.size() && d_[i_ + 1] == '\n') return 2;
        if (i_ + 2 < d_.size() && d_[i_ + 1] == '\r' && d_[i_ + 2] == '\n') return 3;
        return 0;
    }

    void skipBlanks() {
        while (!atEnd()) {
            const std::uint8_t c = peek();
            // A carriage return counts as a blank, so a line ending in CR LF reaches its line feed
            // like one ending in LF.
            if (c == ' ' || c == '\t' || c == '\r') ++i_;
            else if (const std::size_t n = continuation()) i_ += n;
            else break;
        }
    }

    // Moves past the next line feed that is not part of a continuation.
    void skipLine() {
        while (!atEnd()) {
            if (const std::size_t n = continuation()) {
                i_ += n;
                continue;
            }
            if (d_[i_++] == '\n') return;
        }
    }

    bool atLineEnd() const { return atEnd() || peek() == '\n' || peek() == '#'; }

    // Gives a view into the scanned data. After skipBlanks and a false atLineEnd the token has at
    // least one byte, which keeps the loops of triangles() moving.
    std::string_view token() {
        const std::size_t start = i_;
        while (!atEnd()) {
            const std::uint8_t c = peek();
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '#' || continuation()) break;
            ++i_;
        }
        return {reinterpret_cast<const char*>(d_.data()) + start, i_ - start};
    }

private:
    std::span<const std::uint8_t> d_;
    std::size_t i_ = 0;
};

// A face token's vertex index, or -1 when the token is invalid.
std::int64_t faceIndex(std::string_view tok, std::int64_t vertexCount) {
    std::size_t k = 0;
    const bool negative = !tok.empty() && tok[0] == '-';
    if (negative) ++k;
    std::int64_t n = 0;
    std::size_t digits = 0;
    for (; k < tok.size() && tok[k] != '/'; ++k, ++digits) {
        const char c = tok[k];
        if (c < '0' || c > '9') return -1;
        // Tested before multiplying, so a long run of digits is refused instead of overflowing.
        if (n > (std::numeric_limits<std::int64_t>::max() - (c - '0')) / 10) return -1;
        n = n * 10 + (c - '0');
    }
    if (digits == 0) return -1;
    // With 5 vertices read, "-1" gives 5 - 1 = 4 and "3/7" gives 2, while "0" (index -1) and "-0"
    // (index 5) fall outside and give -1.
    const std::int64_t index = negative ? vertexCount - n : n - 1;
    return (index >= 0 && index < vertexCount) ? index : -1;
}

} // namespace

TriangleList triangles(std::span<const std::uint8_t> data, std::int64_t limit) {
    Scanner s(data);
    std::vector<float> positions;
    std::int64_t vertexCount = 0;
    std::vector<std::int64_t> face;
    TriangleList out;
    std::int64_t triangleCount = 0;
    auto corner = [&positions](std::int64_t v) {
        const auto p = static_cast<std::size_t>(3 * v);
        return Corner{positions[p], positions[p + 1], positions[p + 2]};
    };
    while (true) {
        s.skipBlanks();
        if (s.atEnd()) break;
        if (s.peek() == '\n') {
            s.advance();
            continue;
        }
        if (s.peek() == '#') {
            s.skipLine();
            continue;
        }
        const std::string_view keyword = s.token();
        if (keyword == "v") {
            float xyz[3];
            bool ok = true;
            for (float& value : xyz) {
                s.skipBlanks();
                if (s.atLineEnd()) {
                    ok = false;
                    break;
                }
                const std::string_view tok = s.token();
                std::optional<float> f;
                if (!tok.empty() && tok.size() <= 63) f = detail::parseFloat(detail::repairUtf8(tok));
                if (!f) ok = false;
                else value = *f;
            }
            // A fourth value is left to skipLine. A refused line takes no number, so later indices
            // count the accepted vertices.
            if (ok) {
                positions.insert(positions.end(), xyz, xyz + 3);
                ++vertexCount;
            }
        } else if (keyword == "f") {
            face.clear();
            bool valid = true;
            while (true) {
                s.skipBlanks();
                if (s.atLineEnd()) break;
                const std::int64_t index = faceIndex(s.token(), vertexCount);
                // Tokens after a bad one are still read, but the face is dropped whole.
                if (index < 0) valid = false;
                else if (valid) face.push_back(index);
            }
            if (valid && face.size() >= 3) {
                // A face 0 1 2 3 adds 2 triangles, (0, 1, 2) and (0, 2, 3). With a limit of 5 and
                // 4 already counted, 2 > 5 - 4 throws.
                const auto added = static_cast<std::int64_t>(face.size() - 2);
                // Counted before appending, so a face far past the limit costs nothing.
                if (added > limit - triangleCount) throw modelformat::tooMany(triangleCount + added, limit);
                triangleCount += added;
                for (std::size_t k = 1; k + 1 < face.size(); ++k) {
                    out.push_back(corner(face[0]));
                    out.push_back(corner(face[k]));
                    out.push_back(corner(face[k + 1]));
                }
            }
        }
        s.skipLine();
    }
    if (vertexCount == 0) throw HeightMap::ImportError::unreadable("it has no vertices, so it isn't an OBJ model");
    if (triangleCount == 0) throw HeightMap::ImportError::empty();
    return out;
}

} // namespace quarn::OBJReader
