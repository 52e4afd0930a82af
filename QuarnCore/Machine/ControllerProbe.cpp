/*
 * Judges from the bytes captured at each speed whether a serial device speaks GRBL, and words the
 * result for the user. Searches run on text cleaned by probeText, while the transcript shows the
 * raw bytes escaped. An attempt's identity comes from a fresh ControllerIdentifier fed line by
 * line, so attempts do not influence each other. The report gives one verdict for the whole list,
 * followed by what was heard at each speed.
 */
#include "QuarnCore/Machine/ControllerProbe.h"

#include <algorithm>

#include <fmt/format.h>

#include "QuarnCore/Foundation/Text.h"
#include "QuarnCore/Machine/Controller.h"

namespace quarn {

namespace {

std::string probeText(const std::string& bytes) {
    std::string kept;
    kept.reserve(bytes.size());
    // A zero byte between letters would keep "Grbl" from being found.
    for (char c : bytes)
        if (c != '\0') kept += c;
    return text::utf8(text::scalars(kept));
}

bool probeHas(const std::string& s, const char* what) { return s.find(what) != std::string::npos; }

} // namespace

bool ControllerProbe::Attempt::heardGRBL() const {
    // Joined in the order of arrival, so a banner that began before the question and ended after
    // it is whole again.
    const std::string t = probeText(unprompted + reply);
    if (probeHas(t, "Grbl") || probeHas(t, "grbl")) return true;
    // Without the name, a status report has to show both brackets and a separator or position
    // label; a stray "<" in line noise is not enough.
    return probeHas(t, "<") && probeHas(t, ">") && (probeHas(t, "|") || probeHas(t, "MPos") || probeHas(t, "WPos"));
}

bool ControllerProbe::Attempt::heardGRBL09() const {
    const std::string t = probeText(reply);
    return probeHas(t, "<") && !probeHas(t, "|") && probeHas(t, "MPos");
}

std::optional<ControllerIdentity> ControllerProbe::Attempt::identity() const {
    // With this flavour and no chosen model, an old banner stays plain GRBL and is not turned into
    // Next Wave.
    ControllerIdentifier identifier(GrblFlavor::grbl11, std::nullopt);
    std::optional<ControllerIdentity> found;
    const std::string t = probeText(unprompted + reply);
    std::size_t at = 0;
    // `at` may equal the size after a final line end; the piece is then empty and is skipped, as
    // is the one between "\r" and "\n".
    while (at <= t.size()) {
        const auto end = t.find_first_of("\r\n", at);
        const std::string line = t.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!line.empty())
            if (auto settled = identifier.hear(line)) found = settled;
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return found;
}

std::string ControllerProbe::shown(const std::string& bytes) {
    if (bytes.empty()) return "nothing";
    std::string out = "\"";
    for (std::size_t i = 0; i < std::min(bytes.size(), shownBytes); ++i) {
        // Unsigned, so that bytes from 0x80 up compare as large numbers and are escaped: 0xFF is
        // shown as \xff.
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b == '\n') out += "\\n";
        else if (b == '\r') out += "\\r";
        else if (b < 0x20 || b > 0x7E) out += fmt::format("\\x{:02x}", b);
        else out += static_cast<char>(b);
    }
    out += "\"";
    if (bytes.size() > shownBytes) out += " …(" + std::to_string(bytes.size()) + " bytes)";
    return out;
}

std::string ControllerProbe::report(const std::vector<Attempt>& attempts) {
    std::string verdict;
    // The order of the tests sets the verdict: an error at any speed outweighs an answer at
    // another, then GRBL, then other bytes, then silence.
    const auto errored = std::find_if(attempts.begin(), attempts.end(), [](const Attempt& a) { return a.error; });
    const auto heard = std::find_if(attempts.begin(), attempts.end(), [](const Attempt& a) { return a.heardGRBL(); });
    const bool anyBytes = std::any_of(attempts.begin(), attempts.end(),
                                      [](const Attempt& a) { return !a.unprompted.empty() || !a.reply.empty(); });
    if (errored != attempts.end()) {
        verdict = "Couldn't use the port: " + *errored->error;
    } else if (heard != attempts.end()) {
        const std::string baud = std::to_string(heard->baud);
        const auto identity = heard->identity();
        // A legacy identity falls through to the wording for 0.9 or plain GRBL, as does an answer
        // without a banner.
        if (identity && !identity->isLegacy()) {
            const std::string hint = identity->firmware == ControllerFirmware::grbl
                                         ? std::string()
                                         : " (in Edit… › Controller, leave it on Automatic or pick " +
                                               controller::label(identity->firmware) + ")";
            verdict = "It says it runs " + identity->name() + " at " + baud +
                      " baud, so DAD Odediri and Zided Evureru can drive it" + hint + ".";
        } else if (heard->heardGRBL09()) {
            verdict = "Answers like GRBL 0.9 at " + baud +
                      " baud (Next Wave's Piranha does). In DAD Odediri, add it as a Next Wave Shark, or pick that "
                      "controller in Edit…";
        } else {
            verdict = "Answers like GRBL at " + baud + " baud, so DAD Odediri should be able to drive it.";
        }
    } else if (anyBytes) {
        verdict = "It talks, but not like GRBL: probably the maker's own protocol. A GRBL sender can't drive it as is.";
    } else {
        std::string list;
        for (const auto& a : attempts) list += (list.empty() ? "" : ", ") + std::to_string(a.baud);
        verdict = "Silent at " + list +
                  " baud: it doesn't answer GRBL's status request, so it most likely needs the maker's own protocol.";
    }
    std::string out = verdict;
    for (const auto& a : attempts) {
        // Speeds at which nothing came are left out of the transcript.
        if (a.unprompted.empty() && a.reply.empty()) continue;
        out += "\n" + std::to_string(a.baud) + " baud — on opening: " + shown(a.unprompted) + "; after \"?\": " +
               shown(a.reply);
    }
    return out;
}

} // namespace quarn
