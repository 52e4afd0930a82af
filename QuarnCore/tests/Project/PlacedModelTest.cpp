/*
 * Checks placed images, placed models and their surface details: what survives JSON, what is
 * refused, and how a model turns its stored bytes into heights. Reading a model and decoding its
 * picture are separate steps here: bytes that are no picture pass through JSON unchanged and fail
 * only when heightMap() is called. The helpers build models with fresh random ids, so the tests
 * compare a model with its own copy or its own round trip.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "QuarnCore/Foundation/Base64.h"
#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Models/HeightMap.h"
#include "QuarnCore/Project/PlacedImage.h"
#include "QuarnCore/Project/PlacedModel.h"

using namespace quarn;
using nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Base64 carries these bytes without trouble, yet they lack a PNG signature, so they tell a
// failure of the text encoding from a failure of the picture.
const Bytes notAPicture{'n', 'o', 't', ' ', 'p', 'n', 'g'};

// A 3 × 2 map: row 0 is 0, 0.5, 1; row 1 holds the values that need clamping.
HeightMap sampleMap() { return HeightMap(3, 2, {0.f, 0.5f, 1.f, 1.5f, -0.2f, 0.25f}); }

// Takes the bytes by value and moves them in, so a caller may pass a temporary or keep its own
// vector. Depth is 6, which tests on depth override.
PlacedModel modelWith(Bytes heights) {
    return PlacedModel(Uuid::random(), Uuid::random(), std::move(heights), 6, "Rose");
}

SurfaceDetail detail(SurfaceDetail::Carve carve, double height) {
    SurfaceDetail d;
    d.id = Uuid::random();
    d.carve = carve;
    d.height = height;
    return d;
}

TEST(PlacedModel, MinimalObjectReadsLockedWithoutExtrasAndWritesLockBack) {
    // Holds just the five required keys; ReadFailures removes each of them in turn to show that
    // none can go.
    const json in{{"id", Uuid::random().string()},
                  {"frameID", Uuid::random().string()},
                  {"heights", base64::encode(notAPicture)},
                  {"depth", 4.5},
                  {"name", "m"}};
    PlacedModel m = PlacedModel::fromJson(in);
    EXPECT_TRUE(m.lockProportions);
    EXPECT_FALSE(m.lockedDepthPerWidth);
    EXPECT_FALSE(m.mask);
    EXPECT_TRUE(m.details.empty());
    json out = m.toJson();
    // The lock is written even when it was absent on read, while the three extras without a value
    // stay out of the object.
    EXPECT_EQ(out["lockProportions"], true);
    for (const char* key : {"lockedDepthPerWidth", "mask", "details"}) EXPECT_FALSE(out.contains(key)) << key;
    // Bytes that are not a picture are kept as they are.
    EXPECT_EQ(out["heights"], in["heights"]);
    EXPECT_EQ(*m.heights, notAPicture);
}

TEST(PlacedModel, EveryFieldRoundTrips) {
    PlacedModel m = modelWith(*sampleMap().pngData());
    m.lockProportions = false;
    m.lockedDepthPerWidth = 0.05;
    m.mask = Cow<Bytes>(Bytes{1, 2, 3});
    // Two details with different carve values, so that a changed order would show in the output.
    m.details = {detail(SurfaceDetail::Carve::emboss, 1), detail(SurfaceDetail::Carve::engrave, 2)};
    json j = m.toJson();
    EXPECT_EQ(j["lockProportions"], false);
    ASSERT_EQ(j["details"].size(), 2u);
    EXPECT_EQ(j["details"][1]["carve"], "engrave"); // in order
    // Goes through text rather than handing over the tree, so number formatting and parsing are
    // part of the round trip.
    PlacedModel back = PlacedModel::fromJson(json::parse(j.dump()));
    EXPECT_EQ(back, m);
    // Equal models must hash alike, or a lookup in an unordered container would miss them. A field
    // added to the hash but not to the comparison would break this.
    EXPECT_EQ(std::hash<PlacedModel>{}(back), std::hash<PlacedModel>{}(m));
}

TEST(PlacedModel, ReadFailures) {
    const json good = modelWith(notAPicture).toJson();
    for (const char* key : {"id", "frameID", "heights", "depth", "name"}) {
        json j = good;
        j.erase(key);
        EXPECT_THROW(PlacedModel::fromJson(j), DecodingError) << key;
    }
    // Each pair spoils one key of an otherwise good object: text that is not base64, a wrong JSON
    // type, an object where a list belongs, or a detail with an unknown carve. Some keys come
    // twice, since they can fail in more than one way.
    for (const auto& [key, value] : std::vector<std::pair<const char*, json>>{
             {"heights", "***"}, {"mask", "@@"}, {"heights", 7}, {"depth", "4"}, {"lockProportions", "yes"},
             {"lockedDepthPerWidth", false}, {"details", json::object()}, {"details", json::array({{{"carve", "x"}}})}}) {
        json j = good;
        j[key] = value;
        EXPECT_THROW(PlacedModel::fromJson(j), DecodingError) << key << " = " << value.dump();
    }
    // Null in these optional keys counts as absent, not as a wrong type.
    json nulls = good;
    nulls["lockProportions"] = nullptr;
    nulls["details"] = nullptr;
    nulls["mask"] = nullptr;
    EXPECT_NO_THROW(PlacedModel::fromJson(nulls));
}

TEST(PlacedModel, HeightMapDecodesStoredHeightsAndClampsOnWrite) {
    // Only values that land exactly on 0 or 65535 are compared. 0.5 would need step 32767.5 of the
    // 16-bit range, so it comes back slightly off and is left unchecked.
    HeightMap map = modelWith(*sampleMap().pngData()).heightMap();
    ASSERT_EQ(map.width, 3);
    ASSERT_EQ(map.height, 2);
    EXPECT_EQ(map.values[0], 0.f);
    EXPECT_EQ(map.values[2], 1.f);
    EXPECT_EQ(map.values[3], 1.f); // 1.5 was stored as 65535
    EXPECT_EQ(map.values[4], 0.f); // -0.2 as 0
    EXPECT_FALSE(map.mask);
    // A plain throw assertion would not reach the reason text, so the exception is caught and its
    // message compared.
    try {
        modelWith(notAPicture).heightMap();
        FAIL() << "garbage heights decoded";
    } catch (const HeightMap::ImportError& e) {
        EXPECT_EQ(e.reason(), "the stored height map is damaged");
    }
}

TEST(PlacedModel, MaskIsUsedOnlyWhenItFitsAndLeavesSomethingOut) {
    const Bytes heights = *sampleMap().pngData();
    // Six entries, row by row for the 3 × 2 map; the single 0 leaves out the last column of row 0.
    HeightMap::Mask partial{1, 1, 0, 1, 1, 1};
    const Bytes good = *HeightMap(3, 2, std::vector<float>(6, 0.f), partial).maskPNGData();
    // A mask of ones leaves nothing out, so the model reports no mask rather than a full one.
    const Bytes allIn = *HeightMap(3, 2, std::vector<float>(6, 0.f), HeightMap::Mask(6, 1)).maskPNGData();
    const Bytes otherSize = *HeightMap(2, 2, std::vector<float>(4, 0.f), HeightMap::Mask{1, 0, 1, 1}).maskPNGData();

    PlacedModel m = modelWith(heights);
    m.mask = Cow<Bytes>(good);
    // Asserted before the next line dereferences the optional.
    ASSERT_TRUE(m.heightMap().mask);
    EXPECT_EQ(*m.heightMap().mask, partial);
    // A mask that cannot be used is dropped without an error, whereas damaged heights throw.
    for (const Bytes& ignored : {allIn, otherSize, notAPicture}) {
        m.mask = Cow<Bytes>(ignored);
        EXPECT_FALSE(m.heightMap().mask);
    }
}

TEST(PlacedModel, EmbossHeightAndBaseDepth) {
    using C = SurfaceDetail::Carve;
    PlacedModel m = modelWith(notAPicture);
    m.depth = -2;
    // The tallest emboss counts: 1.2 beats 0.8 and -1, and the engrave of 3.0 takes no part. The
    // base adds this to the depth, with a negative depth counted as 0: 0 + 1.2 = 1.2 for depth -2,
    // and 3 + 1.2 = 4.2 for depth 3.
    m.details = {detail(C::emboss, 0.8), detail(C::emboss, 1.2), detail(C::engrave, 3.0), detail(C::emboss, -1)};
    EXPECT_EQ(m.embossHeight(), 1.2);
    EXPECT_EQ(m.baseDepth(), 1.2);
    EXPECT_EQ(PlacedModel::embossHeight({detail(C::engrave, 3), detail(C::none, 5)}), 0);
    m.depth = 3;
    EXPECT_EQ(m.baseDepth(), 4.2);
}

TEST(PlacedModel, CopiesShareThePictureBytes) {
    PlacedModel a = modelWith(Bytes(1 << 16, 7));
    PlacedModel b = a;
    EXPECT_TRUE(a.heights.sharesStorageWith(b.heights));
    // Writing through mutate() has to detach b from the shared bytes first; otherwise a would
    // change with it.
    b.heights.mutate()[0] = 8;
    EXPECT_EQ((*a.heights)[0], 7);
    EXPECT_NE(a, b);
}

TEST(PlacedImage, AllFourKeysAreWrittenAndRequired) {
    PlacedImage img{Uuid::random(), Uuid::random(), Bytes{0x89, 'P', 'N', 'G'}, "Logo"};
    json j = img.toJson();
    // Comparing the whole object also catches a key too many, which separate lookups would miss.
    EXPECT_EQ(j, (json{{"id", img.id.string()},
                       {"frameID", img.frameID.string()},
                       {"png", base64::encode(*img.png)},
                       {"name", "Logo"}}));
    EXPECT_EQ(PlacedImage::fromJson(j), img);
    for (const char* key : {"id", "frameID", "png", "name"}) {
        json missing = j;
        missing.erase(key);
        EXPECT_THROW(PlacedImage::fromJson(missing), DecodingError) << key;
    }
    j["png"] = "not base64!";
    EXPECT_THROW(PlacedImage::fromJson(j), DecodingError);
}

TEST(SurfaceDetail, EmptyObjectReadsDefaultsAndWritesWithoutNoneLaser) {
    SurfaceDetail d = SurfaceDetail::fromJson(json::object());
    EXPECT_EQ(d.carve, SurfaceDetail::Carve::emboss);
    EXPECT_EQ(d.height, 0.5);
    EXPECT_EQ(d.lineWidth, 0.5);
    EXPECT_EQ(d.wallAngle, 45);
    EXPECT_EQ(d.wall, SurfaceDetail::Wall::straight);
    EXPECT_EQ(d.laser, SurfaceDetail::Laser::none);
    json j = d.toJson();
    // No laser is expressed by leaving the key out, but an empty path list is still written as an
    // empty array.
    EXPECT_FALSE(j.contains("laser"));
    EXPECT_FALSE(j.contains("groupID"));
    EXPECT_EQ(j["pathIDs"], json::array());
    d.laser = SurfaceDetail::Laser::fill;
    d.groupID = Uuid::random();
    d.pathIDs = {Uuid::random()};
    d.height = 99; // out of range values are kept
    EXPECT_EQ(SurfaceDetail::fromJson(d.toJson()), d);
}

TEST(SurfaceDetail, UnknownEnumerationTextsAndWrongTypesFail) {
    // One bad key is enough, because an empty object reads; the failure can then come only from
    // the value given.
    for (const auto& [key, value] : std::vector<std::pair<const char*, json>>{
             {"carve", "raise"}, {"wall", "Sloped"}, {"laser", "cut"}, {"height", "1"}, {"pathIDs", json::array({1})},
             {"id", 3}}) {
        EXPECT_THROW(SurfaceDetail::fromJson(json{{key, value}}), DecodingError) << key;
    }
}

} // namespace
