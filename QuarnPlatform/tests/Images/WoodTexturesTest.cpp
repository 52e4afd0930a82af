#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "QuarnCore/Preview/WoodTextures.h"
#include "QuarnCore/Project/JobSetup.h"
#include "QuarnPlatform/Images/QtImageCodec.h"

namespace quarn {
namespace {

// Photos in a temporary woods folder, decoded by the platform codec.
class WoodTexturesTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = ImageCodec::current();
        ImageCodec::install(std::make_shared<QtImageCodec>());
        WoodTextures::setFolders({dir_.path().toStdString()});
    }
    void TearDown() override {
        WoodTextures::setFolders({});
        ImageCodec::install(previous_);
    }
    // A JPEG whose left half is dark and right half light.
    void writePhoto(const std::string& name, int w, int h) {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(QColor(200, 150, 100));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w / 2; ++x) image.setPixelColor(x, y, QColor(60, 40, 20));
        ASSERT_TRUE(image.save(dir_.filePath(QString::fromStdString(name + ".jpg")), "JPEG", 95));
    }
    std::filesystem::path file(const std::string& name) const {
        return std::filesystem::path(dir_.path().toStdString()) / (name + ".jpg");
    }
    QTemporaryDir dir_;
    std::shared_ptr<const ImageCodec> previous_;
};

TEST_F(WoodTexturesTest, PhotosAreFoundByCandidateAndDecodedOnce) {
    EXPECT_FALSE(WoodTextures::texture(WoodSpecies::cherry, SawCut::flat, GrainDirection::x)) << "no photo yet";
    writePhoto("cherry", 200, 100);
    const int before = WoodTextures::decodeCount();
    const auto x = WoodTextures::texture(WoodSpecies::cherry, SawCut::quarter, GrainDirection::x);
    const auto y = WoodTextures::texture(WoodSpecies::cherry, SawCut::quarter, GrainDirection::y);
    ASSERT_TRUE(x && y) << "the plain photo serves a cut without its own, and a photo added later is found";
    EXPECT_EQ(WoodTextures::decodeCount(), before + 1) << "two grains, one decode";
    EXPECT_EQ(x->width, 200);
    EXPECT_EQ(x->grain, GrainDirection::x);
    EXPECT_EQ(y->grain, GrainDirection::y);
    EXPECT_EQ(x->pixels, y->pixels);
    // Colour survives decoding: the light half is orange, not grey.
    const auto light = x->color(200.0, 10);
    EXPECT_GT(light.r, light.b + 0.2f);
    EXPECT_FALSE(WoodTextures::texture(WoodSpecies::generic, SawCut::flat, GrainDirection::x));
}

TEST_F(WoodTexturesTest, ACutSpecificPhotoComesFirst) {
    writePhoto("redOak", 40, 40);
    writePhoto("redOak-quarter", 40, 40);
    EXPECT_EQ(WoodTextures::url(WoodSpecies::redOak, SawCut::quarter), file("redOak-quarter"));
    EXPECT_EQ(WoodTextures::url(WoodSpecies::redOak, SawCut::rift), file("redOak"));
}

TEST_F(WoodTexturesTest, CorruptPhotosGiveNoneAndAreTriedAgain) {
    { std::ofstream(file("teak"), std::ios::binary) << "not a picture"; }
    const int before = WoodTextures::decodeCount();
    EXPECT_FALSE(WoodTextures::texture(WoodSpecies::teak, SawCut::flat, GrainDirection::x));
    EXPECT_FALSE(WoodTextures::texture(WoodSpecies::teak, SawCut::flat, GrainDirection::x));
    EXPECT_EQ(WoodTextures::decodeCount(), before + 2) << "a failure is not cached";
    writePhoto("teak", 30, 20);
    EXPECT_TRUE(WoodTextures::texture(WoodSpecies::teak, SawCut::flat, GrainDirection::x));
}

TEST_F(WoodTexturesTest, HugePhotosAreScaledDownWhileDecoding) {
    writePhoto("ash", 4200, 4100); // 17.2 M pixels
    const auto t = WoodTextures::texture(WoodSpecies::ash, SawCut::flat, GrainDirection::x);
    ASSERT_TRUE(t);
    EXPECT_LE(std::int64_t{t->width} * t->height, WoodTextures::maxPhotoPixels);
    EXPECT_GT(std::int64_t{t->width} * t->height, WoodTextures::maxPhotoPixels * 9 / 10);
    EXPECT_NEAR(double(t->width) / t->height, 4200.0 / 4100.0, 0.01);
}

TEST_F(WoodTexturesTest, CanvasTilesRepeatByThePhotosSizeOnTheBoard) {
    JobSetup job;
    job.species = WoodSpecies::blackWalnut;
    EXPECT_FALSE(WoodTextures::canvasTile(job)) << "no photo yet";
    writePhoto("blackWalnut", 1000, 500);
    const auto x = WoodTextures::canvasTile(job);
    ASSERT_TRUE(x);
    EXPECT_DOUBLE_EQ(x->periodX, 530);
    EXPECT_DOUBLE_EQ(x->periodY, 265);
    EXPECT_EQ(x->image->width, 1536);
    EXPECT_EQ(x->image->height, 768);
    // Half dark (60, 40, 20), half light (200, 150, 100).
    const double dark = (0.2126 * 60 + 0.7152 * 40 + 0.0722 * 20) / 255;
    const double light = (0.2126 * 200 + 0.7152 * 150 + 0.0722 * 100) / 255;
    EXPECT_NEAR(x->luminance, (dark + light) / 2, 0.02);
    job.grainDirection = GrainDirection::y;
    const int decodes = WoodTextures::decodeCount();
    const auto y = WoodTextures::canvasTile(job);
    ASSERT_TRUE(y);
    EXPECT_DOUBLE_EQ(y->periodX, 265);
    EXPECT_DOUBLE_EQ(y->periodY, 530);
    EXPECT_EQ(y->image->width, 768);
    EXPECT_EQ(WoodTextures::decodeCount(), decodes) << "the photo is decoded once";
    EXPECT_EQ(WoodTextures::canvasTile(job)->image, y->image) << "the tile is kept";
    job.species = WoodSpecies::generic;
    EXPECT_FALSE(WoodTextures::canvasTile(job));
}

} // namespace
} // namespace quarn
