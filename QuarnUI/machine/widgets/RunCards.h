#pragma once

#include <functional>

#include <optional>
#include <string>

#include <QWidget>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/JobRun/JobResumeStore.h"
#include "QuarnCore/JobRun/StreamProgram.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quarn {

class AdviceCard;
class MachineControllerObject;

// A card shown while a value of the controller is set; it takes no space otherwise.
class ControllerCardSlot : public QWidget {
    Q_OBJECT
public:
    explicit ControllerCardSlot(MachineControllerObject& controller, QWidget* parent = nullptr);
    // The card shown now, none when hidden.
    AdviceCard* card() const { return card_; }

protected:
    // Rebuilds the card when what it shows changed; none hides it.
    void showCard(AdviceCard* card);
    virtual void refresh() = 0;
    MachineControllerObject& controller_;

private:
    QVBoxLayout* layout_;
    AdviceCard* card_ = nullptr;
};

// Holds back a run that leaves the machine's travel; "Start Anyway" only when it may still run.
class TravelPromptCard : public ControllerCardSlot {
    Q_OBJECT
public:
    explicit TravelPromptCard(MachineControllerObject& controller, QWidget* parent = nullptr);

protected:
    void refresh() override;

private:
    std::optional<Uuid> shown_;
};

// Reports a job that stopped on an alarm or a reset.
class MachineStopCard : public ControllerCardSlot {
    Q_OBJECT
public:
    explicit MachineStopCard(MachineControllerObject& controller, QWidget* parent = nullptr);

protected:
    void refresh() override;

private:
    double shownDate_ = -1;
    std::string shownMessage_; // its advice changes once a controller waiting for a reset was reset
};

// Offers to resume the last job where it stopped, start it over, or forget it.
class ResumeOfferCard : public ControllerCardSlot {
    Q_OBJECT
public:
    ResumeOfferCard(MachineControllerObject& controller, std::function<void()> onResume,
                    std::function<void()> onStartOver, QWidget* parent = nullptr);
    // Names the line the machine was making (`stop`, as the resume sheet does);
    // without it, the last line the controller acknowledged.
    static QString message(const JobResumeRecord& record, const StreamProgram* program,
                           const std::optional<ResumeStop>& stop);
    QPushButton* resumeButton() const { return resume_; }
    QPushButton* startOverButton() const { return startOver_; }
    QPushButton* dismissButton() const { return dismiss_; }
    QLabel* connectHint() const { return hint_; }

protected:
    void refresh() override;

private:
    std::function<void()> onResume_;
    std::function<void()> onStartOver_;
    QPushButton* resume_ = nullptr;
    QPushButton* startOver_ = nullptr;
    QPushButton* dismiss_ = nullptr;
    QLabel* hint_ = nullptr;
    QString shownMessage_;
};

// Asks to keep the application in front while the machine runs.
class BackgroundWarningCard : public ControllerCardSlot {
    Q_OBJECT
public:
    explicit BackgroundWarningCard(MachineControllerObject& controller, QWidget* parent = nullptr);

protected:
    void refresh() override;
};

// A tinted box with a symbol beside the job box's readiness notices.
class JobEmptyState : public QWidget {
    Q_OBJECT
public:
    JobEmptyState(const QString& symbol, QWidget* content, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace quarn
