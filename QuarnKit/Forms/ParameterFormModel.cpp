/*
 * Groups descriptors into form sections, chooses the control that edits each one, and reads and
 * writes the value behind a row. The two free functions depend only on their arguments. A row
 * model holds no copy of its value: it goes through the shared ParameterValues each time, so that
 * object must outlive the row. Whether a zero row is on is worked out from the stored number, and
 * only the last positive value is remembered in the row.
 */
#include "QuarnKit/Forms/ParameterFormModel.h"

#include "QuarnCore/Tools/DisplayOrder.h"

#include <algorithm>
#include <cmath>
#include <variant>

namespace quarn {

namespace ParameterFormModel {

std::vector<ParameterFormSection> sections(const std::vector<ParameterDescriptor>& descriptors,
                                           const std::set<std::string>& callerSectionKeys, const Rank& rank) {
    std::vector<ParameterFormSection> out;
    for (const auto& d : descriptors) {
        // Descriptors of one section need not be adjacent. Two missing titles compare equal, so
        // untitled descriptors share one section, but an empty title is a different one.
        auto it = std::find_if(out.begin(), out.end(), [&](const auto& s) { return s.title == d.section; });
        if (it == out.end()) {
            out.push_back({d.section, {}});
            // push_back may move the elements, so the iterator is taken again.
            it = out.end() - 1;
        }
        it->items.push_back(d);
    }
    // std::set<std::string> orders by bytes, which for UTF-8 is code point order.
    for (const auto& key : callerSectionKeys)
        if (std::none_of(out.begin(), out.end(), [&](const auto& s) { return s.title == key; }))
            out.push_back({key, {}});
    // An empty Rank would throw if called. Sections of equal rank keep the order built above; rank
    // must answer the same for the same title throughout the sort.
    if (rank)
        std::stable_sort(out.begin(), out.end(),
                         [&](const auto& a, const auto& b) { return rank(a.title) < rank(b.title); });
    return out;
}

// Length and feed set only the control, leaving 0 decimals and no unit text in the result.
RowControl control(const ParameterDescriptor& d) {
    using Tag = ParameterDescriptor::Kind::Tag;
    RowControl c;
    switch (d.kind.tag) {
    case Tag::number:
        c.control = Control::number;
        c.decimals = numberDecimals;
        c.unitText = d.kind.unit;
        break;
    case Tag::choice:
        c.control = Control::choice;
        // Sorts what the row shows; the descriptor is const and keeps its own order.
        c.choices = DisplayOrder::sorted(d.kind.choices, [](const ParameterDescriptor::Choice& ch) { return ch.label; });
        break;
    case Tag::length: c.control = Control::length; break;
    case Tag::feed: c.control = Control::feed; break;
    case Tag::angle:
        c.control = Control::angle;
        c.decimals = angleDecimals;
        c.unitText = "\u00B0";
        break;
    case Tag::percent:
        c.control = Control::percent;
        c.decimals = percentDecimals;
        c.unitText = "%";
        break;
    case Tag::integer: {
        c.decimals = integerDecimals;
        c.control = Control::integerField;
        // An integer without a range, or with an infinite or NaN bound, stays a plain field.
        if (d.range && std::isfinite(d.range->lower) && std::isfinite(d.range->upper)) {
            // Bounds lose their fraction towards zero: -2.7 to 7.9 becomes -2 to 7. The size check
            // must come before the casts, because converting a double that does not fit in 64 bits
            // is undefined; below 9e15 whole doubles are also exact.
            const double lo = std::trunc(d.range->lower), hi = std::trunc(d.range->upper);
            // Bounds a 64-bit stepper can hold, lower not above upper.
            if (lo <= hi && std::abs(lo) < 9e15 && std::abs(hi) < 9e15) {
                c.control = Control::stepper;
                c.stepperLower = static_cast<std::int64_t>(lo);
                c.stepperUpper = static_cast<std::int64_t>(hi);
            }
        }
        break;
    }
    case Tag::boolean: c.control = Control::toggle; break;
    }
    return c;
}

} // namespace ParameterFormModel

ParameterRowModel::ParameterRowModel(ParameterDescriptor descriptor, ParameterValues& values,
                                     std::optional<double> zeroValue)
    : descriptor_(std::move(descriptor)), values_(values), zeroValue_(zeroValue) {}

double ParameterRowModel::real() const { return values_.doubleValue(descriptor_); }
// The setters hand the value on as given, with no range check here.
void ParameterRowModel::setReal(double v) { values_.set(descriptor_.key, ParameterValue::ofDouble(v)); }
std::int64_t ParameterRowModel::integer() const { return values_.integer(descriptor_); }
void ParameterRowModel::setInteger(std::int64_t v) { values_.set(descriptor_.key, ParameterValue::ofInteger(v)); }
bool ParameterRowModel::boolean() const { return values_.boolValue(descriptor_); }
void ParameterRowModel::setBoolean(bool v) { values_.set(descriptor_.key, ParameterValue::ofBool(v)); }
std::string ParameterRowModel::text() const { return values_.stringValue(descriptor_); }
void ParameterRowModel::setText(std::string v) { values_.set(descriptor_.key, ParameterValue::ofString(std::move(v))); }

// A value that does not read as a number, or reads as NaN, counts as 0 and so as off.
double ParameterRowModel::storedReal() const {
    const auto v = values_.value(descriptor_).doubleValue();
    return v && !std::isnan(*v) ? *v : 0.0;
}

void ParameterRowModel::switchOff() {
    // Read before the 0 is stored. A second call finds 0 and leaves the remembered value alone.
    const double current = storedReal();
    if (current > 0) lastOn_ = current;
    setReal(0);
}

// If no source gives a value, v stays 0, and the row remains off unless the range lifts it.
void ParameterRowModel::switchOn() {
    double v = 0;
    if (lastOn_) v = *lastOn_;
    else if (zeroValue_) v = *zeroValue_;
    else if (descriptor_.zero)
        v = std::visit(
            [](const auto& z) {
                if constexpr (std::is_same_v<std::decay_t<decltype(z)>, ParameterDescriptor::ZeroOff>) return z.onValue;
                else return z.setValue;
            },
            *descriptor_.zero);
    // A remembered 12 in a range of 1 to 10 comes back as 10. The upper bound is applied last, so
    // it wins if the bounds are reversed.
    if (descriptor_.range) {
        v = std::max(v, descriptor_.range->lower);
        v = std::min(v, descriptor_.range->upper);
    }
    setReal(v);
}

} // namespace quarn
