#pragma once

// Seams for benchmarks that run the application model: dialogs that answer
// nothing and a power state that never throttles.

#include "QuarnUI/model/ComputeBudgetProvider.h"
#include "QuarnUI/model/DialogService.h"

namespace quarn::bench {

class NoDialogs : public DialogService {
public:
    std::size_t confirm(const std::string&, const std::string&, const std::vector<Button>&) override { return 0; }
    std::optional<std::string> openFile(const FilePanel&) override { return std::nullopt; }
    std::optional<std::string> saveFile(const FilePanel&) override { return std::nullopt; }
};

class QuietPower : public PowerStateSource {
public:
    bool isHot() const override { return false; }
    bool isLowPower() const override { return false; }
};

} // namespace quarn::bench
