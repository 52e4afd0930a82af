/*
 * Keeps a dialog in step with an optional pick that it reads and writes through callbacks, and
 * holds the dialog's follow-up back until the dialog has closed. refresh compares the current pick
 * with the sheet on show, closes a stale one and opens one for a new pick. However the sheet
 * closes, its finished signal leads to dismissed, which clears the pick if it is still the same
 * one, queues the follow-up and refreshes again.
 */
#include "QuarnUI/cloud/CloudPickPresenter.h"

#include <cstdlib>

#include <QPointer>
#include <QTimer>

#include "QuarnUI/model/Imports.h"

namespace quarn {

CloudPickPresenter::CloudPickPresenter(QWidget* window, Get get, Set set, MakeSheet make)
    : QObject(window), window_(window), get_(std::move(get)), set_(std::move(set)), make_(std::move(make)) {}

// Disconnecting first keeps the sheet's signals from reaching a presenter that is being destroyed.
CloudPickPresenter::~CloudPickPresenter() {
    if (sheet_) {
        sheet_->disconnect(this);
        delete sheet_.data();
    }
}

void CloudPickPresenter::refresh() {
    // Closing the sheet runs dismissed at once, and that calls refresh again; the guard drops the
    // inner call, and the outer one goes on to open the next sheet.
    if (refreshing_) return;
    refreshing_ = true;
    const std::optional<CloudPick> pick = get_();
    // A cleared or replaced pick takes its sheet away.
    if (sheet_ && (!pick || pick->id != shownID_)) sheet_->done(QDialog::Accepted);
    if (pick && !sheet_) {
        const Uuid id = pick->id;
        CloudFilesSheet::Finish finish = [this, id](std::function<void()> followUp) {
            // Stored before the pick is cleared: set_ may lead straight to refresh and dismissed,
            // which takes followUp_.
            followUp_ = std::move(followUp);
            const std::optional<CloudPick> now = get_();
            if (now && now->id == id) set_(std::nullopt);
            refresh();
        };
        sheet_ = make_(*pick, std::move(finish), window_);
        shownID_ = id;
        connect(sheet_, &QDialog::finished, this, [this] { dismissed(); });
        sheet_->open();
    }
    refreshing_ = false;
}

void CloudPickPresenter::dismissed() {
    CloudFilesSheet* gone = sheet_;
    const std::optional<Uuid> id = shownID_;
    // Cleared before set_ and refresh below, so a nested refresh finds no sheet to close.
    sheet_ = nullptr;
    shownID_.reset();
    if (gone) {
        gone->disconnect(this);
        // The sheet is still emitting finished here, so it must outlive this call.
        gone->deleteLater();
    }
    // Closed by Escape or the window: the pick ends with nothing run.
    const std::optional<CloudPick> pick = get_();
    if (pick && pick->id == id) set_(std::nullopt);
    std::function<void()> followUp = std::move(followUp_);
    // With this as the timer's context, the follow-up is dropped if the presenter dies first.
    followUp_ = nullptr;
    // The follow-up runs on the next turn, once the sheet is off screen.
    if (followUp) QTimer::singleShot(0, this, std::move(followUp));
    refresh();
}

static std::optional<std::string> cloudFilterVariable() {
    const char* value = std::getenv("QUARN_CLOUD_FILTER");
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// The window owns the presenter. The callbacks hold references, so imports and clock must outlive
// it.
CloudPickPresenter* makeCloudPickPresenter(Imports& imports, TaskQueue& clock, QWidget* window) {
    return new CloudPickPresenter(
        window, [&imports] { return imports.cloudPick(); },
        [&imports](std::optional<CloudPick> pick) { imports.setCloudPick(std::move(pick)); },
        [&imports, &clock](const CloudPick& pick, CloudFilesSheet::Finish finish, QWidget* parent) {
            return new CloudFilesSheet(imports.cloudFiles(), clock, pick, std::move(finish), cloudFilterVariable(),
                                       parent);
        });
}

} // namespace quarn
