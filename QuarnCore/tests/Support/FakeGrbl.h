#pragma once

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quarn::fake {

// A Grbl controller of our own for tests and benchmarks, written from Grbl's
// published interface: bytes in and out, each at a time in seconds. It reads
// its own G-code and shares no code with the sessions it is tested against.
class FakeGrbl {
  public:
    enum class Firmware { grbl11, grblHAL, fluidNC, grbl09 };
    using Position = std::array<double, 3>;

    struct Options {
        Firmware firmware = Firmware::grbl11;
        int receiveBuffer = 128;
        int lineBuffer = 80;
        int plannerBlocks = 15;
        double blockSeconds = 0.002;    // each motion block, when not from its feed
        bool blocksFromFeed = false;    // time a block by its length and feed instead
        double decelerationSeconds = 0.2;
        double homingSeconds = 30;
        double jogCancelSeconds = 0.05;
        double doorRestoreSeconds = 0.3; // Door:3 before the motion goes on
        int wcoEvery = 10;              // reports between work-offset fields
        bool paced = false;             // 115200 8N1 both ways
        double byteSeconds = 10.0 / 115200.0;
        bool deafUntilBoot = false;     // bytes before the banner are lost, as on a board still resetting
        // Refuses G64 (error:20) and two codes of one modal group (error:21)
        // as Grbl 1.1h does; off, both are taken.
        bool strictModal = false;
        std::string buildOptions = "V"; // Grbl 1.1's "[OPT:" letters; "VZ" when built to set the origin at home
    };

    // One received line with when its last byte came and when its reply had
    // left the controller (with pacing, its last byte on the wire).
    struct LineRecord {
        std::string text;
        double arrived = 0;
        std::optional<double> answered;
    };

    using Output = std::function<void(const std::string& bytes)>;

    FakeGrbl(Options options, Output output);

    // The banner, `at` seconds (a board resets when its port opens).
    void boot(double at);
    void receive(const std::string& bytes, double now);
    // Runs everything due up to `now`.
    void advance(double now);
    std::optional<double> nextEventAt() const;

    // Scripted faults. A line is matched by its exact text as received.
    void errorOn(const std::string& line, int code, bool always = false);
    void alarmOn(const std::string& line, int code);
    // A limit switch trips (hard limits on): ALARM:1, as at any moment.
    void tripLimit(double now);
    void loseOkFor(const std::string& line);
    void duplicateOkFor(const std::string& line);
    void resetOn(const std::string& line); // a reset banner instead of an answer
    void setSilent(bool silent) { silent_ = silent; }
    // The next `count` feed holds ("!") are lost on the way; a negative count loses every one.
    void loseFeedHolds(int count) { lostHolds_ = count; }
    void unplug() { unplugged_ = true; }
    void say(const std::string& line, double now); // any line, e.g. "[MSG:INFO: Telnet Stream Active]"
    void setPosition(const Position& machine) { position_ = machine; }
    void setSetting(int number, std::string value) { settings_[number] = std::move(value); }
    // The safety door: opened, the machine comes to rest (Door:2, then Door:1);
    // closed, it waits for "~" (Door:0), then restores (Door:3) and goes on.
    void openDoor(double now);
    void closeDoor(double now);
    // Runs a file from the board's own card: its lines go through the planner
    // with no answer to the host; reports carry "|SD:<percent>,<name>" when
    // `reportsProgress`, as FluidNC's and grblHAL's do.
    void runFile(std::vector<std::string> lines, std::string name, bool reportsProgress);
    bool runningFile() const { return card_.has_value(); }
    const std::vector<std::string>& fileLinesRun() const { return fileLinesRun_; }

    // What was seen.
    bool unplugged() const { return unplugged_; }
    const std::string& bytesIn() const { return bytesIn_; }
    const std::vector<LineRecord>& lines() const { return lines_; }
    const std::vector<unsigned char>& realtimeBytes() const { return realtime_; }
    int overflows() const { return overflows_; }
    int receiveHighWater() const { return highWater_; }
    int alarmsRaised(int code) const;
    std::string state() const;
    Position position() const;
    double plannerEmptySeconds() const { return emptySeconds_; }
    int blocksRun() const { return blocksRun_; }
    double now() const { return clock_; }

  private:
    struct Block {
        Position from, to;
        double seconds = 0;
        bool jog = false;
    };
    struct Pending {
        std::string text;
        double arrived = 0;
        std::size_t record = 0;
        bool fromCard = false;
    };
    struct CardFile {
        std::vector<std::string> lines;
        std::string name;
        bool reportsProgress = false;
        std::size_t next = 0;
    };
    std::optional<CardFile> card_;
    std::vector<std::string> fileLinesRun_;
    enum class Base { idle, run, jog, hold, home, alarm, tool, dwell, programPause, check };

    void take(unsigned char byte, double t);
    void realtime(unsigned char byte, double t);
    void lines(double t);
    bool execute(Pending& line, double t); // false while it waits for the planner
    bool gcode(Pending& line, double t);
    bool dollar(Pending& line, double t);
    void answer(Pending& line, const std::string& reply, double t);
    double emit(const std::string& line, double t); // when the line has left
    void status(double t);
    void reset(double t, bool raiseAlarm);
    void alarm(int code, double t);
    void suspendForDoor(double t);
    void banner(double t);
    void startBlock(double t);
    void finishBlock(double t);
    bool plannerEmpty() const { return planner_.empty(); }
    void step(double t);

    Options o_;
    Output output_;
    double clock_ = 0;
    std::optional<double> bootAt_;

    std::deque<std::pair<double, unsigned char>> wire_; // bytes on their way in
    double wireFree_ = 0;
    std::deque<std::pair<double, std::string>> outgoing_;
    double outFree_ = 0;

    std::string rx_;
    std::optional<Pending> current_;
    std::deque<Block> planner_;
    std::optional<double> blockStarted_;
    double blockProgress_ = 0; // seconds of the front block already run
    Position position_{0, 0, 0};
    // G54 to G59 as G10 sets them (kept over a reset, as in Grbl's EEPROM), the
    // chosen one, and G92's offset on top; all in millimetres of the machine.
    std::array<Position, 6> systems_{};
    int system_ = 0;
    Position g92_{0, 0, 0};
    bool offsetChanged_ = false; // the next report carries WCO, as Grbl's does
    Position workOffset() const;

    Base base_ = Base::idle;
    std::optional<double> holdUntil_; // deceleration of a feed hold
    bool holdComplete_ = false;
    bool door_ = false;     // the hold is the safety door's
    bool doorOpen_ = false;
    std::optional<double> restoreUntil_;
    std::optional<double> homeUntil_;
    std::optional<double> jogCancelUntil_;
    std::optional<double> dwellUntil_;
    bool criticalAlarm_ = false;
    std::optional<Pending> owedOk_;
    std::optional<int> halError_;
    double lastEmptyAt_ = -1;
    bool everMoved_ = false;

    bool absolute_ = true;
    bool inches_ = false;
    int motion_ = 0;
    double feed_ = 0;
    std::map<int, std::string> settings_;
    int reports_ = 0;

    struct ErrorFault { int code; bool always; bool used = false; };
    std::map<std::string, ErrorFault> errors_;
    std::map<std::string, int> alarms_;
    std::map<std::string, bool> lostOks_, duplicateOks_, resets_;
    bool silent_ = false;
    bool unplugged_ = false;
    int lostHolds_ = 0;

    std::string bytesIn_;
    std::vector<LineRecord> lines_;
    std::vector<unsigned char> realtime_;
    std::map<int, int> alarmsRaised_;
    int overflows_ = 0;
    int highWater_ = 0;
    double emptySeconds_ = 0;
    int blocksRun_ = 0;
};

} // namespace quarn::fake
