/*
 * Checks the QR, Code 128 and Code 39 encoders and the code that draws their symbols. QR symbols
 * are compared with those of qrcodegen, while the linear codes are held against fixed value lists,
 * module counts and error texts. The scanning tests run the whole path: settingsFor builds the
 * settings, drawAndScan encodes the content and turns it into rectangles, and zbar reads them
 * back. Tests of exact coordinates use a module size of 1, so one unit is one module.
 */
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <qrcodegen/qrcodegen.hpp>

#include "QuarnCore/Arrays/Barcode.h"
#include "QuarnCore/Project/BarcodeBlock.h"
#include "QuarnCore/Arrays/LinearBarcodes.h"
#include "QuarnCore/Arrays/QRCode.h"
#include "QuarnCore/Project/VectorPath.h"
#include "ScanSupport.h"

namespace quarn {
namespace {

using ECC = QRCode::ECC;
// The order matters: the tests below pair index l with maxBytes[l], so L goes with 858 bytes and H
// with 382.
constexpr ECC allLevels[] = {ECC::L, ECC::M, ECC::Q, ECC::H};

qrcodegen::QrCode::Ecc oracleLevel(ECC e) {
    switch (e) {
    case ECC::L: return qrcodegen::QrCode::Ecc::LOW;
    case ECC::M: return qrcodegen::QrCode::Ecc::MEDIUM;
    case ECC::Q: return qrcodegen::QrCode::Ecc::QUARTILE;
    case ECC::H: return qrcodegen::QrCode::Ecc::HIGH;
    }
    // Reached only by a value outside the four levels; it gives the function a result on that path
    // too.
    return qrcodegen::QrCode::Ecc::LOW;
}

// A fixed seed gives the same bytes on each run, so a failing input can be reproduced. The low
// byte is taken straight from the generator because the standard fixes mt19937's output, but not
// that of its distributions.
std::vector<std::uint8_t> randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> out(n);
    for (auto& b : out) b = static_cast<std::uint8_t>(rng() & 0xFF);
    return out;
}

std::vector<std::uint8_t> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }

// Our symbol against the reference one, module for module; returns the version.
int expectSameAsOracle(const std::vector<std::uint8_t>& data, ECC ecc) {
    const QRCode ours = QRCode::encode(data, ecc);
    // Byte mode, versions 1 to 20 and an automatic mask (-1). The final false stops qrcodegen from
    // raising the error correction level when a higher one fits the same version; with it on, the
    // symbols could differ although both encoders are right.
    const qrcodegen::QrCode ref = qrcodegen::QrCode::encodeSegments({qrcodegen::QrSegment::makeBytes(data)},
                                                                    oracleLevel(ecc), 1, 20, -1, false);
    EXPECT_EQ(ours.version(), ref.getVersion()) << data.size() << " bytes";
    EXPECT_EQ(ours.mask(), ref.getMask()) << data.size() << " bytes";
    EXPECT_EQ(ours.ecc(), ecc);
    // Symbols of different sizes can't be compared by position, and the version check above has
    // already recorded the failure.
    if (ours.size() != ref.getSize()) return ours.version();
    // Mismatches are counted first and checked once, so a wrong symbol gives one failure instead
    // of hundreds.
    int differing = 0;
    for (int y = 0; y < ours.size(); ++y)
        for (int x = 0; x < ours.size(); ++x) differing += ours.module(x, y) != ref.getModule(x, y);
    EXPECT_EQ(differing, 0) << data.size() << " bytes, version " << ours.version();
    return ours.version();
}

TEST(QRCode, MatchesReferenceEncoderForChosenInputs) {
    struct Case {
        std::vector<std::uint8_t> data;
        ECC ecc;
        int version;
    };
    // The cases sit on capacity edges: at L, 17 bytes still fit version 1 and 18 need version 2,
    // while 382, 482, 666 and 858 bytes are the most that version 20 takes at H, Q, M and L. Empty
    // data must still give a version 1 symbol.
    const Case cases[] = {
        {{}, ECC::L, 1},
        {{}, ECC::H, 1},
        {randomBytes(17, 1), ECC::L, 1},
        {randomBytes(18, 2), ECC::L, 2},
        {bytesOf("Grüße aus Köln – 木工"), ECC::M, 3}, // 28 bytes
        {randomBytes(382, 3), ECC::H, 20},
        {randomBytes(482, 4), ECC::Q, 20},
        {randomBytes(666, 5), ECC::M, 20},
        {randomBytes(858, 6), ECC::L, 20},
        {bytesOf("https://example.com/part/0001"), ECC::Q, 3},
    };
    for (const Case& c : cases) EXPECT_EQ(expectSameAsOracle(c.data, c.ecc), c.version) << c.data.size();
}

TEST(QRCode, MatchesReferenceEncoderAcrossAllVersionsAndLevels) {
    const std::size_t maxBytes[] = {858, 666, 482, 382};
    // The seed n * 4 + l differs for each pair of length and level, since l stays below 4: n = 7
    // at level 2 gives 30. The versions lie between 1 and 20, so a set of 20 proves that each one
    // was produced.
    for (int l = 0; l < 4; ++l) {
        std::set<int> versions;
        for (std::size_t n = 0; n <= maxBytes[l]; n += 7)
            versions.insert(expectSameAsOracle(randomBytes(n, static_cast<unsigned>(n * 4 + l)), allLevels[l]));
        EXPECT_EQ(versions.size(), 20u) << "level " << l;
    }
}

TEST(QRCode, TooLongAtVersion20) {
    // The exception is caught by hand because its contents are checked as well as its type: the
    // length comes first, then the limit.
    try {
        QRCode::encode(randomBytes(859, 9), ECC::L);
        FAIL() << "no error";
    } catch (const QRCode::EncodeError& e) {
        EXPECT_EQ(e, QRCode::EncodeError(859, 858));
        EXPECT_EQ(e.description(), "Too long for a QR code up to version 20 at this level: 859 bytes, at most 858.");
    }
    const std::size_t maxBytes[] = {858, 666, 482, 382};
    for (int l = 0; l < 4; ++l) {
        // Both lines use seed 1, so the refused input is the accepted one with a single byte
        // added, and only the length can explain the different outcome.
        EXPECT_EQ(QRCode::encode(randomBytes(maxBytes[l], 1), allLevels[l]).version(), 20);
        EXPECT_THROW(QRCode::encode(randomBytes(maxBytes[l] + 1, 1), allLevels[l]), QRCode::EncodeError);
    }
}

TEST(QRCode, TextCountsUtf8BytesAndForcedMaskIsUsed) {
    // 8 accented letters are 16 bytes: version 1 at L holds 17, not 18.
    EXPECT_EQ(QRCode::encode(std::string_view("ééééééééé"), ECC::L).version(), 2);
    EXPECT_EQ(QRCode::encode(std::string_view("éééééééé"), ECC::L).version(), 1);
    const std::vector<std::uint8_t> data = bytesOf("mask");
    // Passing m to both encoders skips the automatic choice, so all eight mask patterns are
    // compared, including those that scoring would not pick for this text.
    for (int m = 0; m < 8; ++m) {
        const QRCode q = QRCode::encode(data, ECC::M, m);
        const qrcodegen::QrCode ref =
            qrcodegen::QrCode::encodeSegments({qrcodegen::QrSegment::makeBytes(data)}, oracleLevel(ECC::M), 1, 20, m,
                                              false);
        EXPECT_EQ(q.mask(), m);
        for (int y = 0; y < q.size(); ++y)
            for (int x = 0; x < q.size(); ++x) ASSERT_EQ(q.module(x, y), ref.getModule(x, y)) << m;
    }
    const std::string ascii = QRCode::encode(std::string_view(""), ECC::M).ascii();
    // Version 1 has 21 rows. The newline stands between rows and not after the last one, which
    // makes 20.
    EXPECT_EQ(std::count(ascii.begin(), ascii.end(), '\n'), 20);
    // The top row is a seven-module finder pattern, a light separator, five modules that depend on
    // the symbol, then separator and finder again: 7 + 1 + 5 + 1 + 7 = 21, plus the newline. The
    // five are copied from the output, so only the fixed parts are tested.
    EXPECT_EQ(ascii.substr(0, 22), "#######." + ascii.substr(8, 5) + ".#######\n");
    EXPECT_NE(ascii.back(), '\n');
}

TEST(Code128, ValuesOfTheExamples) {
    struct Case {
        std::string text;
        std::vector<int> values;
    };
    // Each list holds the start value, the data, the check value and the stop value 106. For "12"
    // the check is (105 + 1 * 12) % 103 = 14. Start 105 packs digits in pairs, 104 takes single
    // characters, and 99 and 100 switch between the two. "A24680" has an odd run of digits, so the
    // 2 is sent alone (18) before the switch. In "A2468B" the run has text on both sides and stays
    // unpaired.
    const Case cases[] = {
        {"12", {105, 12, 14, 106}},
        {"246", {104, 18, 20, 22, 22, 106}},
        {"2468", {105, 24, 68, 59, 106}},
        {"24680", {105, 24, 68, 100, 16, 11, 106}},
        {"A246810", {104, 33, 99, 24, 68, 10, 8, 106}},
        {"A24680", {104, 33, 18, 99, 46, 80, 24, 106}},
        {"A2468", {104, 33, 99, 24, 68, 61, 106}},
        {"A2468B", {104, 33, 18, 20, 22, 24, 34, 27, 106}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Code128::values(c.text), c.values) << c.text;
        const std::vector<bool> m = Code128::modules(c.text);
        // Each value takes 11 modules except the stop, which takes 13: "12" has four values and
        // gives 3 * 11 + 13 = 46.
        EXPECT_EQ(m.size(), 11 * (c.values.size() - 1) + 13) << c.text;
        EXPECT_TRUE(m.front() && m.back());
    }
}

TEST(LinearBarcodes, RefusedTexts) {
    struct Case {
        std::string text;
        bool code39;
        std::string message;
    };
    // The message names the first character that can't be encoded, as a whole UTF-8 character:
    // "café\t" reports é and not the tab. Code 39 converts to capitals before checking, so "Café"
    // is refused for É.
    const Case cases[] = {
        {"", false, "Code 128 needs at least one character."},
        {"ab\tc", false,
         "Code 128 can't encode \u201c\t\u201d: use letters, digits, spaces and the usual keyboard symbols."},
        {"x\ny", false,
         "Code 128 can't encode \u201c\n\u201d: use letters, digits, spaces and the usual keyboard symbols."},
        {"café\t", false,
         "Code 128 can't encode \u201c\u00e9\u201d: use letters, digits, spaces and the usual keyboard symbols."},
        {"", true, "Code 39 needs at least one character."},
        {"a*b", true, "Code 39 can't encode \u201c*\u201d: use A\u2013Z, 0\u20139, space and - . $ / + %."},
        {"AB#", true, "Code 39 can't encode \u201c#\u201d: use A\u2013Z, 0\u20139, space and - . $ / + %."},
        {"Café", true, "Code 39 can't encode \u201c\u00c9\u201d: use A\u2013Z, 0\u20139, space and - . $ / + %."},
    };
    for (const Case& c : cases) {
        try {
            if (c.code39)
                Code39::modules(c.text);
            else
                Code128::modules(c.text);
            // ADD_FAILURE records the failure and carries on, so the remaining cases still run.
            ADD_FAILURE() << "accepted " << c.text;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(Code39, NormalisesAndCountsModules) {
    EXPECT_EQ(Code39::normalized("abc"), "ABC");
    EXPECT_EQ(Code39::normalized("straße"), "STRASSE");
    EXPECT_EQ(Code39::normalized("-"), "-");
    EXPECT_EQ(Code39::normalized(" "), " ");
    for (std::string text : {"A", "HELLO", "0123456789"}) {
        const std::size_t n = text.size();
        const std::vector<bool> m = Code39::modules(text);
        // A start and a stop character join the n characters, each 15 modules wide, with one light
        // module between neighbours: "A" gives 15 * 3 + 2 = 47.
        EXPECT_EQ(m.size(), 15 * (n + 2) + (n + 1)) << text;
        EXPECT_TRUE(m.front() && m.back());
    }
    // Three wide and six narrow elements make each character equally long, which the module count
    // above depends on.
    for (std::string_view p : Code39::patterns) EXPECT_EQ(std::count(p.begin(), p.end(), '1'), 3) << p;
}

// The values are positional: 1.0 is the module size and 20.0 the bar height. The level stays M
// here; drawAndScan passes its own to the encoder.
BarcodeSettings settingsFor(BarcodeKind kind, std::string content, bool quiet = true, bool invert = false) {
    return {kind, std::move(content), ECC::M, 1.0, 20.0, quiet, false, invert};
}

std::vector<std::string> drawAndScan(const BarcodeSettings& s, QRErrorCorrection ecc = ECC::M) {
    const BarcodeSymbol symbol = BarcodeSymbol::encode(s.kind, s.content, ecc);
    // The centre lies off the origin, with a negative y, so a drawing that ignored or mixed up the
    // position's sign would not go unnoticed in the coordinates handed to scan.
    return testing::scan(Barcode::rectangles(symbol, s, {12.5, -3}), s.moduleSize);
}

TEST(Barcode, DrawnQRCodesScanAtEveryLevel) {
    for (ECC ecc : allLevels)
        for (std::size_t n : {0u, 5u, 40u, 120u, 260u, 380u}) {
            std::string text;
            // Runs through the 90 characters from '!' to 'z'; 7 and 90 share no factor, so none is
            // skipped in a long text. With n = 40 the first one is '!' + 40, an 'I'.
            for (std::size_t i = 0; i < n; ++i) text += static_cast<char>('!' + (i * 7 + n) % 90);
            // A control byte and a lone 0xff, which is not valid UTF-8, show that the content
            // passes through as raw bytes.
            if (n == 5) text = "Tavren\xe2\x80\x94\x01\xff";
            auto s = settingsFor(BarcodeKind::qr, text);
            EXPECT_THAT(drawAndScan(s, ecc), ::testing::ElementsAre(text)) << n;
        }
}

TEST(Barcode, DrawnLinearCodesScan) {
    std::string printable;
    // Covers the 95 printable ASCII characters. The loop ends at 127, which still fits a signed
    // char.
    for (char c = 32; c < 127; ++c) printable += c;
    const std::string code128[] = {"12", "246", "2468", "24680", "A246810", "A24680", "A2468", "A2468B", printable,
                                   "Serial 000123", "x"};
    for (const std::string& t : code128)
        EXPECT_THAT(drawAndScan(settingsFor(BarcodeKind::code128, t)), ::testing::ElementsAre(t)) << t;

    // The first 43 characters are the ones a text may use: 26 letters, 10 digits, the space and
    // six symbols.
    const std::string alphabet(Code39::alphabet.substr(0, 43));
    EXPECT_THAT(drawAndScan(settingsFor(BarcodeKind::code39, alphabet)), ::testing::ElementsAre(alphabet));
    EXPECT_THAT(drawAndScan(settingsFor(BarcodeKind::code39, "straße")), ::testing::ElementsAre("STRASSE"));
    // Inverted with its quiet bands drawn, the code reads on a dark page.
    auto inverted = settingsFor(BarcodeKind::code128, "INV-42", true, true);
    const BarcodeSymbol sym = BarcodeSymbol::encode(inverted.kind, inverted.content, ECC::M);
    std::vector<Rect2> gaps = Barcode::rectangles(sym, inverted, {0, 0});
    // The left quiet band comes first. It is ten modules wide, ends where the symbol begins and
    // has the full bar height of 20.
    EXPECT_EQ(gaps.front(), Rect2(-sym.columns / 2.0 - 10, -10, -sym.columns / 2.0, 10));
}

TEST(Barcode, LayoutOfAVersion1QRCode) {
    const BarcodeSymbol symbol = BarcodeSymbol::encode(BarcodeKind::qr, "", ECC::M);
    ASSERT_EQ(symbol.columns, 21);
    const Vec2 c{100, 50};
    auto s = settingsFor(BarcodeKind::qr, "");
    // The quiet zone adds four modules on each side: 21 + 2 * 4 = 29.
    EXPECT_EQ(Barcode::size(symbol, s), std::make_pair(29.0, 29.0));
    const std::vector<Rect2> rects = Barcode::rectangles(symbol, s, c);
    // Drawing starts with the top row, where y is largest, and neighbouring dark modules merge:
    // the finder's seven become one rectangle from -10.5 to -3.5 around the centre.
    EXPECT_EQ(rects.front(), Rect2(c.x - 10.5, c.y + 9.5, c.x - 3.5, c.y + 10.5));

    // Inverted: the first row of cells is the whole top quiet band.
    s.invert = true;
    const std::vector<Rect2> inv = Barcode::rectangles(symbol, s, c);
    EXPECT_EQ(inv.front(), Rect2(c.x - 14.5, c.y + 13.5, c.x + 14.5, c.y + 14.5));
    // Without the quiet zone only light modules inside the symbol are drawn:
    // every module is covered exactly once by the normal and inverted drawing.
    s.quietZone = false;
    s.invert = false;
    double area = 0;
    for (const Rect2& r : Barcode::rectangles(symbol, s, c)) area += r.width() * r.height();
    s.invert = true;
    for (const Rect2& r : Barcode::rectangles(symbol, s, c)) {
        area += r.width() * r.height();
        EXPECT_TRUE(Rect2(c.x - 10.5, c.y - 10.5, c.x + 10.5, c.y + 10.5).contains(r));
    }
    // The dark and light drawings together must fill the 21 by 21 symbol; a module missed or drawn
    // twice would change the sum.
    EXPECT_DOUBLE_EQ(area, 21.0 * 21.0);

    // Fresh settings are used because s has been changed since rects was made, and the path count
    // is compared with that first drawing.
    const std::vector<VectorPath> paths = Barcode::paths(symbol, settingsFor(BarcodeKind::qr, ""), c, Uuid());
    ASSERT_EQ(paths.size(), rects.size());
    EXPECT_TRUE(paths[0].closed());
    EXPECT_EQ(paths[0].groupID, Uuid());
    // The corners start at the lowest x and y and run counterclockwise with y pointing up.
    EXPECT_EQ(paths[0].points(),
              (std::vector<Vec2>{{89.5, 59.5}, {96.5, 59.5}, {96.5, 60.5}, {89.5, 60.5}}));
}

TEST(Barcode, LinearSizesAndEdgeCases) {
    BarcodeSymbol bars{46, 1, std::vector<bool>(46, true)};
    BarcodeSettings s{BarcodeKind::code128, "", ECC::M, 0.3, 12, true, false, false};
    auto [w, h] = Barcode::size(bars, s);
    // Ten quiet modules on each side: (46 + 20) * 0.3 = 19.8. The height is taken as given.
    EXPECT_DOUBLE_EQ(w, 19.8);
    EXPECT_DOUBLE_EQ(h, 12);
    s.quietZone = false;
    EXPECT_DOUBLE_EQ(Barcode::size(bars, s).first, 13.8);
    // The inverse of size: a total width of 27.6 over 46 columns gives 0.6.
    EXPECT_DOUBLE_EQ(Barcode::moduleSize(27.6, bars, s), 0.6);
    EXPECT_DOUBLE_EQ(Barcode::moduleSize(5, BarcodeSymbol{1, 1, {true}}, s), 5);

    // Inverted linear code: quiet bands of 10 modules plus the gaps, full height.
    BarcodeSymbol gap{3, 1, {true, false, true}};
    s = {BarcodeKind::code39, "", ECC::M, 1, 8, true, false, true};
    // The symbol spans -1.5 to 1.5. Its single light module and the two bands are drawn, and the
    // dark bars are left out.
    EXPECT_EQ(Barcode::rectangles(gap, s, {0, 0}),
              (std::vector<Rect2>{{-11.5, -4, -1.5, 4}, {-0.5, -4, 0.5, 4}, {1.5, -4, 11.5, 4}}));

    BarcodeSymbol light{5, 5, std::vector<bool>(25, false)};
    EXPECT_TRUE(Barcode::paths(light, settingsFor(BarcodeKind::qr, ""), {0, 0}, Uuid()).empty());
    // Code 39 shows the text as it is encoded, in capitals; Code 128 shows it as typed.
    EXPECT_EQ(Barcode::humanReadableText(BarcodeKind::code39, "straße"), "STRASSE");
    EXPECT_EQ(Barcode::humanReadableText(BarcodeKind::code128, "straße"), "straße");
}

} // namespace
} // namespace quarn
