#pragma once

// Compiled once for all core test suites; every test file still includes
// what it uses, which the debug preset (no precompiled headers) checks.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

// The project model: most tests build a project, and its headers cost about
// half a second of parsing in each unit.
#include "QuarnCore/Project/Project.h"
