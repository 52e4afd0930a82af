/*
 * Turns a saved network name into an ordered list of join attempts and works through them one at a
 * time until one succeeds or the run has to stop. The attempts are chained through the join
 * callback, with the list and the callbacks held in a shared run object. A separate table
 * translates numeric join error codes into names and outcomes.
 */
#include "QuarnCore/Wifi/HotspotAttempt.h"

#include <algorithm>
#include <array>
#include <memory>

#include "QuarnCore/Foundation/Characters.h"
#include "QuarnCore/Foundation/Text.h"
#include "QuarnCore/Links/LaserNetworkName.h"

namespace quarn {

const std::vector<std::string> HotspotAttempt::unnamedPrefixes{"MECPOW_", "MKS"};

std::vector<HotspotAttempt> HotspotAttempt::attempts(const std::string& saved) {
    std::string n = text::trim(saved, " \t");
    constexpr std::string_view ellipsis = "\u2026";
    // Sizes are in bytes, so this cuts the whole multi-byte character. A name consisting only of
    // the ellipsis becomes empty and takes the branch below.
    if (n.size() >= ellipsis.size() && n.compare(n.size() - ellipsis.size(), ellipsis.size(), ellipsis) == 0)
        n.resize(n.size() - ellipsis.size());
    std::vector<HotspotAttempt> raw;
    if (n.empty()) {
        for (const std::string& p : unnamedPrefixes) raw.push_back({p, true});
        return raw;
    }
    if (LaserNetworkName::isOnlyPrefix(n))
        raw.push_back({n, true});
    else
        for (std::string& v : LaserNetworkName::caseVariants(n)) raw.push_back({std::move(v), false});
    // Added after the exact names, so the broader prefix joins are tried only once those have
    // failed.
    if (characters::lowerCased(n).find("mecpow") != std::string::npos)
        for (const std::string& p : LaserNetworkName::mecpowPrefixes) raw.push_back({p, true});
    std::vector<HotspotAttempt> out;
    for (HotspotAttempt& a : raw) {
        // A prefix of one or two characters would match strangers' networks.
        if (a.byPrefix && text::scalars(a.name).size() < 3) continue;
        // Drops repeats but keeps the first position, so the order of preference survives.
        if (std::find(out.begin(), out.end(), a) == out.end()) out.push_back(std::move(a));
    }
    return out;
}

namespace {

// Owned jointly by the pending callbacks, which keeps the list and the functions alive after
// joinFirst() has returned.
struct HotspotRun {
    std::vector<HotspotAttempt> list;
    HotspotAttempt::Join join;
    std::function<void(const std::string&)> log;
    HotspotAttempt::Done done;
};

// The index must lie within the list. Each failure starts the next attempt from inside the
// callback, so no two attempts of a run overlap as long as join reports once per call.
void tryAttempt(std::shared_ptr<HotspotRun> run, std::size_t index) {
    const HotspotAttempt attempt = run->list[index];
    run->join(attempt, [run, index, attempt](std::optional<WifiJoinError> e) {
        const std::string method = attempt.byPrefix ? "hotspot join (name starts with)" : "hotspot join";
        if (!e) {
            run->log(WifiJoinLog::line(method, attempt.name, "joined"));
            run->done(attempt.name);
            return;
        }
        run->log(WifiJoinLog::line(method, attempt.name, WifiJoinLog::failed(e->detail())));
        // A refused password or a denial ends the run at once, even with attempts left. Other
        // errors move on, so after three failures of kind notFound the caller receives the third.
        if (e->kind == WifiJoinError::Kind::passwordRefused || e->kind == WifiJoinError::Kind::denied ||
            index + 1 == run->list.size()) {
            run->done(std::move(*e));
            return;
        }
        tryAttempt(run, index + 1);
    });
}

} // namespace

void HotspotAttempt::joinFirst(const std::string& saved, Join join, std::function<void(const std::string&)> log,
                               Done done) {
    std::vector<HotspotAttempt> list = attempts(saved);
    // Happens when the only candidate was a prefix of fewer than three characters. tryAttempt()
    // needs a first entry, so the failure is reported here.
    if (list.empty()) {
        done(WifiJoinError("Couldn't join “" + saved + "”.", std::nullopt, WifiJoinError::Kind::notFound));
        return;
    }
    tryAttempt(std::make_shared<HotspotRun>(HotspotRun{std::move(list), std::move(join), std::move(log), std::move(done)}),
               0);
}

namespace HotspotJoinCode {

namespace {

using Kind = WifiJoinError::Kind;

struct CodeRow {
    const char* name;
    Outcome outcome;
};

// The position in the table is the error code, so rows must not be reordered or inserted in
// between: code 7 is userDenied, and code 13, alreadyAssociated, counts as joined.
const std::array<CodeRow, 18>& codeRows() {
    static const std::array<CodeRow, 18> rows{{
        {"invalid", Kind::passwordRefused},
        {"invalidSSID", Kind::notFound},
        {"invalidWPAPassphrase", Kind::passwordRefused},
        {"invalidWEPPassphrase", Kind::passwordRefused},
        {"invalidEAPSettings", Kind::notFound},
        {"invalidHS20Settings", Kind::notFound},
        {"invalidHS20DomainName", Kind::notFound},
        {"userDenied", Kind::denied},
        {"internal", Kind::notFound},
        {"pending", Kind::notFound},
        {"systemConfiguration", Kind::notFound},
        {"unknown", Kind::notFound},
        {"joinOnceNotSupported", Kind::notFound},
        {"alreadyAssociated", Joined{}},
        {"applicationIsNotInForeground", Kind::notFound},
        {"invalidSSIDPrefix", Kind::notFound},
        {"userUnauthorized", Kind::denied},
        {"systemDenied", Kind::denied},
    }};
    return rows;
}

// Guards every table access; codes run from 0 to 17, and name() turns 18 into "code 18".
bool known(int code) { return code >= 0 && static_cast<std::size_t>(code) < codeRows().size(); }

} // namespace

std::string name(int code) {
    return known(code) ? codeRows()[static_cast<std::size_t>(code)].name : "code " + std::to_string(code);
}

std::string describe(const std::string& errorDomain, int code) {
    std::string out = errorDomain + " " + std::to_string(code);
    // The names apply only to this domain; in another one the same number has a different meaning,
    // so it is shown bare.
    if (errorDomain == domain) out += " " + name(code);
    return out;
}

// Codes outside the table count as notFound, which lets a run continue with its next attempt.
Outcome outcome(int code) {
    return known(code) ? codeRows()[static_cast<std::size_t>(code)].outcome : Outcome{Kind::notFound};
}

} // namespace HotspotJoinCode

} // namespace quarn
