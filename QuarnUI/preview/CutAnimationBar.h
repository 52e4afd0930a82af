/*
 * Declares a widget bound to one controller for its whole life. The host passes its machine
 * choices in through setters and hears of clicks through signals. The setters send none of these
 * signals, so a host may call them from its own handlers without starting a loop. The static
 * functions hold the rules for widths and texts and can be called without a bar.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "QuarnCore/Machine/Controller.h"
#include "QuarnCore/Simulation/CutTimeline.h"

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QMenu;
class QToolButton;
class QVBoxLayout;

namespace quarn {

class ArrowKeyMonitor;
class CutAnimationController;
class ScrubTrack;

// The player bar of the cut animation: transport buttons and clocks around
// the timeline, the playback settings, the machine picker and a status line
// with the current move and G-code line. Holds no playback state: every
// action goes to the controller.
class CutAnimationBar : public QWidget {
    Q_OBJECT
public:
    // The width classes, from 660 pixels up, from 440 up, and below that. Wide spells out the word
    // before the speed, and narrow gives the machine picker a line of its own.
    enum class Fit { wide, medium, narrow };

    // The controller is kept by reference and must outlive the bar.
    explicit CutAnimationBar(CutAnimationController& controller, QWidget* parent = nullptr);
    ~CutAnimationBar() override;

    // The host's bindings; an absent one hides its control.
    void setMachines(const QString& text);
    void setWholeJob(std::optional<bool> wholeJob);
    void setPlay(std::optional<MachineKind> play);

    static Fit fit(double width);
    static std::string clock(double seconds);
    static std::string speedLabel(double speed);
    // Titles of the toolpath menu's entries, in marker order.
    static std::vector<std::string> toolpathTitles(const std::vector<CutTimeline::Marker>& markers,
                                                   const std::vector<std::string>& programTitles);
    static QString microHelp();

    Fit currentFit() const { return fit_; }
    ArrowKeyMonitor* arrowKeys() const { return arrowKeys_; }
    ScrubTrack* track() const { return track_; }

Q_SIGNALS:
    // Sent for the user's clicks only, with the button's new state.
    void wholeJobToggled(bool on);
    // Also sent when the clicked machine is the one already chosen, so a handler should expect
    // repeats.
    void playChosen(MachineKind kind);
    void machinesRequested();

protected:
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    // refresh() updates contents and relayout() updates places; both end by calling placeStatus(),
    // which depends on texts and width alike.
    void refresh();
    void relayout();
    void placeStatus();
    void setTimeHeld(double t);
    QToolButton* button(const char* name, const std::string& symbol, const QString& help);

    CutAnimationController& controller_;
    // Written by relayout() and read by refresh(), so it describes the width at the last layout.
    Fit fit_ = Fit::wide;
    QLabel* message_ = nullptr;
    QWidget* messageRow_ = nullptr;
    QHBoxLayout* messageLayout_ = nullptr;
    QWidget* transportRow_ = nullptr;
    QToolButton* playButton_ = nullptr;
    QLabel* timeLabel_ = nullptr;
    QLabel* durationLabel_ = nullptr;
    ScrubTrack* track_ = nullptr;
    ArrowKeyMonitor* arrowKeys_ = nullptr;
    QWidget* settingsRow_ = nullptr;
    QVBoxLayout* settingsColumn_ = nullptr;
    QHBoxLayout* settingsLine_ = nullptr;
    QToolButton* speedButton_ = nullptr;
    QMenu* speedMenu_ = nullptr;
    QToolButton* microButton_ = nullptr;
    QToolButton* toolpathsButton_ = nullptr;
    QMenu* toolpathsMenu_ = nullptr;
    QToolButton* wholeJobButton_ = nullptr;
    QWidget* picker_ = nullptr;
    QHBoxLayout* pickerLayout_ = nullptr;
    QWidget* playPicker_ = nullptr;
    // Exactly one of these two is shown as chosen once either has been checked, as they share an
    // exclusive group.
    QToolButton* routerChoice_ = nullptr;
    QToolButton* laserChoice_ = nullptr;
    QLabel* machinesLabel_ = nullptr;
    QToolButton* machinesButton_ = nullptr;
    QWidget* statusRow_ = nullptr;
    QBoxLayout* statusLayout_ = nullptr;
    QLabel* where_ = nullptr;
    QLabel* moving_ = nullptr;
    QLabel* position_ = nullptr;
    QLabel* feed_ = nullptr;
    QLabel* line_ = nullptr;
    std::optional<bool> wholeJob_;
    std::optional<MachineKind> play_;
    QString machines_;
    // Copies of what the toolpath menu was last built from; refresh() compares them with the
    // animation to decide on a rebuild.
    std::vector<CutTimeline::Marker> shownMarkers_;
    std::vector<std::string> shownTitles_;
};

} // namespace quarn
