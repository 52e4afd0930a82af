#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How Grbl reads one line of a job, for JobLineCheck: the words, what the
// lines before have set, Grbl 1.1's refusals and what can be left out.
namespace quarn::joblines {

struct Word {
    char letter = 0;       // upper case
    std::string_view text; // as written, letter included: a view of the line read
    double value = 0;
    int whole = 0;
    int hundredths = 0; // of the value past its whole part, as Grbl reads command numbers
};

struct Scan {
    std::vector<Word> words;
    std::optional<std::string> unreadable; // what the controller can't read, worded
};

// Letters and numbers as Grbl's parser reads them; `lenient` skips what it
// can't read instead of naming it. The words are views of `line`.
Scan scan(std::string_view line, bool lenient);
// The same into `out`, whose room is kept from line to line; false, with
// `unreadable` set when not lenient, where the line holds what Grbl can't read.
bool scan(std::string_view line, bool lenient, std::vector<Word>& out, std::optional<std::string>* unreadable);

// What the lines sent so far have set that Grbl reads a line against.
struct Modal {
    int motion = 0; // 0, 1, 2, 3, 38 or 80
    int plane = 17;
    bool inverseTime = false; // G93
    double feed = 0;          // mm/min or inverse time; 0: none stands
};

// One refusal on a line.
struct Finding {
    std::string words; // as written, e.g. "G64"; "" when the line can't be read
    std::string why;   // what they do; "" for a value that only goes with another left-out word
    bool leavable = false;
};

// A line Grbl 1.1h refuses, in the order its parser meets the refusals.
struct LineVerdict {
    std::vector<Finding> findings;
    // The line with the refused words left out ("" when nothing is left);
    // none when a refusal can't be left out.
    std::optional<std::string> without;
};

// One line against Grbl 1.1h's parser: none when it takes the line.
std::optional<LineVerdict> grbl11Line(std::string_view line, const Modal& modal);
// The same for a line whose words are read already (`scan`, not lenient, read it all).
std::optional<LineVerdict> grbl11Line(std::string_view line, const std::vector<Word>& words, const Modal& modal);

// What Grbl 1.1's line reader keeps of a line, case as written: it drops
// spaces, control characters, "/" and comments, and the controller takes the
// bytes it acts on at once off the wire before the reader sees them.
std::string received(std::string_view line);
// The same as a view: `line` itself when the reader keeps all of it, else
// the kept characters written to `room`.
std::string_view received(std::string_view line, std::string& room);
// Characters Grbl 1.1's reader keeps of one line; one more is error:11.
constexpr std::size_t lineLimit = 79;

// Where the lines sent so far leave the machine, as far as they tell: work
// coordinates in millimetres, none where a line moved it somewhere unsaid.
struct Place {
    std::optional<double> at[3];
    bool inches = false;
    bool incremental = false;
};

// An arc Grbl 1.1 can't draw from where the lines before leave it: by its
// radius, error:33 for one ending where it starts and error:34 for a radius
// under half the way to its end; by its centre, error:33 for a centre that
// isn't as far from its end as from its start.
struct ArcMiss {
    int error = 0;
    std::string radius; // the R word as written; "" for an arc given by its centre
    double distance = 0; // start to end in the arc's plane, in the line's units
    bool inches = false;
    // An arc by its centre: the centre's distance to its start and to its end, in the line's units.
    double fromStart = 0, toEnd = 0;
    bool endAtLeast = false; // the end is known on one axis only
};

// A line as the controller gets it (its words, read leniently), read against
// `modal` (which it doesn't change); `place` moves on past the line.
std::optional<ArcMiss> arcMiss(const std::vector<Word>& sent, const Modal& modal, Place& place);

// A line as the controller gets it (its words, read leniently): true when it
// is a feed move without a rate, which Grbl refuses (error:22). `modal` moves
// on past the line.
bool feedRateMissing(const std::vector<Word>& sent, Modal& modal);

} // namespace quarn::joblines
