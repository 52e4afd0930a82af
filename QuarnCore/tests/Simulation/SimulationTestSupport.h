/*
 * Gives simulation tests a job set up from its board size alone and a tolerant comparison of
 * points.
 */
#pragma once

#include <gtest/gtest.h>

#include "QuarnCore/Geometry/Vec2.h"
#include "QuarnCore/Project/JobSetup.h"

namespace quarn::simtest {

inline JobSetup boardJob(double width, double height, double thickness) {
    JobSetup job;
    job.width = width;
    job.height = height;
    job.thickness = thickness;
    return job;
}

// Each axis is checked on its own, so a mismatch in x still lets y and z report.
inline void expectVec3Near(const Vec3& a, const Vec3& b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-9) << what;
    EXPECT_NEAR(a.y, b.y, 1e-9) << what;
    EXPECT_NEAR(a.z, b.z, 1e-9) << what;
}

} // namespace quarn::simtest
