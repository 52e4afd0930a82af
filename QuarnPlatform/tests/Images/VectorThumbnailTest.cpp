// Thumbnails drawn through the Qt painter, read back by QImage and compared
// with librsvg (rsvg-convert) drawing the same paths as SVG.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include <QImage>

#include "QuarnCore/tests/Support/ScratchFolder.h"
#include "QuarnCore/Import/VectorClipboard.h"
#include "QuarnCore/Library/VectorThumbnail.h"
#include "QuarnPlatform/Images/QtVectorPainter.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;

const QtVectorPainter painter;

VectorPath polyline(std::vector<Vec2> points, bool closed) { return {Uuid::random(), std::move(points), closed}; }
VectorPath square(double x0, double y0, double side) {
    return polyline({{x0, y0}, {x0 + side, y0}, {x0 + side, y0 + side}, {x0, y0 + side}}, true);
}

QImage decoded(const std::vector<std::uint8_t>& png) {
    QImage image = QImage::fromData(png.data(), int(png.size()), "PNG");
    return image;
}
int alphaAt(const QImage& image, int x, int yFromTop) { return qAlpha(image.pixel(x, yFromTop)); }

// One folder per run, removed at exit.
fs::path scratchFile(const std::string& name) {
    static const ScratchFolder folder("quarn-thumbs");
    return folder / name;
}

void writeBytes(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

bool passesPngcheck(const std::vector<std::uint8_t>& png, const std::string& name) {
    const fs::path file = scratchFile(name + ".png");
    writeBytes(file, std::string(png.begin(), png.end()));
    return std::system(("pngcheck -q '" + file.string() + "' >/dev/null").c_str()) == 0;
}

std::vector<std::uint8_t> thumbnail(const std::vector<VectorPath>& paths, int size = 160) {
    const auto png = VectorThumbnail::png(paths, size, 2, 0.08, painter);
    EXPECT_TRUE(png);
    return png.value_or(std::vector<std::uint8_t>{});
}

TEST(VectorThumbnail, TenMillimetreSquareFillsTheSpaceInsideTheMargins) {
    const auto png = thumbnail({square(5, -3, 10)});
    EXPECT_TRUE(passesPngcheck(png, "square"));
    const QImage image = decoded(png).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(image.size(), QSize(320, 320));
    // The stroke is centred on 25.6 and 294.4 and 2.2 px wide.
    for (int y = 0; y < 320; ++y)
        for (int x : {0, 10, 23, 296, 305, 319}) {
            ASSERT_EQ(alphaAt(image, x, y), 0) << x << "," << y;
            ASSERT_EQ(alphaAt(image, y, x), 0) << y << "," << x;
        }
    EXPECT_EQ(alphaAt(image, 25, 160), 255);
    EXPECT_EQ(alphaAt(image, 294, 160), 255);
    EXPECT_EQ(alphaAt(image, 160, 25), 255);
    EXPECT_NEAR(alphaAt(image, 160, 160), 0.28 * 255, 1.5);
    EXPECT_NEAR(alphaAt(image, 28, 28), 0.28 * 255, 1.5);
}

TEST(VectorThumbnail, NothingToDrawGivesATransparentSquareAndNoSideGivesNothing) {
    for (const std::vector<VectorPath>& paths : {std::vector<VectorPath>{}, {polyline({{1, 1}}, false)}}) {
        const auto png = thumbnail(paths);
        EXPECT_TRUE(passesPngcheck(png, "empty"));
        const QImage image = decoded(png).convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(image.size(), QSize(320, 320));
        for (int y = 0; y < 320; ++y)
            for (int x = 0; x < 320; ++x) ASSERT_EQ(image.pixel(x, y), 0u);
    }
    EXPECT_FALSE(VectorThumbnail::png({square(0, 0, 1)}, 0, 2, 0.08, painter));
    EXPECT_FALSE(VectorThumbnail::png({square(0, 0, 1)}, 160, -2, 0.08, painter));
}

TEST(VectorThumbnail, OpenPathsAreNeverFilledAndHolesStayOpen) {
    const std::vector<Vec2> cup{{0, 0}, {0, 10}, {10, 10}, {10, 0}};
    const QImage open = decoded(thumbnail({polyline(cup, false)})).convertToFormat(QImage::Format_ARGB32);
    const QImage closed = decoded(thumbnail({polyline(cup, true)})).convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(alphaAt(open, 160, 160), 0);
    EXPECT_EQ(alphaAt(open, 160, 294), 0); // no closing line along the bottom either
    EXPECT_NEAR(alphaAt(closed, 160, 160), 71, 1.5);
    EXPECT_EQ(alphaAt(closed, 160, 294), 255);

    const QImage ring = decoded(thumbnail({square(0, 0, 10), square(3, 3, 4)})).convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(alphaAt(ring, 160, 160), 0);
    EXPECT_NEAR(alphaAt(ring, 60, 160), 71, 1.5);
}

TEST(VectorThumbnail, DesignUpIsPictureUpAndALineIsCentred) {
    // A triangle standing on its base: wide at the bottom of the picture.
    const QImage tri = decoded(thumbnail({polyline({{0, 0}, {10, 0}, {5, 10}}, true)})).convertToFormat(QImage::Format_ARGB32);
    EXPECT_GT(alphaAt(tri, 40, 285), 0);
    EXPECT_EQ(alphaAt(tri, 40, 40), 0);
    EXPECT_GT(alphaAt(tri, 160, 40), 0);

    const QImage line = decoded(thumbnail({polyline({{0, 4}, {10, 4}}, false)})).convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(alphaAt(line, 160, 160), 255);
    EXPECT_EQ(alphaAt(line, 160, 150), 0);
    EXPECT_EQ(alphaAt(line, 160, 170), 0);
    EXPECT_GT(alphaAt(line, 26, 160), 0);
    EXPECT_EQ(alphaAt(line, 22, 160), 0);
}

// The clipboard's SVG placed where the thumbnail puts the paths, with the
// thumbnail's fill and stroke, drawn by rsvg-convert at the same pixel size.
QImage rsvgOf(const std::vector<VectorPath>& paths, int side, double padding, double strokePixels,
              const std::string& name) {
    std::string svg = VectorClipboard::svg(paths);
    Rect2 box = Rect2::empty;
    for (const VectorPath& p : paths) box = box.unionWith(p.bounds());
    const double pad = padding * side, avail = side - 2 * pad;
    const double k = avail / std::max(box.width(), box.height());
    const double x = (avail - box.width() * k) / 2 + pad, y = (avail - box.height() * k) / 2 + pad;
    const std::size_t headerEnd = svg.find('\n');
    const std::string inner = svg.substr(headerEnd + 1, svg.rfind("</svg>") - headerEnd - 1);
    const std::string viewBox = svg.substr(svg.find("viewBox="), svg.find('>') - svg.find("viewBox="));
    std::string body = inner;
    // The thumbnail's fill under its strokes: every closed outline in one
    // even-odd path, at the thumbnail's opacity, so the edges of closed shapes
    // get the same ink on both sides.
    std::string closed;
    for (std::size_t at = 0; (at = body.find("d=\"", at)) != std::string::npos;) {
        const std::size_t end = body.find('"', at + 3);
        const std::string d = body.substr(at + 3, end - at - 3);
        if (d.ends_with(" Z")) closed += d + " ";
        at = end;
    }
    if (!closed.empty())
        body = "<path d=\"" + closed + "\" fill=\"rgb(77,92,115)\" fill-opacity=\"0.28\" fill-rule=\"evenodd\" stroke=\"none\"/>\n" + body;
    for (std::size_t at; (at = body.find("stroke-width=\"0.1\"")) != std::string::npos;)
        body.replace(at, 18,
                     "stroke-width=\"" + std::to_string(strokePixels / k) +
                         "\" stroke-linejoin=\"round\" stroke-linecap=\"round\"");
    std::ostringstream out;
    out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << side << "\" height=\"" << side
        << "\" viewBox=\"0 0 " << side << " " << side << "\"><svg x=\"" << x << "\" y=\"" << y << "\" width=\""
        << box.width() * k << "\" height=\"" << box.height() * k << "\" " << viewBox
        << " preserveAspectRatio=\"none\" overflow=\"visible\">\n"
        << body << "</svg></svg>\n";
    const fs::path in = scratchFile(name + ".svg"), png = scratchFile(name + "-rsvg.png");
    writeBytes(in, out.str());
    const std::string command = "rsvg-convert -w " + std::to_string(side) + " -h " + std::to_string(side) + " -o '" +
                                png.string() + "' '" + in.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return QImage(QString::fromStdString(png.string())).convertToFormat(QImage::Format_ARGB32);
}

// Intersection over union of the pixels at least half covered. A pixel exactly
// half covered (127.5) is rounded either way by the renderers: such pixels count
// as whatever the other picture says.
double maskIoU(const QImage& a, const QImage& b) {
    std::size_t both = 0, either = 0;
    auto half = [](int alpha) { return alpha == 127 || alpha == 128; };
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const int pa = qAlpha(a.pixel(x, y)), qa = qAlpha(b.pixel(x, y));
            bool p = pa > 127, q = qa > 127;
            if (half(pa)) p = q;
            else if (half(qa)) q = p;
            both += p && q;
            either += p || q;
        }
    return either ? double(both) / double(either) : 1.0;
}

void expectCoverageLikeLibrsvg(const std::vector<std::pair<std::string, std::vector<VectorPath>>>& fixtures) {
    if (std::system("command -v rsvg-convert >/dev/null") != 0) GTEST_SKIP() << "librsvg2-bin is not installed";
    for (const auto& [name, paths] : fixtures) {
        SCOPED_TRACE(name);
        const auto png = thumbnail(paths);
        EXPECT_TRUE(passesPngcheck(png, name));
        const QImage ours = decoded(png).convertToFormat(QImage::Format_ARGB32);
        const QImage theirs = rsvgOf(paths, 320, 0.08, 2.2, name);
        ASSERT_EQ(theirs.size(), ours.size());
        EXPECT_GE(maskIoU(ours, theirs), 0.97);
    }
}

TEST(VectorThumbnail, CoverageOfHolesAndOpenPathsMatchesLibrsvg) {
    expectCoverageLikeLibrsvg({
        {"holes",
         {square(0, 0, 30), square(4, 4, 8), square(18, 18, 8),
          VectorPath(Uuid::random(), PathCurve::circle({22, 8}, 4), true)}},
        {"open", {polyline({{0, 0}, {5, 12}, {10, 0}, {15, 12}, {20, 0}}, false), polyline({{0, 14}, {20, 16}}, false)}},
    });
}

TEST(VectorThumbnail, CoverageOfCurvesMatchesLibrsvg) {
    const VectorPath curve(
        Uuid::random(), PathCurve({0, 0}, {PathSegment::cubic({4, 12}, {12, -6}, {16, 6}), PathSegment::arc({0, 0}, 0.6)}),
        true);
    expectCoverageLikeLibrsvg({{"curves", {curve, VectorPath(Uuid::random(), PathCurve::ellipse({8, 3}, 3, 1.5), true)}}});
}

QColor pixelAt(const QImage& image, int x, int yFromTop) { return QColor(image.pixel(x, yFromTop)); }

TEST(VectorThumbnail, SnapshotShowsTheFrameOpaqueWithHighlightsOnTop) {
    struct SizeRow {
        Rect2 frame;
        int width, height;
    };
    for (const SizeRow& row : {SizeRow{{0, 0, 300, 200}, 1024, 683}, SizeRow{{-500, 10, 500, 12}, 1024, 8},
                               SizeRow{{0, 0, 10, 40}, 256, 1024}}) {
        const auto png = VectorThumbnail::snapshot({}, row.frame, {}, 1024, painter);
        ASSERT_TRUE(png);
        const QImage image = decoded(*png);
        EXPECT_EQ(image.size(), QSize(row.width, row.height));
        EXPECT_FALSE(image.hasAlphaChannel());
    }
    EXPECT_FALSE(VectorThumbnail::snapshot({}, {0, 0, 300, 0}, {}, 1024, painter));
    EXPECT_FALSE(VectorThumbnail::snapshot({}, Rect2::empty, {}, 1024, painter));

    // Two overlapping squares in the lower-left quarter of a 300 × 200 frame;
    // the highlighted one comes first in the list but is drawn last.
    const VectorPath marked = square(20, 20, 40), plain = square(40, 40, 40);
    const auto png = VectorThumbnail::snapshot({marked, plain}, {0, 0, 300, 200}, {marked.id}, 1024, painter);
    ASSERT_TRUE(png);
    EXPECT_TRUE(passesPngcheck(*png, "snapshot"));
    const QImage image = decoded(*png).convertToFormat(QImage::Format_RGB32);
    const double s = 1024.0 / 300;
    auto at = [&](double x, double y) { return pixelAt(image, int(x * s), 683 - 1 - int(y * s)); };
    EXPECT_EQ(at(200, 150), QColor(Qt::white));
    EXPECT_NEAR(pixelAt(image, 1, 300).red(), 153, 2); // the grey border
    EXPECT_EQ(pixelAt(image, 1, 300).red(), pixelAt(image, 1, 300).blue());
    const QColor overlap = at(50, 50), plainOnly = at(70, 70), markedOnly = at(30, 30);
    EXPECT_LT(plainOnly.red(), 50);
    EXPECT_EQ(plainOnly.red(), plainOnly.blue());
    EXPECT_GT(markedOnly.blue(), markedOnly.red() + 60); // 35 % blue over white: 175, 201, 246
    EXPECT_GT(overlap.blue(), overlap.red() + 40); // blue over black, not black over blue
    // Design up is picture up: nothing above the squares.
    EXPECT_EQ(at(50, 150), QColor(Qt::white));
}

} // namespace
} // namespace quarn
