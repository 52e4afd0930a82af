/*
 * Checks how TextRelayout finds the transform that carries a text's previous outlines onto its new
 * ones. Outlines that are merely moved or rotated should give that transform back; where no fit
 * exists, placement reports no match and uses the chosen fallback. The remaining checks cover the
 * helpers behind this: the least-squares solver, the bounds transform and the tolerance.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "QuarnCore/Project/TextRelayout.h"
#include "QuarnCore/Project/VectorPath.h"

using namespace quarn;

namespace {

VectorPath path(std::vector<Vec2> pts, bool closed = true) { return VectorPath(Uuid::random(), std::move(pts), closed); }

// Two outlines with different point counts, six and three, that together span 0 to 9 across and 0
// to 6 up.
std::vector<VectorPath> letters() {
    return {path({{0, 0}, {4, 0}, {4, 1}, {1, 1}, {1, 6}, {0, 6}}), path({{6, 0}, {9, 0}, {9, 6}})};
}

std::vector<VectorPath> moved(const std::vector<VectorPath>& ps, const Transform2D& t) {
    std::vector<VectorPath> out;
    for (const auto& p : ps) out.push_back(p.transformed(t));
    return out;
}

// Compares the six coefficients with a small margin, since a fitted transform carries rounding
// error.
void expectNear(const Transform2D& a, const Transform2D& b) {
    for (auto [x, y] : {std::pair{a.a, b.a}, {a.b, b.b}, {a.c, b.c}, {a.d, b.d}, {a.tx, b.tx}, {a.ty, b.ty}})
        EXPECT_NEAR(x, y, 1e-9);
}

TEST(TextRelayout, FitsMovedAndReversedOutlines) {
    const auto previous = letters();
    const auto same = TextRelayout::placement(previous, previous, TextRelayout::Fallback::none);
    EXPECT_TRUE(same.matched);
    expectNear(same.transform, Transform2D::identity);

    const Transform2D t = Transform2D::translation(10, 5).concatenating(Transform2D::rotation(M_PI / 6));
    const auto fit = TextRelayout::bestFit(previous, moved(previous, t));
    ASSERT_TRUE(fit);
    EXPECT_TRUE(fit->complete);
    expectNear(fit->transform, t);

    // Every outline running the other way is matched by the second candidate.
    auto reversed = moved(previous, t);
    for (auto& p : reversed) p = p.reversed();
    const auto back = TextRelayout::placement(previous, reversed, TextRelayout::Fallback::none);
    EXPECT_TRUE(back.matched);
}

TEST(TextRelayout, FallsBackWhenNothingFits) {
    const auto previous = letters();
    // A lone segment has no least-squares fit; different lengths never fit.
    EXPECT_FALSE(TextRelayout::leastSquaresAffine({{0, 0}, {1, 1}}, {{0, 0}, {1, 1}}));
    // Three points on one line still leave the direction across it undetermined, so no single
    // affine solution exists.
    EXPECT_FALSE(TextRelayout::leastSquaresAffine({{0, 0}, {1, 1}, {2, 2}}, {{0, 0}, {1, 1}, {2, 2}}));
    const std::vector<VectorPath> bigger{path({{10, 10}, {20, 10}, {20, 22}})};
    const auto none = TextRelayout::placement(previous, bigger, TextRelayout::Fallback::none);
    EXPECT_FALSE(none.matched);
    expectNear(none.transform, Transform2D::identity);
    const auto bounds = TextRelayout::placement(previous, bigger, TextRelayout::Fallback::bounds);
    // The scale is the height ratio 12 / 6 = 2, applied to both axes, and not the width ratio 10 /
    // 9. The corner (0, 0) then lands on (10, 10).
    expectNear(bounds.transform, Transform2D{2, 0, 0, 2, 10, 10});

    // A previous path without points leaves the fit incomplete.
    auto withEmpty = previous;
    withEmpty.push_back(path({}));
    auto current = previous;
    current.push_back(path({}));
    // Both lists gained an empty path, so their counts still agree and the refusal comes from the
    // empty path.
    EXPECT_FALSE(TextRelayout::fit(withEmpty, current));
    EXPECT_FALSE(TextRelayout::placement(withEmpty, current, TextRelayout::Fallback::none).matched);

    // The source has no height, so no vertical scale can be derived from it.
    EXPECT_FALSE(TextRelayout::boundsTransform({0, 0, 5, 0}, {0, 0, 5, 5}));
}

TEST(TextRelayout, ToleranceScalesWithTheDiagonal) {
    // The diagonal is about 424.26, which gives about 0.00424 and so lies above the minimum of
    // 0.001.
    EXPECT_NEAR(TextRelayout::tolerance({path({{0, 0}, {300, 300}}, false)}), std::hypot(300, 300) * 1e-5, 1e-12);
    // Here the diagonal of about 70.7 would give only 0.0007, so the minimum applies.
    EXPECT_EQ(TextRelayout::tolerance({path({{0, 0}, {50, 50}}, false)}), 0.001);
    EXPECT_EQ(TextRelayout::tolerance({}), 0.001);
}

} // namespace
