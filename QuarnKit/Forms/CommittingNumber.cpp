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
    if (v && std::isfinite(*v) && std::abs(*v - value_.get()) > changeThreshold) value_.set(*v);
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
        // Compared with the bound value itself, so a rounded display commits the rounding.
        if (std::abs(*v - value_.get()) > changeThreshold) value_.set(*v);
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
