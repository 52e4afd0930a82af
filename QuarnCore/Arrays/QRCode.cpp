/*
 * Encodes bytes as a QR symbol in byte mode, using the smallest version up to 20 that holds them
 * at the chosen error-correction level. encode packs header, data and padding into codewords, and
 * addEccAndInterleave adds the Reed-Solomon codewords and mixes the blocks. A Builder then draws
 * the fixed patterns, places the bits and applies a mask, either the forced one or the one with
 * the lowest penalty. The fixed patterns must come first, since placement and masking skip the
 * modules they mark. The finished grid is moved into the QRCode, which can be printed as text or
 * hashed.
 */
#include "QuarnCore/Arrays/QRCode.h"

#include <algorithm>
#include <cstdlib>

#include "QuarnCore/Foundation/Hasher.h"

namespace quarn {

namespace {

// The enumerators must run L, M, Q, H from 0, because this number picks the row in all the tables.
int levelIndex(QRCode::ECC ecc) { return static_cast<int>(ecc); }

// The two format bits of each level, in the order L, M, Q, H.
constexpr int formatBitsOf[4] = {1, 0, 3, 2};

} // namespace

// Transcribed from the error-correction characteristics table; rows L, M, Q, H.
const std::array<std::array<int, 21>, 4> QRCode::eccPerBlock{{
    {-1, 7, 10, 15, 20, 26, 18, 20, 24, 30, 18, 20, 24, 26, 30, 22, 24, 28, 30, 28, 28},
    {-1, 10, 16, 26, 18, 24, 16, 18, 22, 22, 26, 30, 22, 22, 24, 24, 28, 28, 26, 26, 26},
    {-1, 13, 22, 18, 26, 18, 24, 18, 22, 20, 24, 28, 26, 24, 20, 30, 24, 28, 28, 26, 30},
    {-1, 17, 28, 22, 16, 22, 28, 26, 26, 24, 28, 24, 28, 22, 24, 24, 30, 28, 28, 26, 28},
}};

// Column 0 is a filler so that the version can be the index. Read together with eccPerBlock:
// version 5 at level Q has 4 blocks with 18 error-correction codewords each, 72 in all.
const std::array<std::array<int, 21>, 4> QRCode::blockCount{{
    {-1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 4, 4, 4, 4, 4, 6, 6, 6, 6, 7, 8},
    {-1, 1, 1, 1, 2, 2, 4, 4, 4, 5, 5, 5, 8, 9, 9, 10, 10, 11, 13, 14, 16},
    {-1, 1, 1, 2, 2, 4, 4, 6, 6, 8, 8, 8, 10, 12, 16, 12, 17, 16, 18, 21, 20},
    {-1, 1, 1, 2, 4, 4, 4, 5, 6, 8, 8, 11, 11, 16, 16, 18, 16, 19, 21, 25, 25},
}};

QRCode::EncodeError::EncodeError(std::int64_t bytes_, std::int64_t max_)
    : std::runtime_error("Too long for a QR code up to version 20 at this level: " + std::to_string(bytes_) +
                         " bytes, at most " + std::to_string(max_) + "."),
      bytes(bytes_), max(max_) {}

// The working grids of one symbol; function modules are marked so that data
// placement and masks leave them alone.
class QRCode::Builder {
public:
    // Members are initialised in the order they are declared, so `size` must stay ahead of
    // `modules`, and `modules` ahead of `isFunction`.
    Builder(int version, ECC ecc)
        : version(version), ecc(ecc), size(version * 4 + 17), modules(static_cast<std::size_t>(size) * size),
          isFunction(modules.size()) {}

    int version;
    ECC ecc;
    int size;
    std::vector<bool> modules;
    std::vector<bool> isFunction;

    // Row by row, x being the column. Coordinates are not checked, so callers must stay inside the
    // grid.
    std::size_t at(int x, int y) const { return static_cast<std::size_t>(y) * size + x; }

    void setFunction(int x, int y, bool dark) {
        modules[at(x, y)] = dark;
        isFunction[at(x, y)] = true;
    }

    void drawFunctionPatterns() {
        // The timing lines run over the full width and height; the finders drawn next overwrite
        // their ends, so this order matters.
        for (int i = 0; i < size; ++i) {
            setFunction(6, i, i % 2 == 0);
            setFunction(i, 6, i % 2 == 0);
        }
        drawFinder(3, 3);
        drawFinder(size - 4, 3);
        drawFinder(3, size - 4);
        const std::vector<int> pos = alignmentPositions(version);
        const std::size_t n = pos.size();
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j) {
                // Three corners of the position grid lie on finders. Version 7 has positions 6, 22
                // and 38, so 6 of the 9 combinations are drawn. Version 1 has no positions and the
                // loops do not run.
                const bool onFinder = (i == 0 && j == 0) || (i == 0 && j == n - 1) || (i == n - 1 && j == 0);
                if (!onFinder) drawAlignment(pos[i], pos[j]);
            }
        // Mask 0 is only a placeholder here: the call marks the format modules so that
        // drawCodewords leaves them free. encode writes the real bits later.
        drawFormatBits(0);
        drawVersion();
    }

    // Covers 9 x 9 modules: the 7 x 7 finder plus its light separator at distance 4. The part of
    // the separator that falls outside the grid is clipped.
    void drawFinder(int cx, int cy) {
        for (int dy = -4; dy <= 4; ++dy)
            for (int dx = -4; dx <= 4; ++dx) {
                const int x = cx + dx, y = cy + dy;
                if (x < 0 || y < 0 || x >= size || y >= size) continue;
                const int d = std::max(std::abs(dx), std::abs(dy));
                setFunction(x, y, d != 2 && d != 4);
            }
    }

    void drawAlignment(int cx, int cy) {
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                setFunction(cx + dx, cy + dy, std::max(std::abs(dx), std::abs(dy)) != 1);
    }

    // Five bits, level and mask, get a 10-bit BCH remainder and a fixed XOR pattern. Level M with
    // mask 0 has all data bits 0, so its 15 bits are exactly 0x5412, which shows how the XOR
    // avoids an all-light field.
    void drawFormatBits(int mask) {
        const int data = formatBitsOf[levelIndex(ecc)] << 3 | mask;
        int rem = data;
        for (int i = 0; i < 10; ++i) rem = (rem << 1) ^ ((rem >> 9) * 0x537);
        const int bits = (data << 10 | rem) ^ 0x5412;
        auto bit = [bits](int i) { return ((bits >> i) & 1) != 0; };
        // The first copy bends around the top left finder and jumps over row 6 and column 6, which
        // belong to the timing lines.
        for (int i = 0; i <= 5; ++i) setFunction(8, i, bit(i));
        setFunction(8, 7, bit(6));
        setFunction(8, 8, bit(7));
        setFunction(7, 8, bit(8));
        for (int i = 9; i < 15; ++i) setFunction(14 - i, 8, bit(i));
        // The second copy is split: bits 0 to 7 run leftwards from the right edge in row 8, bits 8
        // to 14 down column 8 to the bottom edge. The module just above that lower part is dark in
        // every symbol.
        for (int i = 0; i < 8; ++i) setFunction(size - 1 - i, 8, bit(i));
        for (int i = 8; i < 15; ++i) setFunction(8, size - 15 + i, bit(i));
        setFunction(8, size - 8, true);
    }

    void drawVersion() {
        // Symbols below version 7 carry no version field; rawDataModules makes the same
        // distinction.
        if (version < 7) return;
        int rem = version;
        for (int i = 0; i < 12; ++i) rem = (rem << 1) ^ ((rem >> 11) * 0x1F25);
        const long bits = static_cast<long>(version) << 12 | rem;
        // Each bit is drawn twice, mirrored at the diagonal, into a 3 x 6 block beside the top
        // right finder and one above the bottom left finder.
        for (int i = 0; i < 18; ++i) {
            const bool dark = ((bits >> i) & 1) != 0;
            const int a = size - 11 + i % 3, b = i / 3;
            setFunction(a, b, dark);
            setFunction(b, a, dark);
        }
    }

    void drawCodewords(std::span<const std::uint8_t> data) {
        std::size_t i = 0;
        const std::size_t totalBits = data.size() * 8;
        for (int right = size - 1; right >= 1; right -= 2) {
            // Column 6 is a timing line, so the column pairs shift left by one there and go on as
            // 5/4, 3/2 and 1/0.
            if (right == 6) right = 5;
            // The size is always 1 more than a multiple of 4, so the rightmost pair runs upward
            // and the direction then alternates.
            const bool upward = ((right + 1) & 2) == 0;
            for (int vert = 0; vert < size; ++vert) {
                const int y = upward ? size - 1 - vert : vert;
                for (int j = 0; j < 2; ++j) {
                    const int x = right - j;
                    // Modules left over after the last codeword stay light until the mask. Version
                    // 2 has 359 free modules but 44 codewords, or 352 bits, which leaves 7.
                    if (isFunction[at(x, y)] || i >= totalBits) continue;
                    modules[at(x, y)] = ((data[i >> 3] >> (7 - (i & 7))) & 1) != 0;
                    ++i;
                }
            }
        }
    }

    // Inverting is its own reverse: a second call with the same mask restores the grid, which
    // encode relies on while trying masks.
    void applyMask(int mask) {
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                bool invert = false;
                switch (mask) {
                case 0: invert = (x + y) % 2 == 0; break;
                case 1: invert = y % 2 == 0; break;
                case 2: invert = x % 3 == 0; break;
                case 3: invert = (x + y) % 3 == 0; break;
                case 4: invert = (x / 3 + y / 2) % 2 == 0; break;
                case 5: invert = x * y % 2 + x * y % 3 == 0; break;
                case 6: invert = (x * y % 2 + x * y % 3) % 2 == 0; break;
                default: invert = ((x + y) % 2 + x * y % 3) % 2 == 0; break;
                }
                if (invert && !isFunction[at(x, y)]) modules[at(x, y)] = !modules[at(x, y)];
            }
    }

    using History = std::array<int, 7>;

    // Looks for the finder ratio 1:1:3:1:1 in the last seven runs, newest first. h[0] and h[6] are
    // the light runs around it; one must be at least 4n long and the other at least n. Runs of
    // 4,1,1,3,1,1,1 count once, and 4n on both sides counts twice.
    int countPatterns(const History& h) const {
        const int n = h[1];
        const bool core = n > 0 && h[2] == n && h[3] == n * 3 && h[4] == n && h[5] == n;
        return (core && h[0] >= n * 4 && h[6] >= n ? 1 : 0) + (core && h[6] >= n * 4 && h[0] >= n ? 1 : 0);
    }

    void pushRun(int length, History& h) const {
        // An empty history means this is the first run of the line, which is always a light one.
        // Adding `size` treats the area outside the symbol as light.
        if (h[0] == 0) length += size;
        std::copy_backward(h.begin(), h.end() - 1, h.end());
        h[0] = length;
    }

    // Runs, finder-like patterns and the 2 x 2 blocks of one line direction.
    long linePenalty(bool rows) const {
        long result = 0;
        for (int a = 0; a < size; ++a) {
            // Starting with light means a line that begins dark first pushes a light run of length
            // 0, so light and dark keep their places in the history.
            bool runDark = false;
            int run = 0;
            History h{};
            for (int b = 0; b < size; ++b) {
                const bool dark = rows ? modules[at(b, a)] : modules[at(a, b)];
                if (dark == runDark) {
                    ++run;
                    // A run of 5 costs 3 and each further module 1, so a run of 7 costs 5.
                    if (run == 5)
                        result += 3;
                    else if (run > 5)
                        ++result;
                } else {
                    pushRun(run, h);
                    // Patterns are checked only when a light run has ended, because countPatterns
                    // expects h[0] to be light.
                    if (!runDark) result += countPatterns(h) * 40;
                    runDark = dark;
                    run = 1;
                }
            }
            // A line ending dark pushes that run first, so that the light border pushed next again
            // lands in h[0].
            if (runDark) {
                pushRun(run, h);
                run = 0;
            }
            pushRun(run + size, h);
            result += countPatterns(h) * 40;
        }
        return result;
    }

    long penalty() const {
        long result = linePenalty(true) + linePenalty(false);
        // Squares may overlap: a 3 x 3 area of one colour holds four of them and costs 12.
        for (int y = 0; y + 1 < size; ++y)
            for (int x = 0; x + 1 < size; ++x) {
                const bool c = modules[at(x, y)];
                if (c == modules[at(x + 1, y)] && c == modules[at(x, y + 1)] && c == modules[at(x + 1, y + 1)])
                    result += 3;
            }
        const long dark = std::count(modules.begin(), modules.end(), true);
        const long total = static_cast<long>(size) * size;
        // Counts the started 5% steps away from half dark, less one. With 250 dark of 441 modules
        // the difference is 590, (590 + 440) / 441 gives 2, and k is 1. The total is odd, so
        // exactly half, which would give -1, cannot occur.
        const long k = (std::labs(dark * 20 - total * 10) + total - 1) / total - 1;
        return result + k * 10;
    }
};

QRCode::QRCode(int version, ECC ecc, int mask, std::vector<bool> modules)
    : version_(version), ecc_(ecc), mask_(mask), size_(version * 4 + 17), modules_(std::move(modules)) {}

// Computes how many modules remain for data and error correction once the function patterns are
// taken out. Version 1 gives 16 + 128 + 64 = 208, or 26 codewords. From version 7 on, the two
// version fields of 18 modules go off as well.
int QRCode::rawDataModules(int version) {
    int result = (16 * version + 128) * version + 64;
    if (version >= 2) {
        const int a = version / 7 + 2;
        result -= (25 * a - 10) * a - 55;
        if (version >= 7) result -= 36;
    }
    return result;
}

int QRCode::dataCodewords(int version, ECC ecc) {
    const int l = levelIndex(ecc);
    return rawDataModules(version) / 8 - eccPerBlock[l][version] * blockCount[l][version];
}

std::vector<int> QRCode::alignmentPositions(int version) {
    if (version == 1) return {};
    const int a = version / 7 + 2;
    const int size = version * 4 + 17;
    // The step is always even. Positions are laid from the far edge backwards, so any uneven gap
    // falls between 6 and the second position.
    const int step = (version * 4 + a * 2 + 1) / (a * 2 - 2) * 2;
    std::vector<int> result(static_cast<std::size_t>(a));
    result[0] = 6;
    for (int i = 0; i < a - 1; ++i) result[static_cast<std::size_t>(a - 1 - i)] = size - 7 - i * step;
    return result;
}

// Multiplies in GF(256) with the polynomial 0x11D, taking the bits of y from the top. 0x80 times 2
// shifts to 0x100 and is reduced to 0x1D.
std::uint8_t QRCode::gfMultiply(std::uint8_t x, std::uint8_t y) {
    int z = 0;
    for (int i = 7; i >= 0; --i) {
        z = (z << 1) ^ ((z >> 7) * 0x11D);
        z ^= ((y >> i) & 1) * x;
    }
    return static_cast<std::uint8_t>(z);
}

// Builds the product of (x - 2^i) for i below `degree`, highest power first and without the
// leading 1. Degree 2 gives {3, 2}, for x² + 3x + 2. The degree must be at least 1, since back()
// needs an element.
std::vector<std::uint8_t> QRCode::reedSolomonDivisor(int degree) {
    std::vector<std::uint8_t> result(static_cast<std::size_t>(degree));
    result.back() = 1;
    std::uint8_t root = 1;
    for (int i = 0; i < degree; ++i) {
        for (std::size_t j = 0; j < result.size(); ++j) {
            result[j] = gfMultiply(result[j], root);
            // Going upward, result[j + 1] still holds the coefficient from before this round, as
            // the multiplication needs.
            if (j + 1 < result.size()) result[j] ^= result[j + 1];
        }
        root = gfMultiply(root, 2);
    }
    return result;
}

// Polynomial long division with `result` as a shift register. The divisor must not be empty, and
// its leading 1 is implied, which is why the front element simply drops out.
std::vector<std::uint8_t> QRCode::reedSolomonRemainder(std::span<const std::uint8_t> data,
                                                       std::span<const std::uint8_t> divisor) {
    std::vector<std::uint8_t> result(divisor.size());
    for (std::uint8_t b : data) {
        const std::uint8_t factor = b ^ result.front();
        std::copy(result.begin() + 1, result.end(), result.begin());
        result.back() = 0;
        for (std::size_t i = 0; i < result.size(); ++i) result[i] ^= gfMultiply(divisor[i], factor);
    }
    return result;
}

// `data` must hold exactly dataCodewords(version, ecc) bytes. Version 5 at Q has 134 codewords in
// 4 blocks: 134 % 4 = 2, so two blocks are short with 15 data bytes and two hold 16, 62 in total.
std::vector<std::uint8_t> QRCode::addEccAndInterleave(std::span<const std::uint8_t> data, int version, ECC ecc) {
    const int l = levelIndex(ecc);
    const int blocks = blockCount[l][version];
    const int eccLen = eccPerBlock[l][version];
    const int raw = rawDataModules(version) / 8;
    const int shortBlocks = blocks - raw % blocks;
    const int shortLen = raw / blocks;
    const int shortData = shortLen - eccLen;
    const std::vector<std::uint8_t> divisor = reedSolomonDivisor(eccLen);

    std::vector<std::vector<std::uint8_t>> all;
    std::size_t k = 0;
    for (int i = 0; i < blocks; ++i) {
        const std::size_t len = static_cast<std::size_t>(shortData + (i < shortBlocks ? 0 : 1));
        std::vector<std::uint8_t> block(data.begin() + static_cast<std::ptrdiff_t>(k),
                                        data.begin() + static_cast<std::ptrdiff_t>(k + len));
        k += len;
        const std::vector<std::uint8_t> rem = reedSolomonRemainder(block, divisor);
        // The filler makes all blocks equally long for the column-wise reading below, which skips
        // it again. It is added after the remainder is computed, so it does not affect the error
        // correction.
        if (i < shortBlocks) block.push_back(0);
        block.insert(block.end(), rem.begin(), rem.end());
        all.push_back(std::move(block));
    }
    std::vector<std::uint8_t> result;
    result.reserve(static_cast<std::size_t>(raw));
    for (std::size_t i = 0; i < all.front().size(); ++i)
        for (int j = 0; j < blocks; ++j)
            if (i != static_cast<std::size_t>(shortData) || j >= shortBlocks) result.push_back(all[j][i]);
    return result;
}

QRCode QRCode::encode(std::string_view text, ECC ecc) {
    return encode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), ecc);
}

// Throws EncodeError if the bytes fit no version, and std::invalid_argument for a forced mask
// outside the range.
QRCode QRCode::encode(std::span<const std::uint8_t> bytes, ECC ecc, std::optional<int> forcedMask) {
    const std::int64_t n = static_cast<std::int64_t>(bytes.size());
    int version = 0;
    for (int v = 1; v <= maxVersion; ++v) {
        // The length field grows from 8 to 16 bits at version 10, so the fit is tested per
        // version. Version 1 at L has 152 bits, enough for 12 header bits and 17 bytes.
        const std::int64_t countBits = v < 10 ? 8 : 16;
        if (4 + countBits + 8 * n <= static_cast<std::int64_t>(dataCodewords(v, ecc)) * 8) {
            version = v;
            break;
        }
    }
    // The 20 header bits at the largest version take up 2.5 bytes, so three codewords are lost to
    // the payload.
    if (version == 0) throw EncodeError(n, dataCodewords(maxVersion, ecc) - 3);
    if (forcedMask && (*forcedMask < 0 || *forcedMask > 7)) throw std::invalid_argument("QR mask outside 0 to 7");

    const std::size_t capacity = static_cast<std::size_t>(dataCodewords(version, ecc)) * 8;
    std::vector<std::uint8_t> codewords(capacity / 8);
    std::size_t bit = 0;
    // Writes the highest bit first and only sets ones, relying on the codewords starting at zero.
    auto put = [&](std::uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i, ++bit)
            if ((value >> i) & 1) codewords[bit >> 3] |= static_cast<std::uint8_t>(1 << (7 - (bit & 7)));
    };
    put(0b0100, 4);
    put(static_cast<std::uint32_t>(n), version < 10 ? 8 : 16);
    for (std::uint8_t b : bytes) put(b, 8);
    // The terminator is zeros, which are already there, so only the position moves. The header is
    // 12 or 20 bits, so these four bits also complete the byte.
    bit += std::min<std::size_t>(4, capacity - bit);
    bit = (bit + 7) / 8 * 8;
    // Each put moves `bit` on.
    std::uint8_t pad = 0xEC;
    while (bit < capacity) {
        put(pad, 8);
        // The XOR switches between the two pad bytes, 0xEC and 0x11.
        pad ^= 0xEC ^ 0x11;
    }

    Builder b(version, ecc);
    b.drawFunctionPatterns();
    b.drawCodewords(addEccAndInterleave(codewords, version, ecc));

    int mask = 0;
    if (forcedMask) {
        mask = *forcedMask;
    } else {
        long best = -1;
        for (int m = 0; m < 8; ++m) {
            b.applyMask(m);
            // The format bits differ per mask and are part of the penalty, so they are drawn
            // before scoring.
            b.drawFormatBits(m);
            const long score = b.penalty();
            // Scores are never negative, so -1 can mean that none exists yet. On a tie the lower
            // mask wins.
            if (best < 0 || score < best) best = score, mask = m;
            b.applyMask(m);
        }
    }
    b.applyMask(mask);
    // Needed even after the trials, because the grid still shows the format bits of the last mask
    // tried.
    b.drawFormatBits(mask);
    return QRCode(version, ecc, mask, std::move(b.modules));
}

// Rows are separated by line breaks, with none after the last row.
std::string QRCode::ascii() const {
    std::string out;
    out.reserve(static_cast<std::size_t>(size_) * (size_ + 1));
    for (int y = 0; y < size_; ++y) {
        if (y > 0) out += '\n';
        for (int x = 0; x < size_; ++x) out += module(x, y) ? '#' : '.';
    }
    return out;
}

} // namespace quarn

// Symbols that agree in version, level, mask and modules get the same hash, so they can serve as
// keys in unordered containers.
std::size_t std::hash<quarn::QRCode>::operator()(const quarn::QRCode& q) const noexcept {
    quarn::Hasher h;
    h.add(q.version()).add(static_cast<int>(q.ecc())).add(q.mask()).addHashed(q.modules());
    return h.value();
}
