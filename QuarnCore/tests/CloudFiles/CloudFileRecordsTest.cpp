/*
 * Checks the value-level helpers for cloud files: cleaning and shortening names, deriving a kind
 * and folder, naming conflict copies, comparing rows and storing them as JSON. The tests are
 * independent and pass literal values, so no server or engine is involved. Dates are given as
 * seconds since 2001 together with a named time zone, which keeps the expected names the same on
 * every machine.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "QuarnCore/Cloud/CloudFileRecords.h"
#include "QuarnCore/Foundation/Error.h"

namespace quarn {
namespace {

// 5 March 2025 12:00 UTC, seconds since 2001.
constexpr double recordsMarch5 = 762868800.0;

TEST(CloudFileRecords, SafeCleansOneComponent) {
    // Each character that may not stay gives one hyphen of its own, counted by character and not
    // by byte, so the two tag characters at the end of "tag" give two. White space at the ends is
    // trimmed instead, which is why U+2028 vanishes after "Nbsp" but turns into a hyphen between
    // "two" and "lines". A lone slash becomes "-" and so is not empty, while a name with nothing
    // left becomes "Untitled".
    const struct {
        std::string in, out;
    } rows[] = {
        {"a/b:c", "a-b-c"},
        {"a\tb", "a-b"},
        {"  Sign  ", "Sign"},
        {"Two  inner", "Two  inner"},
        {"   ", "Untitled"},
        {"", "Untitled"},
        {".", "Untitled"},
        {"..", "Untitled"},
        {"/", "-"},
        {"a\\\\b", "a--b"},
        {"\u00a0Nbsp\u2028", "Nbsp"},
        {"e\u0301t\u00e9", "\u00e9t\u00e9"}, // NFD composed
        {"zero\u200bwidth", "zero-width"},  // a format character is cut
        // and every other mark that draws nothing, and a separator inside
        {"Hangul\u3164filler\u115F", "Hangul-filler-"},
        {"soft\u00ADhyphen\u034Fjoin", "soft-hyphen-join"},
        {"heart\uFE0F", "heart-"},
        {"tag\U000E0041\U000E007F", "tag--"},
        {"two\u2028lines\u2029", "two-lines"},
    };
    for (const auto& row : rows) EXPECT_EQ(CloudFilePaths::safe(row.in), row.out) << row.in;
}

// Local copies: at most 255 bytes, the extension kept, cut between characters.
TEST(CloudFileRecords, LocalNamesFitTheFileSystem) {
    using CloudFilePaths::localName;
    // A character of two bytes makes the difference between counting bytes and counting characters
    // visible.
    const std::string e = "\u00E9"; // two bytes
    std::string accented;
    for (int i = 0; i < 150; ++i) accented += e; // 300 bytes
    struct Row {
        const char* name;
        std::string in;
        std::string suffix;
        std::string out;
    };
    // The stem gets what is left of 255 bytes after the extension and the suffix. For ".quarn"
    // that is 255 - 6 = 249, and with " (edited)" it is 249 - 9 = 240. For ".svg" it is 251, which
    // holds 125 whole two-byte characters, so the stem ends at 250 and the name at 254.
    const std::vector<Row> rows = {
        {"short stays", "Sign.quarn", "", "Sign.quarn"},
        {"exactly the limit", std::string(249, 'a') + ".quarn", "", std::string(249, 'a') + ".quarn"},
        {"300 bytes of ASCII", std::string(294, 'a') + ".quarn", "", std::string(249, 'a') + ".quarn"},
        {"300 bytes of two-byte characters", accented + ".svg", "", accented.substr(0, 250) + ".svg"},
        {"a suffix keeps its place", std::string(294, 'a') + ".quarn", " (edited)",
         std::string(240, 'a') + " (edited).quarn"},
        {"no extension", std::string(300, 'b'), "", std::string(255, 'b')},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string got = localName(row.in, row.suffix);
        EXPECT_EQ(got, row.out);
        // Here size() counts bytes, the unit in which the limit is set.
        EXPECT_LE(got.size(), CloudFilePaths::maxLocalNameBytes);
    }
    // Cut mid-character it would not be UTF-8: an odd room lands before the pair.
    const std::string odd = localName("x" + accented + ".svg");
    // The single byte of "x" uses up the odd one: 1 + 250 + 4 makes exactly 255.
    EXPECT_EQ(odd, "x" + accented.substr(0, 250) + ".svg");
    EXPECT_EQ(odd.size(), 255u);
}

TEST(CloudFileRecords, KindsFromExtensionsAndPaths) {
    // Extensions are looked up without their dot and without regard to case.
    EXPECT_EQ(cloudFileKindOfExtension("PNG"), CloudFileKind::picture);
    EXPECT_EQ(cloudFileKindOfExtension("QUARN"), CloudFileKind::design);
    EXPECT_EQ(cloudFileKindOfExtension(""), CloudFileKind::other);
    EXPECT_EQ(cloudFileKindOfExtension("crv3d"), CloudFileKind::crv);
    // The leading dot belongs to the name, so this path has no extension. Treating "quarn" as one
    // would turn a nameless file into a design.
    EXPECT_EQ(cloudFileKindOfPath("Designs/.quarn"), CloudFileKind::other);
    EXPECT_EQ(CloudFilePaths::extension("Designs/.quarn"), "");
    // Nothing passed here says what kind of file it is, so the row takes it from the path. The
    // extension is returned in small letters, while the name keeps the capitals it was given.
    const CloudFile logo = CloudFile::make("1", "Imports/Logo.SVG", std::nullopt, 0, "", 0, std::nullopt, 1);
    EXPECT_EQ(logo.kind, CloudFileKind::vector);
    EXPECT_EQ(logo.fileExtension(), "svg");
    EXPECT_EQ(logo.name(), "Logo.SVG");
    EXPECT_EQ(logo.folder(), "Imports");
    EXPECT_EQ(cloudFileKindLabel(CloudFileKind::vector), "Vectors");
    // The kind stays separate on the row, and only the filter puts it together with vectors.
    EXPECT_EQ(cloudFileKindFilterGroup(CloudFileKind::crv), CloudFileKind::vector);
    EXPECT_EQ(cloudFileKindFolder(CloudFileKind::gcode), "Imports");
    // The name is cleaned like a single component before the folder of its kind goes in front, so
    // the colon becomes a hyphen.
    EXPECT_EQ(CloudFilePaths::path("My:Part.svg", CloudFileKind::vector), "Imports/My-Part.svg");
    EXPECT_EQ(CloudFilePaths::path("Sign.quarn", CloudFileKind::design), "Designs/Sign.quarn");
}

TEST(CloudFileRecords, ConflictCopiesAndNumberedNames) {
    using namespace CloudFilePaths;
    // Noon in UTC is 4 in the morning in Los Angeles, still 5 March. The suffix goes in front of
    // the extension so that the copy keeps its kind. Count 1 adds no number, while 3 is written
    // after the closing bracket.
    EXPECT_EQ(conflictCopy("Designs/Sign.quarn", "Studio Mac", recordsMarch5, 1, "America/Los_Angeles"),
              "Designs/Sign (from Studio Mac, Mar 5, 2025).quarn");
    EXPECT_EQ(conflictCopy("Designs/Sign.quarn", "Studio Mac", recordsMarch5, 3, "America/Los_Angeles"),
              "Designs/Sign (from Studio Mac, Mar 5, 2025) 3.quarn");
    // Without an extension the suffix simply ends the name.
    EXPECT_EQ(conflictCopy("Designs/Notes", "Studio", recordsMarch5, 1, "UTC"), "Designs/Notes (from Studio, Mar 5, 2025)");
    // An empty device name is replaced by the same word that safe gives for an empty component.
    EXPECT_EQ(conflictCopy("Sign.quarn", "", recordsMarch5, 1, "UTC"), "Sign (from Untitled, Mar 5, 2025).quarn");
    // The date is the device's: late on 5 March in UTC is 6 March in Tokyo.
    EXPECT_EQ(conflictCopy("Sign.quarn", "A", recordsMarch5 + 11 * 3600, 1, "Asia/Tokyo"), "Sign (from A, Mar 6, 2025).quarn");
    // Both 0 and 1 return the path unchanged, so a caller can count up from either and the first
    // number to appear is 2.
    EXPECT_EQ(numbered("Designs/Sign.quarn", 0), "Designs/Sign.quarn");
    EXPECT_EQ(numbered("Designs/Sign.quarn", 1), "Designs/Sign.quarn");
    EXPECT_EQ(numbered("Designs/Sign.quarn", 2), "Designs/Sign 2.quarn");
    EXPECT_EQ(numbered("Sign", 2), "Sign 2");
}

TEST(CloudFileRecords, PendingAndNewContentAreCaseExact) {
    CloudFile file;
    // The mark counts only at the very start of the id and only in small letters, as the two ids
    // that follow show.
    file.id = "pending:0A1B";
    EXPECT_TRUE(file.isPending());
    file.id = "Pending:0A1B";
    EXPECT_FALSE(file.isPending());
    file.id = "x-pending:0A1B";
    EXPECT_FALSE(file.isPending());
    LiveFileChange change;
    change.change = "content";
    EXPECT_TRUE(change.isNewContent());
    // Both conditions are needed: the change must be exactly "content" and the file must not be
    // deleted.
    change.deleted = true;
    EXPECT_FALSE(change.isNewContent());
    change.deleted = false;
    change.change = "Content";
    EXPECT_FALSE(change.isNewContent());
}

TEST(CloudFileRecords, EqualityIsCanonical) {
    CloudFile a = CloudFile::make("1", "Designs/\u00e9t\u00e9.quarn", std::nullopt, 5, "ab", 10, "Mac", 2);
    CloudFile b = a;
    // The same name with its accents as separate combining characters. The bytes differ, yet the
    // rows have to compare equal, or a path that comes back in the other form would look like a
    // change.
    b.path = "Designs/e\u0301te\u0301.quarn";
    EXPECT_EQ(a, b);
    b.device = std::nullopt;
    EXPECT_NE(a, b);
}

TEST(CloudFileRecords, StoredFormReadsOptionalKeysOnlyWhenPresent) {
    const CloudFile file = CloudFile::make("f1", "Designs/Sign.quarn", std::nullopt, 12, "ab", recordsMarch5, std::nullopt, 3);
    const auto json = cloudFileJson(file);
    // The keys are sorted and the time is written as UTC text. The device is empty and so has no
    // key, whereas deleted is written even when it is false.
    EXPECT_EQ(json.dump(),
              R"({"bytes":12,"deleted":false,"id":"f1","kind":"design","modified":"2025-03-05T12:00:00Z","path":"Designs/Sign.quarn","rev":3,"sha256":"ab"})");
    EXPECT_EQ(cloudFileFromJson(json), file);
    auto noDeleted = json;
    // Since deleted is always written, its absence marks a damaged record and is refused instead
    // of being read as false.
    noDeleted.erase("deleted");
    EXPECT_THROW(cloudFileFromJson(noDeleted), DecodingError);
    auto badKind = json;
    // Kind names in stored rows are matched exactly, unlike extensions, where case is ignored.
    badKind["kind"] = "Design";
    EXPECT_THROW(cloudFileFromJson(badKind), DecodingError);

    CloudFileLink link{std::nullopt, "Designs/Sign.quarn", 0, "ab"};
    // The empty first field leaves no key behind, but a rev of 0 is written like any other number.
    EXPECT_EQ(cloudFileLinkJson(link).dump(), R"({"path":"Designs/Sign.quarn","rev":0,"sha256":"ab"})");
    EXPECT_EQ(cloudFileLinkFromJson(cloudFileLinkJson(link)), link);
}

} // namespace
} // namespace quarn
