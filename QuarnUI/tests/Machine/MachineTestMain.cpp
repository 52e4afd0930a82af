/*
 * Registers a global GoogleTest environment during static initialization, before any test runs.
 */
#include <gtest/gtest.h>

#include "QuarnUI/tests/Inspector/WidgetSupport.h"

namespace {
const auto* const machineApplication =
    ::testing::AddGlobalTestEnvironment(new quarn::testing::WidgetApplication);
}
