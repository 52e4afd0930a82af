#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/JobRun/ResumePlan.h"
#include "QuarnCore/JobRun/ResumePoints.h"
#include "QuarnCore/JobRun/StreamProgram.h"

namespace quarn {

class LaserController;
class TaskQueue;

// The state of the resume-from sheet: which program, where it starts, and
// the plan for that start, scanned and built off the main queue. A late
// result for inputs that changed meanwhile is dropped.
class ResumeSheetModel {
  public:
    struct Program {
        StreamProgram program;
        std::optional<double> safeZ;      // mm
        std::optional<double> plungeRate; // mm/min
    };
    struct Source {
        std::string id;
        std::string title;
        std::string name;
        std::vector<std::string> steps;
        // None when the program can't be produced (it no longer matches, say).
        // Runs on the work queue.
        std::function<std::optional<Program>()> load;
    };
    struct Request {
        Uuid id = {};
        std::vector<Source> sources = {};
        std::string initial = {};
        // When set, runs on the work queue as the sheet opens and completes
        // the sources and the first pick, for those that depend on programs
        // still to be made; the sheet shows its loading state meanwhile.
        std::function<void(Request&)> complete = {};
    };
    enum class Choice { stopped, passStart, boundary, line };
    struct Loaded {
        std::string sourceID;
        Program program;
        std::vector<ResumeMark> marks;
        std::optional<ResumeStop> stop;
        std::optional<ResumeMark> passStart;
        bool ready = false;
    };
    struct Group {
        std::optional<ResumeMark> toolpath;
        std::vector<ResumeMark> passes;
    };
    using MachineOf = std::function<ResumeMachine(std::optional<double> safeZ, std::optional<double> plungeRate)>;
    using Start = std::function<void(const ResumePlan&, const StreamProgram&, const Source&)>;

    static constexpr double typingDelay = 0.25;
    static constexpr const char* noLongerMatches = "This program no longer matches the stopped job.";

    ResumeSheetModel(LaserController& controller, Request request, MachineOf machine, Start start, TaskQueue& main,
                     TaskQueue& work);
    ResumeSheetModel(const ResumeSheetModel&) = delete;
    ResumeSheetModel& operator=(const ResumeSheetModel&) = delete;

    // Runs after every change of what the sheet shows.
    std::function<void()> onChange;

    // The sheet is shown: checklist, first source, first load.
    void open();
    void selectSource(const std::string& id);
    void setChoice(Choice choice);
    void pickMark(int line);
    void setLineText(const std::string& text);
    void setCheck(std::size_t index, bool on);
    // Closing cancels the plan being built.
    void close();

    const Request& request() const { return request_; }
    // Whether the request is still being completed.
    bool preparing() const { return preparing_; }
    const std::string& sourceID() const { return sourceID_; }
    const Source* source() const;
    const std::optional<Loaded>& loaded() const { return loaded_; }
    Choice choice() const { return choice_; }
    std::optional<int> markLine() const { return markLine_; }
    const std::string& lineText() const { return lineText_; }
    const std::optional<ResumePlan>& plan() const { return plan_; }
    const std::vector<bool>& checks() const { return checks_; }
    const std::vector<std::string>& checklist() const;
    // Set when the picked source could not be loaded.
    const std::optional<std::string>& loadProblem() const { return loadProblem_; }

    std::optional<int> chosenLine() const;
    std::string planKey() const;
    // The plan shown was built for the start chosen now.
    bool planIsCurrent() const;
    bool canStart() const;
    // Dismisses, then hands the plan over; false when there is nothing to start.
    bool start(const std::function<void()>& dismiss);

    // A typed 1-based line as a 0-based index, none when out of range or not a number.
    static std::optional<int> parseLine(const std::string& text, std::size_t lineCount);
    static std::vector<Group> groups(const std::vector<ResumeMark>& marks);

  private:
    void begin();
    void load();
    void landed(const std::string& id, std::optional<Program> program, std::vector<ResumeMark> marks,
                std::optional<ResumeStop> stop);
    void apply(const std::string& id, std::vector<ResumeMark> marks, std::optional<ResumeStop> stop);
    void keyChanged();
    void build(long long generation);
    void changed() const;

    LaserController& controller_;
    Request request_;
    MachineOf machine_;
    Start start_;
    TaskQueue& main_;
    TaskQueue& work_;
    std::string sourceID_;
    std::optional<Loaded> loaded_;
    Choice choice_ = Choice::stopped;
    std::optional<int> markLine_;
    std::string lineText_;
    std::optional<ResumePlan> plan_;
    std::string planSource_;
    std::vector<bool> checks_;
    std::optional<std::string> loadProblem_;
    std::string key_;
    long long generation_ = 0;
    bool opened_ = false;
    bool preparing_ = false;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

} // namespace quarn
