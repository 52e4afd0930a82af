#pragma once

// Seams for benchmarks that build an application model: questions answered
// at once with the first button, and a machine that is never hot or saving power.

#include <optional>
#include <string>
#include <vector>

#include "QuarnUI/model/ComputeBudgetProvider.h"
#include "QuarnUI/model/DialogService.h"

namespace quarn::bench {

class SilentDialogs : public DialogService {
public:
    std::size_t confirm(const std::string&, const std::string&, const std::vector<Button>&) override { return 0; }
    std::optional<std::string> openFile(const FilePanel&) override { return std::nullopt; }
    std::optional<std::string> saveFile(const FilePanel&) override { return std::nullopt; }
};

class CoolPower : public PowerStateSource {
public:
    bool isHot() const override { return false; }
    bool isLowPower() const override { return false; }
};

} // namespace quarn::bench
