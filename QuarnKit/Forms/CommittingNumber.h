#pragma once

#include <functional>
#include <string>

#include "QuarnCore/Project/Units.h"

namespace quarn {

// A two-way binding to a real held by someone else.
struct RealBinding {
    std::function<double()> get;
    std::function<void(double)> set;
};

// The text state of a number field that edits a bound real through free text
// and commits it at defined moments; the widget forwards its events here.
class CommittingNumber {
public:
    static constexpr double changeThreshold = 1e-9;

    CommittingNumber(RealBinding value, int maxDecimals, bool live = false);

    const std::string& text() const { return text_; }
    bool focused() const { return focused_; }
    int maxDecimals() const { return maxDecimals_; }
    bool live() const { return live_; }
    void setLive(bool live) { live_ = live; }
    // Commits measure the entry against the number shown rather than the
    // bound value, so passing through a field that shows a rounded value
    // writes nothing.
    bool measuresAgainstShown() const { return againstShown_; }
    void setMeasuresAgainstShown(bool on) { againstShown_ = on; }

    void appear();
    void focusGained() { focused_ = true; }
    // Commits.
    void focusLost();
    void returnPressed() { commit(); }
    // While live and focused, a finite different number is written; the text stays as typed.
    void textEdited(std::string text);
    // The bound value changed elsewhere: the text follows unless the user is typing.
    void valueChangedOutside();
    void disappear();

    // Parse; write a finite number that differs; then show the bound value
    // as it now is (the owner may have refused or clamped the number).
    void commit();

private:
    // Whether v is a change worth writing.
    bool differs(double v) const;

    RealBinding value_;
    int maxDecimals_;
    bool live_;
    bool againstShown_ = false;
    bool focused_ = false;
    std::string text_;
};

// The display-unit side of a millimetre length (2 decimals in mm, 4 in
// inches) and of a mm/min feed (1 decimal), for a CommittingNumber.
struct UnitFields {
    static constexpr int feedDecimals = 1;
    static RealBinding length(RealBinding mm, Units units);
    static RealBinding feed(RealBinding mmPerMin, Units units);
    static int lengthDecimals(Units units) { return units.displayDecimals(); }
    static std::string lengthUnit(Units units) { return units == Units::inches ? "in" : "mm"; }
    static std::string feedUnit(Units units) { return units == Units::inches ? "in/min" : "mm/min"; }
};

} // namespace quarn
