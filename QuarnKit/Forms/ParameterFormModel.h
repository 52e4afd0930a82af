#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "QuarnCore/Project/ParameterDescriptor.h"
#include "QuarnCore/Project/ParameterValues.h"

namespace quarn {

// One section of a parameter form: its title (none for the untitled one) and
// its descriptors in declared order.
struct ParameterFormSection {
    std::optional<std::string> title;
    std::vector<ParameterDescriptor> items;
    bool operator==(const ParameterFormSection&) const = default;
};

namespace ParameterFormModel {

using Rank = std::function<int(const std::optional<std::string>&)>;

// Descriptors grouped by exact section title in order of first appearance;
// then an empty section for each caller key (ascending by code points) that
// names no section; then a stable sort by rank when one is given.
std::vector<ParameterFormSection> sections(const std::vector<ParameterDescriptor>& descriptors,
                                           const std::set<std::string>& callerSectionKeys, const Rank& rank = {});

enum class Control { number, choice, length, feed, angle, percent, stepper, integerField, toggle };

struct RowControl {
    Control control = Control::number;
    int decimals = 0;                    // shown decimals of a number-like field
    std::optional<std::string> unitText; // after the field
    std::int64_t stepperLower = 0, stepperUpper = 0;
    std::vector<ParameterDescriptor::Choice> choices; // in display order
};

inline constexpr int numberDecimals = 3, angleDecimals = 2, percentDecimals = 1, integerDecimals = 0;

// The control a descriptor's kind is edited with.
RowControl control(const ParameterDescriptor& d);

} // namespace ParameterFormModel

// The reads and writes of one form row, and the on/off state of a zero row.
class ParameterRowModel {
public:
    ParameterRowModel(ParameterDescriptor descriptor, ParameterValues& values, std::optional<double> zeroValue = {});

    const ParameterDescriptor& descriptor() const { return descriptor_; }
    std::optional<double> lastOn() const { return lastOn_; }

    double real() const;
    void setReal(double v);
    std::int64_t integer() const;
    void setInteger(std::int64_t v);
    bool boolean() const;
    void setBoolean(bool v);
    std::string text() const;
    void setText(std::string v);
    // A percent row shows and takes hundredths.
    double percentShown() const { return real() * 100; }
    void setPercentTyped(double typed) { setReal(typed / 100); }

    bool isZeroRow() const { return descriptor_.zero.has_value(); }
    // On while the stored real is above 0. Read without the range clamp, so a
    // stored 0 stays off even when the range starts above 0.
    bool isOn() const { return storedReal() > 0; }
    // Remembers a positive value, then stores 0.
    void switchOff();
    // The remembered value, else the form's zero value, else the descriptor's
    // own on value; held to the range.
    void switchOn();

private:
    double storedReal() const;

    ParameterDescriptor descriptor_;
    ParameterValues& values_;
    std::optional<double> zeroValue_;
    std::optional<double> lastOn_;
};

} // namespace quarn
