/*
 * Works out which firmware is at the other end of a connection from the lines it sends. Lines
 * passed to hear split two ways: bracketed ones are gathered by readInfo into info_, and welcome
 * lines are read by identify. infoAnswered later turns the gathered info_ into a candidate, so it
 * has to follow the lines of that reply, while hearStatus makes one from a status report's layout
 * if nothing is settled yet. Every candidate ends in settle, which applies the flavour and the
 * chosen model, merges what is already known and returns a value only when identity_ changes.
 */
#include "QuarnCore/Machine/ControllerIdentifier.h"

#include <cctype>

#include "QuarnCore/Foundation/Text.h"
#include "QuarnCore/Machine/GrblResponse.h"

namespace quarn {

namespace {

std::string trimBlanks(std::string_view s) {
    return text::trim(s, " \t");
}
// White space and line ends.
std::string trimAll(std::string_view s) {
    return text::trim(s, " \t\r\n\v\f");
}

std::vector<std::string> words(const std::string& s) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == ' ')
            ++i;
        std::size_t j = i;
        while (j < s.size() && s[j] != ' ')
            ++j;
        // Runs of blanks and blanks at either end give no empty words. Only the space splits, so a
        // tab stays inside its word.
        if (j > i)
            out.push_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

// The first `count` code points of a UTF-8 text, and whether anything was cut.
std::pair<std::string, bool> prefixCodePoints(const std::string& s, std::size_t count) {
    std::size_t points = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Continuation bytes (10xxxxxx) are not counted, so a cut falls before a whole code point
        // and never inside one.
        if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80)
            continue;
        // Tested when one more code point begins, so a text of exactly `count` points comes back
        // whole with false. With a count of 2, "añb" reaches "b" at byte 3 with two points counted
        // and gives "añ" and true.
        if (points == count)
            return {s.substr(0, i), true};
        ++points;
    }
    return {s, false};
}

} // namespace

std::string ControllerIdentity::name() const {
    if (firmware == ControllerFirmware::nextWave)
        return "Next Wave Shark (GRBL 0.9)";
    // An unknown version leaves out its blank too: "Shapeoko (GRBL 1.1h)" or "Shapeoko (GRBL)".
    if (firmware == ControllerFirmware::grbl && model == ControllerModel::shapeoko)
        return "Shapeoko (GRBL" + (version ? " " + *version : std::string()) + ")";
    std::string base;
    switch (firmware) {
    case ControllerFirmware::grbl:
        base = "GRBL";
        break;
    case ControllerFirmware::grblHAL:
        base = "grblHAL";
        break;
    case ControllerFirmware::fluidNC:
        base = "FluidNC";
        break;
    case ControllerFirmware::marlin:
        base = "Marlin";
        break;
    case ControllerFirmware::buildbotics:
        base = "Buildbotics";
        break;
    case ControllerFirmware::onefinity:
        base = "Onefinity";
        break;
    case ControllerFirmware::nextWave:
        break;
    }
    if (version)
        base += " " + *version;
    if (board)
        base += " (" + *board + ")";
    return base;
}

std::optional<bool> ControllerIdentity::homingSetsOrigin() const {
    // Missing options mean that the build has not said, which is kept apart from false: false
    // needs an option list without "Z". "1.1f" and "1.1h" both pass the prefix test.
    if (firmware != ControllerFirmware::grbl || !version || !options || !version->starts_with("1.1"))
        return std::nullopt;
    return options->find('Z') != std::string::npos;
}

bool ControllerIdentity::isLegacy() const {
    if (firmware == ControllerFirmware::nextWave)
        return true;
    if (firmware != ControllerFirmware::grbl || !version)
        return false;
    // bannerVersion reads the second word of a line, so a word is put in front of the bare
    // version. "0.9j" is read as 0 and 9 and is legacy; "1.1h" is read as 1 and 1 and is not.
    auto v = Grbl::bannerVersion("Grbl " + *version);
    if (!v)
        return false;
    return v->major < 1 || (v->major == 1 && v->minor < 1);
}

std::string ControllerIdentity::rawValue(Source s) {
    switch (s) {
    case Source::banner:
        return "banner";
    case Source::info:
        return "info";
    case Source::status:
        return "status";
    case Source::choice:
        return "choice";
    }
    return "banner";
}

std::optional<ControllerIdentity::Source> ControllerIdentity::sourceFromRaw(const std::string& raw) {
    // Compares against rawValue, so the two directions agree on spelling. A new source has to be
    // added to this list as well, or its raw value reads back as none.
    for (Source s : {Source::banner, Source::info, Source::status, Source::choice})
        if (rawValue(s) == raw)
            return s;
    return std::nullopt;
}

ControllerIdentifier::ControllerIdentifier(GrblFlavor flavor, std::optional<ControllerModel> chosen)
    : flavor_(flavor) {
    // Any other choice leaves chosen_ empty, and settle and hearStatus then act as if nothing had
    // been chosen.
    if (chosen && flavor != GrblFlavor::nextWave &&
        (*chosen == ControllerModel::grbl || *chosen == ControllerModel::shapeoko ||
         *chosen == ControllerModel::grblHAL || *chosen == ControllerModel::fluidNC))
        chosen_ = chosen;
}

std::optional<ControllerFirmware> ControllerIdentifier::likelyFirmware() const {
    // Before anything is settled, the bracketed lines gathered so far give a hint. That hint ends
    // with infoAnswered, which empties info_.
    if (identity_)
        return identity_->firmware;
    return info_.firmware;
}

std::optional<std::string> ControllerIdentifier::heardSummary() const {
    if (heard_.empty())
        return std::nullopt;
    std::string out;
    for (const std::string& line : heard_) {
        if (!out.empty())
            out += ", ";
        out += "\u201C" + line + "\u201D";
    }
    return out;
}

void ControllerIdentifier::note(const std::string& line) {
    if (heard_.size() >= heardLimit)
        return;
    // Duplicates are compared after the cut, so two long lines that share their first 80 code
    // points are kept once. The ellipsis comes on top of those 80.
    auto [cut, wasCut] = prefixCodePoints(line, heardLength);
    if (wasCut)
        cut += "\u2026";
    for (const std::string& h : heard_)
        if (h == cut)
            return;
    heard_.push_back(std::move(cut));
}

std::optional<ControllerIdentity> ControllerIdentifier::hear(const std::string& raw) {
    const std::string line = trimAll(raw);
    if (line.empty())
        return std::nullopt;
    // Noted before any attempt to recognise it, so a line that identifies nothing still shows up
    // in heardSummary. A bare "ok" would only use up one of the few places.
    if (line != "ok")
        note(line);
    // A bracketed line is one part of a longer reply, so nothing is settled here; infoAnswered
    // does that once the reply is complete.
    if (line.starts_with("[")) {
        readInfo(line);
        return std::nullopt;
    }
    if (!GrblResponse::parse(line).is<GrblResponse::Welcome>())
        return std::nullopt;
    auto candidate = identify(line);
    if (!candidate)
        return std::nullopt;
    return settle(*candidate);
}

std::optional<ControllerIdentity> ControllerIdentifier::hearStatus(const std::string& raw) {
    const std::string line = trimAll(raw);
    // Only the first report is noted. Reports with changing positions would otherwise count as
    // different lines and fill the places that a banner needs.
    if (!heardStatus_) {
        heardStatus_ = true;
        if (!line.empty())
            note(line);
    }
    // A status report names no firmware, so it never replaces an identity that is already settled.
    if (identity_)
        return std::nullopt;
    const auto layout = statusLayout(line);
    // A report with "|" settles nothing for this flavour: the constructor keeps no chosen model
    // for it, so the next test fails as well.
    if (flavor_ == GrblFlavor::nextWave && layout == StatusLayout::grbl09)
        return settle({ControllerFirmware::nextWave, "0.9", std::nullopt, std::nullopt,
                       ControllerIdentity::Source::status});
    // Any recognised layout will do here, since it shows that something Grbl-like answers; the
    // firmware itself comes from the choice.
    if (chosen_ && layout)
        return settle({controller::firmware(*chosen_), std::nullopt, std::nullopt, chosen_,
                       ControllerIdentity::Source::choice});
    return std::nullopt;
}

std::optional<ControllerIdentity> ControllerIdentifier::infoAnswered() {
    // Emptied before the early return below, so that scraps of one reply cannot mix with the next.
    const Info info = std::exchange(info_, Info{});
    // `seen` is set only by a version line, so option or board lines alone settle nothing.
    if (!info.seen || !info.firmware)
        return std::nullopt;
    ControllerIdentity candidate;
    candidate.firmware = *info.firmware;
    candidate.board = info.board ? info.board : info.producer;
    candidate.version = info.version;
    candidate.options = info.options;
    candidate.source = ControllerIdentity::Source::info;
    // readInfo falls back to plain GRBL when a version line names no firmware, so such a reply
    // must not demote one already known. With grblHAL settled, "[VER:1.1f.2023:]" updates the
    // version to "1.1f" and the firmware stays grblHAL.
    if (identity_ && identity_->firmware != ControllerFirmware::grbl &&
        *info.firmware == ControllerFirmware::grbl) {
        candidate.firmware = identity_->firmware;
        if (!candidate.board)
            candidate.board = identity_->board;
    }
    return settle(candidate);
}

std::optional<ControllerIdentity> ControllerIdentifier::identify(const std::string& raw) {
    const std::string banner = trimAll(raw);
    const std::string low = text::asciiLower(banner);
    if (!low.starts_with("grbl"))
        return std::nullopt;
    ControllerIdentity id;
    id.source = ControllerIdentity::Source::banner;
    // Tested first, because such a banner also starts with "Grbl" and a number. "Grbl 3.7 [FluidNC
    // v3.7.8 (wifi) '$' for help]" gives version "v3.7.8" and board "wifi", not the "3.7" of the
    // second word.
    if (auto found = fluidNC(banner)) {
        id.firmware = ControllerFirmware::fluidNC;
        id.version = found->first;
        id.board = found->second;
        return id;
    }
    const auto w = words(banner);
    const std::optional<std::string> versionWord =
        w.size() >= 2 ? std::optional<std::string>(w[1]) : std::nullopt;
    if (low.starts_with("grblhal")) {
        id.firmware = ControllerFirmware::grblHAL;
        id.version = versionWord;
        return id;
    }
    if (!w.empty() && text::asciiLower(w[0]) == "grbl") {
        if (auto v = Grbl::bannerVersion(banner)) {
            // A plain "Grbl" banner numbered 3 or above is taken for FluidNC. The number is not
            // kept, so the version stays unknown until another line gives it.
            if (v->major < 3) {
                id.firmware = ControllerFirmware::grbl;
                id.version = versionWord;
            } else {
                id.firmware = ControllerFirmware::fluidNC;
            }
            return id;
        }
    }
    return std::nullopt;
}

std::optional<ControllerIdentifier::StatusLayout>
ControllerIdentifier::statusLayout(const std::string& line) {
    // Both brackets are required, so a report cut off at either end gives no layout.
    if (line.empty() || line.front() != '<' || line.back() != '>')
        return std::nullopt;
    if (line.find("MPos:") == std::string::npos && line.find("WPos:") == std::string::npos)
        return std::nullopt;
    // "<Idle|MPos:0.000,0.000,0.000>" is the 1.1 layout and "<Idle,MPos:0.000,0.000,0.000>" the
    // 0.9 one.
    return line.find('|') != std::string::npos ? StatusLayout::grbl11 : StatusLayout::grbl09;
}

std::optional<std::pair<std::optional<std::string>, std::optional<std::string>>>
ControllerIdentifier::fluidNC(const std::string& textIn) {
    const std::size_t at = text::asciiLower(textIn).find("fluidnc");
    if (at == std::string::npos)
        return std::nullopt;
    // `at` was found in the lowercased copy but cuts the original text, so version and board keep
    // their case. The 7 is the length of "fluidnc".
    const std::string tail = trimBlanks(std::string_view(textIn).substr(at + 7));
    std::optional<std::string> version, board;
    // The word after the name counts as a version only if it starts with "v". In "FluidNC (wifi)"
    // it is "(wifi)", so there is a board but no version.
    const std::string first = tail.substr(0, tail.find(' '));
    if (!first.empty() && (first[0] == 'v' || first[0] == 'V'))
        version = first;
    if (std::size_t open = tail.find('('); open != std::string::npos) {
        if (std::size_t close = tail.find(')', open + 1); close != std::string::npos) {
            std::string b = trimBlanks(std::string_view(tail).substr(open + 1, close - open - 1));
            if (!b.empty())
                board = std::move(b);
        }
    }
    return std::make_pair(version, board);
}

std::optional<std::string> ControllerIdentifier::infoVersion(const std::string& textIn) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // At most two dots cut, so whatever follows the second one stays in a third piece that is not
    // read. Without a dot there is one piece and no version.
    while (pieces.size() < 2) {
        const std::size_t dot = textIn.find('.', start);
        if (dot == std::string::npos)
            break;
        pieces.push_back(textIn.substr(start, dot - start));
        start = dot + 1;
    }
    pieces.push_back(textIn.substr(start));
    if (pieces.size() < 2)
        return std::nullopt;
    const std::string& major = pieces[0];
    if (major.empty())
        return std::nullopt;
    for (char c : major)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
    // The minor part runs up to the first character that is neither letter nor digit, so "1.1f:"
    // gives "1.1f". It must begin with a digit: "1.x" gives none.
    std::size_t n = 0;
    while (n < pieces[1].size() && std::isalnum(static_cast<unsigned char>(pieces[1][n])))
        ++n;
    if (n == 0 || !std::isdigit(static_cast<unsigned char>(pieces[1][0])))
        return std::nullopt;
    return major + "." + pieces[1].substr(0, n);
}

void ControllerIdentifier::readInfo(const std::string& line) {
    // A line without its closing bracket was cut short and is ignored whole.
    if (line.size() < 2 || line.back() != ']')
        return;
    const std::string inner = line.substr(1, line.size() - 2);
    if (inner.starts_with("VER:")) {
        const std::string rest = inner.substr(4);
        info_.seen = true;
        if (auto found = fluidNC(rest)) {
            info_.firmware = ControllerFirmware::fluidNC;
            info_.version = found->first;
            info_.board = found->second;
        } else {
            info_.version = infoVersion(rest);
            // Only a default: a FIRMWARE line assigns without this test, so "grblHAL" wins whether
            // it comes before or after the version line.
            if (!info_.firmware)
                info_.firmware = ControllerFirmware::grbl;
        }
    } else if (inner.starts_with("OPT:")) {
        const std::string rest = inner.substr(4);
        info_.options = rest.substr(0, rest.find(','));
    } else if (inner.starts_with("FIRMWARE:")) {
        const std::string value = text::asciiLower(trimBlanks(std::string_view(inner).substr(9)));
        if (value == "grblhal")
            info_.firmware = ControllerFirmware::grblHAL;
        else if (value.find("fluidnc") != std::string::npos)
            info_.firmware = ControllerFirmware::fluidNC;
    } else if (inner.starts_with("BOARD:")) {
        std::string value = trimBlanks(std::string_view(inner).substr(6));
        if (!value.empty())
            info_.board = std::move(value);
    } else if (inner.starts_with("PRODUCER:")) {
        std::string value = trimBlanks(std::string_view(inner).substr(9));
        if (!value.empty())
            info_.producer = std::move(value);
    } else if (!inner.empty() && std::isdigit(static_cast<unsigned char>(inner[0])) &&
               inner.find(':') != std::string::npos) {
        // The version without a "VER:" label, as in "[0.9j.20160303:]". An unreadable one leaves
        // an earlier version in place, yet still counts as an answer.
        if (auto v = infoVersion(inner))
            info_.version = v;
        info_.seen = true;
        if (!info_.firmware)
            info_.firmware = ControllerFirmware::grbl;
    }
}

std::optional<ControllerIdentity> ControllerIdentifier::settle(ControllerIdentity candidate) {
    // Comes first so that the merging below compares the final firmware. With this flavour a "Grbl
    // 0.9j" banner becomes Next Wave, while 1.1, or a candidate without a version, stays GRBL.
    if (flavor_ == GrblFlavor::nextWave && candidate.firmware == ControllerFirmware::grbl &&
        candidate.isLegacy())
        candidate = {ControllerFirmware::nextWave, "0.9", std::nullopt, std::nullopt, candidate.source};
    if (chosen_) {
        // A choice refines plain GRBL, since related firmware can introduce itself that way.
        // Firmware that named itself differently is not overruled; it gets the chosen model only
        // when the two agree.
        if (candidate.firmware == ControllerFirmware::grbl) {
            candidate.firmware = controller::firmware(*chosen_);
            candidate.model = chosen_;
        } else if (candidate.firmware != ControllerFirmware::nextWave &&
                   controller::firmware(*chosen_) == candidate.firmware) {
            candidate.model = chosen_;
        }
    }
    // Gaps are filled only from the same firmware, or one controller's board and options would
    // stick to another. A repeated "Grbl 1.1h" banner thus keeps the "VZ" learned from "$I".
    if (identity_ && identity_->firmware == candidate.firmware) {
        if (!candidate.version)
            candidate.version = identity_->version;
        if (!candidate.board)
            candidate.board = identity_->board;
        if (!candidate.options)
            candidate.options = identity_->options;
        // Without this, a banner repeated after the "$I" reply would differ in its source alone
        // and be reported as a change.
        if (identity_->source == ControllerIdentity::Source::info &&
            candidate.source == ControllerIdentity::Source::banner)
            candidate.source = ControllerIdentity::Source::info;
    }
    // Compares all fields after the merging, so a line that adds nothing returns none.
    if (identity_ == candidate)
        return std::nullopt;
    identity_ = candidate;
    return candidate;
}

} // namespace quarn
