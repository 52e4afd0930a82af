/*
 * Joins a network by trying ever broader methods on a radio. run() first accepts a network that is
 * already joined, then uses a full scan to settle which spellings of the name to try. Each
 * spelling gets a directed scan and a few associations with its best results; if none joins, each
 * gets a general join. The first success returns its name, a refused password ends everything, and
 * otherwise one kept failure becomes the error. Every step is logged as it happens.
 */
#include "QuarnCore/Wifi/WifiJoinSequence.h"

#include <algorithm>

#include "QuarnCore/Foundation/Characters.h"
#include "QuarnCore/Foundation/Text.h"
#include "QuarnCore/Links/LaserNetworkName.h"

namespace quarn {

namespace {

using Kind = WifiJoinError::Kind;

// Sorts positions and leaves the results in place, because associate takes a position in them.
// Equal strengths keep their scan order.
void sortStrongestFirst(std::vector<std::size_t>& positions, const std::vector<ScannedNetwork>& results) {
    std::stable_sort(positions.begin(), positions.end(),
                     [&](std::size_t a, std::size_t b) { return results[a].strength > results[b].strength; });
}

// The raw detail becomes the reason, so logs stay short while the user reads the full sentence.
// Passing the kind keeps classify from guessing it from these words.
WifiJoinError joinFailure(const std::string& network, const std::string& detail, Kind kind, const std::string& device,
                          const std::string& noun) {
    return WifiJoinError("Couldn't join “" + network + "” (" + detail + "). Is the " + noun + " switched on? " +
                             WifiJoinError::joinByHand(network, device),
                         detail, kind);
}

std::string joinQuoted(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "“" : ", “") + n + "”";
    return out;
}

} // namespace

// Ranks the results of a directed scan: exact names, then names differing only in case, each group
// strongest first. For "MKS-1", the results (nameless, 80), ("mks-1", 70), ("MKS-1", 40) give
// positions 2, 1; the nameless one is dropped because the others have names.
std::vector<std::size_t> ScannedNetwork::directedCandidates(const std::vector<ScannedNetwork>& results,
                                                            const std::string& name,
                                                            std::optional<std::size_t> fullScanCount,
                                                            std::size_t maxUnnamed) {
    std::vector<std::size_t> exact, folded, unnamed;
    for (std::size_t i = 0; i < results.size(); ++i) {
        const std::optional<std::string>& ssid = results[i].ssid;
        // A missing name and an empty one are treated alike.
        if (!ssid || ssid->empty())
            unnamed.push_back(i);
        else if (*ssid == name)
            exact.push_back(i);
        else if (characters::equalIgnoringCase(*ssid, name))
            folded.push_back(i);
    }
    sortStrongestFirst(exact, results);
    sortStrongestFirst(folded, results);
    sortStrongestFirst(unnamed, results);
    exact.insert(exact.end(), folded.begin(), folded.end());
    // Nameless results are only trusted when the directed scan clearly narrowed the field to this network.
    const bool allUnnamed = !results.empty() && unnamed.size() == results.size();
    // With 12 networks in the full scan, 4 directed results count as narrowed; with 4 in both they
    // do not, since the filter changed nothing. Without a full count there is nothing to compare,
    // so the test passes.
    const bool narrowed = !fullScanCount || results.size() < *fullScanCount || results.size() < 3;
    if (unnamed.size() <= maxUnnamed && allUnnamed && narrowed) exact.insert(exact.end(), unnamed.begin(), unnamed.end());
    return exact;
}

namespace WifiJoinSequence {

Result run(const std::string& name, const std::string& password, WifiRadio& radio, const std::string& device,
           const std::string& noun, const std::function<void(const std::string&)>& log) {
    const std::string n = text::trim(name, " \t");
    // Checked before any scan, so a working connection is left alone and the password isn't used.
    // The current spelling is returned, which may differ in case from the one asked for.
    if (const std::optional<std::string> current = radio.currentSSID();
        current && characters::equalIgnoringCase(*current, n)) {
        log(WifiJoinLog::line("already on", *current, "joined"));
        return *current;
    }

    // Stays empty when the full scan fails, which directedCandidates takes as no limit. That
    // failure is only logged, and the join goes on.
    std::optional<std::size_t> fullScanCount;
    std::vector<std::string> names;
    WifiRadio::Scan full = radio.scanAll();
    if (const auto* e = std::get_if<WifiJoinError>(&full)) {
        log(WifiJoinLog::line("scan for", n, WifiJoinLog::failed(e->message)));
    } else {
        const auto& results = std::get<std::vector<ScannedNetwork>>(full);
        fullScanCount = results.size();
        for (const ScannedNetwork& r : results)
            if (r.ssid && !r.ssid->empty()) names.push_back(*r.ssid);
        std::string outcome;
        // Results without a single name mean the names are hidden, so the log gives the radio's
        // own explanation instead of saying that the network is absent.
        if (names.empty()) {
            outcome = std::to_string(results.size()) + " networks, " + radio.hiddenNamesOutcome();
        } else {
            const std::vector<std::string> spelled = LaserNetworkName::spellings(n, names);
            outcome = std::to_string(names.size()) + " networks" +
                      (spelled.empty() ? ", not this one" : ", broadcast as " + joinQuoted(spelled));
        }
        log(WifiJoinLog::line("scan for", n, outcome));
    }

    std::vector<std::string> candidates;
    // With names to go by, only broadcast spellings are tried, or the given name when none fits,
    // as for a hidden network. Without names the spelling has to be guessed from case variants.
    if (!names.empty()) {
        candidates = LaserNetworkName::spellings(n, names);
        if (candidates.empty()) candidates.push_back(n);
    } else {
        candidates = LaserNetworkName::caseVariants(n);
    }
    // Only the guessed variants can be empty. Past this point there is at least one candidate,
    // which the end of the function relies on.
    if (candidates.empty())
        return joinFailure(n, "Could not find network " + n + ".", Kind::notFound, device, noun);

    // Holds the failure to report. Failed or empty directed scans are logged but not kept here.
    std::optional<WifiJoinError> kept;
    for (const std::string& c : candidates) {
        WifiRadio::Scan directed = radio.scanDirected(c);
        if (const auto* e = std::get_if<WifiJoinError>(&directed)) {
            log(WifiJoinLog::line(radio.directedScanMethod(), c, WifiJoinLog::failed(e->message)));
            continue;
        }
        const auto& results = std::get<std::vector<ScannedNetwork>>(directed);
        const std::vector<std::size_t> positions =
            ScannedNetwork::directedCandidates(results, c, fullScanCount, maxUnnamed);
        if (positions.empty()) {
            log(WifiJoinLog::line(radio.directedScanMethod(), c,
                                  results.empty() ? "not found"
                                                  : std::to_string(results.size()) + " results, none usable"));
            continue;
        }
        for (std::size_t k = 0; k < std::min(maxAssociations, positions.size()); ++k) {
            const std::string method = radio.associateMethod(results[positions[k]]);
            // The position refers to the directed scan just made, so no other scan may come
            // between that scan and this call.
            std::optional<WifiJoinError> e = radio.associate(positions[k], password);
            if (!e) {
                log(WifiJoinLog::line(method, c, "joined"));
                return c;
            }
            log(WifiJoinLog::line(method, c, WifiJoinLog::failed(e->detail())));
            // A wrong password is wrong for every spelling: stop before it is offered again.
            if (e->kind == Kind::passwordRefused)
                return joinFailure(c, e->detail(), Kind::passwordRefused, device, noun);
            kept = std::move(e);
        }
    }

    // The general join runs for every candidate, including those whose directed scan failed or
    // found nothing usable.
    for (const std::string& c : candidates) {
        std::optional<WifiJoinError> e = radio.joinAny(c, password);
        if (!e) {
            log(WifiJoinLog::line(radio.joinAnyMethod(), c, "joined"));
            return c;
        }
        log(WifiJoinLog::line(radio.joinAnyMethod(), c, WifiJoinLog::failed(e->message)));
        if (e->kind == Kind::passwordRefused) return joinFailure(c, e->detail(), Kind::passwordRefused, device, noun);
        // A network that was not found says more than a later vaguer failure.
        const bool keepNotFound = kept && kept->kind == Kind::notFound &&
                                  (e->kind == Kind::denied || e->kind == Kind::locationDenied || e->kind == Kind::other);
        // A refused password has already returned, so a kept notFound can be replaced only by a
        // newer notFound.
        if (!keepNotFound) kept = std::move(e);
    }

    // Always set here: there was at least one candidate, and each pass of the loop above either
    // returns or leaves a failure in kept. The error names the network as it was asked for, not
    // the last spelling tried.
    const WifiJoinError& last = *kept;
    return joinFailure(n, last.detail(), last.kind, device, noun);
}

} // namespace WifiJoinSequence

} // namespace quarn
