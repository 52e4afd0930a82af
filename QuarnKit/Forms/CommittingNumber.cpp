#include "QuarnKit/Forms/CommittingNumber.h"

#include "QuarnKit/Forms/NumberText.h"

#include <cmath>

namespace quarn {

CommittingNumber::CommittingNumber(RealBinding value, int maxDecimals, bool live)
    : value_(std::move(value)), maxDecimals_(maxDecimals), live_(live) {}

void CommittingNumber::appear() { text_ = NumberText::format(value_.get(), maxDecimals_); }

void CommittingNumber::focusLost() {
    focused_ = false;
    commit();
}

void CommittingNumber::textEdited(std::string text) {
    text_ = std::move(text);
    if (!live_ || !focused_) return;
    const auto v = NumberText::parse(text_);
    if (v && std::isfinite(*v) && differs(*v)) value_.set(*v);
}

bool CommittingNumber::differs(double v) const {
    double reference = value_.get();
    if (againstShown_)
        if (const auto shown = NumberText::parse(NumberText::format(reference, maxDecimals_))) reference = *shown;
    return std::abs(v - reference) > changeThreshold;
}

void CommittingNumber::valueChangedOutside() {
    if (!focused_) text_ = NumberText::format(value_.get(), maxDecimals_);
}

void CommittingNumber::disappear() {
    if (focused_ || text_ != NumberText::format(value_.get(), maxDecimals_)) commit();
}

void CommittingNumber::commit() {
    const auto v = NumberText::parse(text_);
    if (v && std::isfinite(*v)) {
        // Unless measured against the shown number, a rounded display commits the rounding.
        if (differs(*v)) value_.set(*v);
    }
    // Whatever the owner made of the number (refused, clamped or taken) is
    // what the field shows; text that is no finite number leaves the value be.
    text_ = NumberText::format(value_.get(), maxDecimals_);
}

RealBinding UnitFields::length(RealBinding mm, Units units) {
    return {[mm, units] { return units.shown(mm.get()); }, [mm, units](double v) { mm.set(units.toMM(v)); }};
}

RealBinding UnitFields::feed(RealBinding mmPerMin, Units units) {
    return {[mmPerMin, units] { return units.shown(mmPerMin.get(), feedDecimals); },
            [mmPerMin, units](double v) { mmPerMin.set(units.toMM(v)); }};
}

} // namespace quarn
