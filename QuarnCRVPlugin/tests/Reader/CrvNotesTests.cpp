/*
 * Pins the exact wording of three notes about 3D models, including the curly quotes and the
 * multiplication sign, so a change to those texts must be made here too.
 */
#include <gtest/gtest.h>

#include "QuarnCRVPlugin/Core/CrvNotes.h"

namespace {

TEST(CrvNotes, TextsWithTheirValues) {
    using namespace quarn::crv::notes;
    EXPECT_EQ(modelsOverBudget(3), "left out after the first 3: the 3D models unpack to more than 1 GB, the most Tavren reads");
    EXPECT_EQ(modelReduced("Rose", 9000, 7000, 4500, 3500),
              "The 3D model \u201CRose\u201D was reduced from 9000 \u00D7 7000 to 4500 \u00D7 3500 samples, the most a project holds.");
    EXPECT_EQ(modelEndedEarly("Rose"), "The 3D model data of \u201CRose\u201D ended early, so the model is left out.");
}

} // namespace
