/*
 * Decodes a raw LZMA stream into a buffer that grows in steps. decodeLzma checks the settings,
 * builds one Decoder and calls run with ever larger buffers until the asked size is reached or the
 * input runs out. Decoder keeps its position, state, recent distances and unfinished match between
 * those calls, so a larger buffer must start with the bytes already written. It draws bits from
 * RangeDecoder, which reads zeros past the end of the input and counts them; that count decides
 * when decoding stops. Damaged data leaves by exception through corrupt().
 */
#include "QuarnCRVPlugin/Core/LzmaDecoder.h"

#include <algorithm>
#include <array>

#include "QuarnCore/Foundation/Cancellation.h"

namespace quarn::crv {

namespace {

const char* lzmaMessage(LzmaDecodeError::Kind kind) {
    switch (kind) {
    case LzmaDecodeError::Kind::badProperties:
        return "The 3D model data uses LZMA settings Tavren doesn't recognize.";
    case LzmaDecodeError::Kind::corrupt:
        break;
    }
    return "The 3D model data is damaged.";
}

using Prob = std::uint16_t;
// Half of 1 << probBits, so an untrained bit is equally likely to be 0 or 1.
constexpr Prob probInit = 1024;
constexpr unsigned probBits = 11;
constexpr unsigned moveBits = 5;
constexpr std::uint32_t topValue = 1u << 24;
constexpr unsigned stateCount = 12;
constexpr unsigned maxPosStates = 16;
constexpr unsigned endPosModel = 14;
constexpr unsigned fullDistances = 128;

[[noreturn]] void corrupt() { throw LzmaDecodeError(LzmaDecodeError::Kind::corrupt); }

// Turns input bytes into bits by narrowing a 32-bit range. Between calls range_ is at least
// topValue and, for valid data, code_ stays below range_.
class RangeDecoder {
public:
    explicit RangeDecoder(std::span<const std::uint8_t> input) : in_(input) {
        // The first byte must be 0 and the next four fill code_. Empty input reads as five zeros,
        // which passes here but leaves missing() at 5, so run decodes nothing.
        if (next() != 0)
            corrupt();
        for (int i = 0; i < 4; ++i)
            code_ = code_ << 8 | next();
        if (code_ == range_)
            corrupt();
    }

    // p is the chance of a 0 in 2048ths and moves 1/32 of the way towards the bit seen: from 1024,
    // a 0 gives 1056 and a 1 gives 992. The shift rounds down, so p stays within 31 to 2017 and
    // neither part of the split is ever empty.
    unsigned bit(Prob& p) {
        const std::uint32_t bound = (range_ >> probBits) * p;
        unsigned result;
        if (code_ < bound) {
            range_ = bound;
            p = static_cast<Prob>(p + (((1u << probBits) - p) >> moveBits));
            result = 0;
        } else {
            range_ -= bound;
            code_ -= bound;
            p = static_cast<Prob>(p - (p >> moveBits));
            result = 1;
        }
        normalize();
        return result;
    }

    // Reads equally likely bits, highest first, without a probability. If subtracting the halved
    // range takes code_ below zero, its top bit is set, t becomes all ones, the range is added
    // back and the bit is 0; otherwise t is 0 and the bit is 1.
    std::uint32_t direct(unsigned count) {
        std::uint32_t result = 0;
        for (; count > 0; --count) {
            range_ >>= 1;
            code_ -= range_;
            const std::uint32_t t = 0u - (code_ >> 31);
            code_ += range_ & t;
            normalize();
            result = (result << 1) + (t + 1);
        }
        return result;
    }

    // Reads a symbol highest bit first, with m as both the node index and the bits so far behind a
    // leading 1. Bits 1, 0, 1 take m through 3, 6 and 13, and 13 - 8 gives 5. Index 0 is never
    // used.
    unsigned tree(Prob* probs, unsigned bits) {
        unsigned m = 1;
        for (unsigned i = 0; i < bits; ++i)
            m = (m << 1) + bit(probs[m]);
        return m - (1u << bits);
    }

    // Walks the same kind of tree, but the first bit read is the lowest: bits 1, 1, 0 give 3 here
    // and 6 from tree().
    unsigned reverseTree(Prob* probs, unsigned bits) {
        unsigned m = 1, symbol = 0;
        for (unsigned i = 0; i < bits; ++i) {
            const unsigned b = bit(probs[m]);
            m = (m << 1) + b;
            symbol |= b << i;
        }
        return symbol;
    }

    std::uint64_t missing() const { return missing_; }

private:
    std::uint8_t next() {
        if (pos_ < in_.size())
            return in_[pos_++];
        ++missing_;
        return 0;
    }
    // One byte is enough: a step starts with at least 2^24 and, as p stays in its limits, leaves
    // more than 2^16, which the shift lifts back over topValue.
    void normalize() {
        if (range_ < topValue) {
            range_ <<= 8;
            code_ = code_ << 8 | next();
        }
    }

    std::span<const std::uint8_t> in_;
    std::size_t pos_ = 0;
    std::uint64_t missing_ = 0;
    std::uint32_t range_ = 0xFFFFFFFF;
    std::uint32_t code_ = 0;
};

// Codes a match length less 2 in three bands: 0 to 7 from low, 8 to 15 from mid, 16 to 271 from
// high. The first two have a separate tree for each posState.
struct LengthCoder {
    Prob choice = probInit;
    Prob choice2 = probInit;
    std::array<Prob, maxPosStates << 3> low;
    std::array<Prob, maxPosStates << 3> mid;
    std::array<Prob, 256> high;
    LengthCoder() {
        low.fill(probInit);
        mid.fill(probInit);
        high.fill(probInit);
    }
    unsigned decode(RangeDecoder& rc, unsigned posState) {
        if (rc.bit(choice) == 0)
            return rc.tree(&low[posState << 3], 3);
        if (rc.bit(choice2) == 0)
            return 8 + rc.tree(&mid[posState << 3], 3);
        return 16 + rc.tree(high.data(), 8);
    }
};

class Decoder {
public:
    Decoder(std::span<const std::uint8_t> input, unsigned lc, unsigned lp, unsigned pb)
        : rc_(input), lc_(lc), lpMask_((1u << lp) - 1), pbMask_((1u << pb) - 1),
          literal_(std::size_t{0x300} << (lc + lp), probInit) {
        posSlot_.fill(probInit);
        posDecoders_.fill(probInit);
        align_.fill(probInit);
        isMatch_.fill(probInit);
        isRep0Long_.fill(probInit);
        isRep_.fill(probInit);
        isRepG0_.fill(probInit);
        isRepG1_.fill(probInit);
        isRepG2_.fill(probInit);
    }

    // Decodes into out[pos_, size); more output may follow in a larger buffer
    // holding the same bytes. Stops early once the input has run out.
    void run(std::uint8_t* out, std::size_t size, const std::atomic<bool>* cancel) {
        // The fields are worked on as locals and written back at the end, so an exception leaves
        // them as they were at the start of the call, while rc_ and the probabilities have moved
        // on. A decoder that threw can't be resumed.
        std::size_t pos = pos_;
        std::size_t nextPoll = pos + (1u << 16);
        unsigned state = state_;
        std::uint32_t rep0 = rep_[0], rep1 = rep_[1], rep2 = rep_[2], rep3 = rep_[3];
        // The rest of a match the last buffer ended inside.
        for (; pending_ > 0 && pos < size; --pending_, ++pos)
            out[pos] = out[pos - rep0 - 1];
        // The range coder reads four bytes ahead, so only a fifth missing one means the stream ended.
        std::size_t opStart = pos;
        bool decodedAny = false;
        while (pos < size && rc_.missing() <= 4) {
            opStart = pos;
            decodedAny = true;
            if (pos >= nextPoll) {
                nextPoll = pos + (1u << 16);
                if (cancel && cancel->load(std::memory_order_relaxed))
                    throw CancelledError();
            }
            const unsigned posState = pos & pbMask_;
            if (rc_.bit(isMatch_[(state << 4) + posState]) == 0) {
                out[pos] = literal(out, pos, state, rep0);
                ++pos;
                // A literal always leaves state below 7, and a match or repeat leaves it at 7 or
                // more; literal() relies on this to know that a match came just before. For
                // example, 9 becomes 6 and 11 becomes 5.
                state = state < 4 ? 0 : state < 10 ? state - 3 : state - 6;
                continue;
            }
            unsigned len;
            if (rc_.bit(isRep_[state])) {
                // A repeat needs earlier output to copy from. From position 1 on, even the initial
                // distances of 0 are valid, as they mean the previous byte.
                if (pos == 0)
                    corrupt();
                if (rc_.bit(isRepG0_[state]) == 0) {
                    if (rc_.bit(isRep0Long_[(state << 4) + posState]) == 0) {
                        state = state < 7 ? 9 : 11;
                        out[pos] = out[pos - rep0 - 1];
                        ++pos;
                        continue;
                    }
                } else {
                    // The chosen distance moves to the front and those before it shift down one
                    // place. Choosing rep2 leaves rep3 alone; choosing rep3 moves all four.
                    std::uint32_t dist;
                    if (rc_.bit(isRepG1_[state]) == 0) {
                        dist = rep1;
                    } else {
                        if (rc_.bit(isRepG2_[state]) == 0) {
                            dist = rep2;
                        } else {
                            dist = rep3;
                            rep3 = rep2;
                        }
                        rep2 = rep1;
                    }
                    rep1 = rep0;
                    rep0 = dist;
                }
                len = repLen_.decode(rc_, posState);
                state = state < 7 ? 8 : 11;
            } else {
                rep3 = rep2;
                rep2 = rep1;
                rep1 = rep0;
                // The length comes first in the stream, and distance() needs it to pick its slot
                // tree.
                len = len_.decode(rc_, posState);
                state = state < 7 ? 7 : 10;
                rep0 = distance(len);
                if (rep0 == 0xFFFFFFFF)
                    corrupt();  // an end marker before the output is complete
                // rep0 holds the distance less one, so rep0 == pos would already point one byte
                // before the buffer.
                if (rep0 >= pos)
                    corrupt();
            }
            // Repeat distances were checked when they were first decoded, and
            // the output only grows, so every copy source lies inside it.
            std::size_t count = std::min<std::size_t>(len + 2, size - pos);
            // What doesn't fit waits for the next call: a match of 12 bytes with 5 left in the
            // buffer copies 5 and leaves 7 pending.
            pending_ = len + 2 - count;
            const std::uint8_t* from = out + pos - rep0 - 1;
            std::uint8_t* to = out + pos;
            pos += count;
            // When the source and target overlap, bytes must be copied one at a time, going
            // forward, so that the copy reads what it has just written. With rep0 = 0 this repeats
            // the last byte.
            if (rep0 + 1 >= count) {
                std::copy_n(from, count, to);
            } else {
                while (count--)
                    *to++ = *from++;
            }
        }
        // What the step that ran past the end decoded came from made-up bytes: it is left out.
        if (decodedAny && rc_.missing() > 4) {
            pos = opStart;
            pending_ = 0;
        }
        pos_ = pos;
        state_ = state;
        rep_ = {rep0, rep1, rep2, rep3};
    }

    std::size_t decoded() const { return pos_; }
    bool exhausted() const { return rc_.missing() > 4; }

    std::uint64_t missing() const { return rc_.missing(); }

private:
    std::uint8_t literal(const std::uint8_t* out, std::size_t pos, unsigned state, std::uint32_t rep0) {
        const unsigned prev = pos > 0 ? out[pos - 1] : 0;
        // The table is chosen by the low lp bits of the position and the top lc bits of the
        // previous byte.
        const std::size_t litState = ((pos & lpMask_) << lc_) + (prev >> (8 - lc_));
        Prob* probs = &literal_[0x300 * litState];
        unsigned symbol = 1;
        // Right after a match, the byte at the last distance helps predict this one, through the
        // tables at 0x100 and 0x200. At the first bit that differs the prediction is dropped and
        // the plain table finishes the symbol.
        if (state >= 7) {
            unsigned match = out[pos - rep0 - 1];
            do {
                const unsigned matchBit = (match >> 7) & 1;
                match <<= 1;
                const unsigned b = rc_.bit(probs[((1 + matchBit) << 8) + symbol]);
                symbol = (symbol << 1) | b;
                if (matchBit != b)
                    break;
            } while (symbol < 0x100);
        }
        while (symbol < 0x100)
            symbol = (symbol << 1) | rc_.bit(probs[symbol]);
        return static_cast<std::uint8_t>(symbol - 0x100);
    }

    // Gives the distance less one. Slots 0 to 3 are the value itself; higher slots give the top
    // two bits and the number of bits below them. Slot 10 means 32 plus 4 modelled bits, so 32 to
    // 47; slot 14 means 128 plus 2 direct and 4 align bits, so 128 to 191. Slot 63 with all bits
    // set gives 0xFFFFFFFF, the end marker.
    std::uint32_t distance(unsigned len) {
        const unsigned lenState = std::min(len, 3u);
        const unsigned slot = rc_.tree(&posSlot_[lenState << 6], 6);
        if (slot < 4)
            return slot;
        const unsigned directBits = (slot >> 1) - 1;
        std::uint32_t dist = (2 | (slot & 1)) << directBits;
        if (slot < endPosModel)
            return dist + rc_.reverseTree(&posDecoders_[dist - slot], directBits);
        dist += rc_.direct(directBits - 4) << 4;
        return dist + rc_.reverseTree(align_.data(), 4);
    }

    RangeDecoder rc_;
    std::size_t pos_ = 0;
    std::size_t pending_ = 0;
    unsigned state_ = 0;
    std::array<std::uint32_t, 4> rep_{};
    unsigned lc_;
    std::size_t lpMask_;
    std::size_t pbMask_;
    std::vector<Prob> literal_;
    std::array<Prob, 4 << 6> posSlot_;
    // The trees of slots 4 to 13 lie packed together, each starting at dist - slot. The last index
    // reached is 83 + 31 = 114, for slot 13.
    std::array<Prob, 1 + fullDistances - endPosModel> posDecoders_;
    std::array<Prob, 16> align_;
    std::array<Prob, stateCount * maxPosStates> isMatch_;
    std::array<Prob, stateCount * maxPosStates> isRep0Long_;
    std::array<Prob, stateCount> isRep_, isRepG0_, isRepG1_, isRepG2_;
    LengthCoder len_, repLen_;
};

} // namespace

LzmaDecodeError::LzmaDecodeError(Kind kind) : Error(lzmaMessage(kind)), kind_(kind) {}

LzmaOutput decodeLzma(std::span<const std::uint8_t> input, std::span<const std::uint8_t> properties,
                      std::int64_t outputSize, const std::atomic<bool>* cancel) {
    if (properties.size() < 5 || properties[0] >= 9 * 5 * 5)
        throw LzmaDecodeError(LzmaDecodeError::Kind::badProperties);
    // The byte packs (pb * 5 + lp) * 9 + lc: 93 gives lc 3, lp 0 and pb 2.
    const unsigned p = properties[0];
    if (outputSize < 0)
        corrupt();
    Decoder decoder(input, p % 9, (p / 9) % 5, p / 45);
    LzmaOutput result;
    // Nothing asked is never short, whatever of the range coder's first bytes is missing.
    if (outputSize == 0)
        return result;
    // The output grows as it is decoded, so a few bytes declaring a large size
    // take memory and time for what they really hold.
    const auto size = static_cast<std::size_t>(outputSize);
    std::size_t room = std::min<std::size_t>(size, std::max<std::size_t>(std::size_t{1} << 16, 64 * input.size()));
    for (;;) {
        result.bytes.resize(room);
        decoder.run(result.bytes.data(), room, cancel);
        if (decoder.exhausted() || room == size)
            break;
        // Doubles until the rest is no larger than what is there, then takes the exact size;
        // comparing by subtraction can't overflow. A 1,000-byte input declaring 1,000,000 bytes
        // starts at 65,536, doubles to 524,288 and then goes to 1,000,000.
        room = size - room > room ? 2 * room : size;
    }
    result.bytes.resize(decoder.decoded());
    result.missingInputBytes = decoder.missing();
    return result;
}

} // namespace quarn::crv
