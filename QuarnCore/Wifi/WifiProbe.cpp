/*
 * Works out which host and ports to try for a connection, opens them together and tells whether a
 * Grbl controller answers. A ProbeState shared by the callbacks counts the ports still in play. A
 * recognised reply, the count reaching zero or the deadline calls finish, and the first call wins.
 * Network events are handled on a queue made for the probe, the mutex guards the state they share,
 * and the answer is posted to the main queue.
 */
#include "QuarnCore/Wifi/WifiProbe.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <set>

#include "QuarnCore/Foundation/Characters.h"
#include "QuarnCore/Foundation/Text.h"
#include "QuarnCore/Links/GrblPortFinder.h"
#include "QuarnCore/Links/LocalNetworkAccess.h"
#include "QuarnCore/Links/TCPLink.h"
#include "QuarnCore/Machine/MachineConnection.h"
#include "QuarnCore/Platform/NetworkConnection.h"
#include "QuarnCore/Platform/TaskQueue.h"

namespace quarn::WifiHelp {

namespace {

bool isProbeLineBreak(char32_t c) {
    return c == U'\n' || c == U'\v' || c == U'\f' || c == U'\r' || c == U'\u0085' || c == U'\u2028' ||
           c == U'\u2029';
}

// Accepts "<Idle|MPos:0,0,0>" but not "<html>", so a web page on the port is no match. The closing
// '>' is required, so a report cut off halfway does not count yet. "OK" passes in either case but
// must be the whole line, while the three prefixes are case-sensitive.
bool isReplyLine(const std::string& line) {
    if (line.empty()) return false;
    const std::string lower = characters::lowerCased(line);
    if (line.front() == '<' && line.find('>') != std::string::npos && lower.rfind("<html", 0) != 0 &&
        lower.rfind("<!doctype", 0) != 0 && lower.rfind("<?xml", 0) != 0)
        return true;
    for (std::string_view start : {"Grbl", "[VER:", "[MSG:"})
        if (line.rfind(start, 0) == 0) return true;
    return lower == "ok";
}

// Owns the connections, whose handlers in turn hold this state; finish breaks that circle by
// taking the connections out and clearing their state handlers.
struct ProbeState {
    std::mutex lock;
    int remaining = 0;
    bool done = false;
    bool denied = false;
    std::vector<std::shared_ptr<NetworkConnection>> connections;
    // Connections already counted, whether they replied or gave up, so that none lowers remaining
    // twice. The pointers serve as identities only.
    std::set<const NetworkConnection*> answered;
    std::unique_ptr<TaskQueue> queue;
    TaskQueue* main = nullptr;
    std::function<void(ProbeAnswer)> completion;

    void finish(bool reply) {
        std::vector<std::shared_ptr<NetworkConnection>> taken;
        std::unique_ptr<TaskQueue> ownQueue;
        ProbeAnswer answer = ProbeAnswer::silent;
        {
            std::lock_guard guard(lock);
            if (done) return;
            done = true;
            taken.swap(connections);
            ownQueue = std::move(queue);
            // A reply outranks a denial, and a denial outranks silence: one refused port does not
            // hide an answer from another.
            answer = reply ? ProbeAnswer::answered : denied ? ProbeAnswer::localNetworkDenied : ProbeAnswer::silent;
        }
        // Done after the lock is released, since the mutex is not recursive and a handler run by
        // the cancel would need it again.
        for (const auto& c : taken) {
            c->setStateHandler(nullptr);
            c->cancel();
        }
        // The probe queue may be the one running this, and a queue cannot end
        // itself: the main queue deletes it, once, whichever copy of the task is dropped last.
        TaskQueue* endQueue = ownQueue.release();
        main->post([endQueue, completion = std::move(completion), answer] {
            completion(answer);
            delete endQueue;
        });
    }

    // Counts a connection as done once; finishes when none is left.
    void countDone(const NetworkConnection* c) {
        bool last = false;
        {
            std::lock_guard guard(lock);
            // A null pointer stands for a port that never got a connection; it skips the duplicate
            // check and is counted each time.
            if (c && !answered.insert(c).second) return;
            last = --remaining <= 0;
        }
        if (last) finish(false);
    }
};

// Takes one chunk and calls itself again until a reply, an end, an error or too much text. The
// buffer is shared between the rounds, so "Gr" followed by "bl 1.1" is still recognised.
void listen(const std::shared_ptr<ProbeState>& state, const std::weak_ptr<NetworkConnection>& weak,
            std::shared_ptr<std::string> buffer) {
    auto c = weak.lock();
    if (!c) return;
    c->receive(1, 1024, [state, weak, buffer, raw = c.get()](const std::string& bytes, bool ended,
                                                             const std::optional<NetworkError>& error) {
        buffer->append(bytes);
        const bool reply = isGrblReply(*buffer);
        if (reply) {
            bool first = false;
            {
                std::lock_guard guard(state->lock);
                // A connection that was already counted as given up can no longer win with a late
                // reply.
                first = state->answered.insert(raw).second;
                if (first) --state->remaining;
            }
            if (first) state->finish(true);
            return;
        }
        // Checked after the reply test, so a reply in the chunk that passes the limit still
        // counts.
        if (!ended && !error && buffer->size() <= probeBufferLimit) return listen(state, weak, buffer);
        state->countDone(raw);
    });
}

} // namespace

std::optional<ProbeTargets> probeTargets(const MachineConnection& connection, const std::string& accessPointAddress) {
    if (connection.kind != MachineConnection::Kind::wifi) return std::nullopt;
    // Clamped before the cast, which would otherwise wrap: 70000 becomes 65535 instead of 4464,
    // and 0 becomes 1.
    const auto port = static_cast<std::uint16_t>(std::clamp<std::int64_t>(connection.port, 1, 65535));
    ProbeTargets out{accessPointAddress, {port}};
    if (connection.wifi == MachineConnection::WifiMode::myNetwork) {
        // On the user's own network the address comes from the settings and the parsed target
        // replaces both host and port; an address that does not parse gives no targets.
        const std::optional<TCPTarget> target = TCPLink::parse(connection.address, port);
        if (!target) return std::nullopt;
        out = {target->host, {target->port}};
    }
    // Adds the first common port that is not already listed, so at most two ports are tried.
    for (std::uint16_t common : GrblPortFinder::commonPorts)
        if (common != out.ports.front()) {
            out.ports.push_back(common);
            break;
        }
    return out;
}

bool isGrblReply(std::string_view text) {
    const std::u32string s = text::scalars(text);
    std::u32string line;
    // Runs one step past the end so that a last line without a break is tested too. For
    // "\r\nok\r\n" it tests two empty lines, then "ok" at the next '\r', and returns true.
    for (std::size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || isProbeLineBreak(s[i])) {
            if (isReplyLine(text::trim(text::utf8(line), " \t"))) return true;
            line.clear();
        } else {
            line.push_back(s[i]);
        }
    }
    return false;
}

void probeAnswer(NetworkConnector& network, TaskQueue& main, const std::string& host,
                 const std::vector<std::uint16_t>& ports, double timeout, double reply,
                 std::function<void(ProbeAnswer)> completion) {
    auto state = std::make_shared<ProbeState>();
    state->queue = network.queue("com.quarn.wifi-probe");
    state->main = &main;
    state->completion = std::move(completion);
    // Set to the full count before any connection starts; counting up in the loop would let an
    // early failure reach zero and end the probe while ports were still to come.
    state->remaining = static_cast<int>(ports.size());
    TaskQueue& queue = *state->queue;
    if (ports.empty()) return state->finish(false);
    NetworkParameters parameters;
    // Rounded up to whole seconds and at least one: 1.5 becomes 2, and 0.2 becomes 1.
    parameters.connectTimeout = std::max(1.0, std::ceil(timeout));
    for (std::uint16_t port : ports) {
        if (port == 0) {
            state->countDone(nullptr);
            if (state->done) return;
            continue;
        }
        std::shared_ptr<NetworkConnection> c = network.connection(host, port, parameters);
        {
            std::lock_guard guard(state->lock);
            // An earlier port may have finished the probe by now; a connection added after that
            // would not be among those finish cancels.
            if (state->done) return;
            state->connections.push_back(c);
        }
        std::weak_ptr<NetworkConnection> weak = c;
        // The handler holds its own connection weakly, since a strong pointer would have the
        // connection keep itself alive.
        c->setStateHandler([state, weak, raw = c.get()](NetworkConnection::State s,
                                                        const std::optional<NetworkError>& error) {
            using State = NetworkConnection::State;
            auto self = weak.lock();
            if (!self) return;
            const bool denial = LocalNetworkAccess::isDenied(error, self->currentPath());
            // A denial while waiting only sets the flag. The port stays in the count, so it can
            // still become ready and reply; failing that, the deadline reports localNetworkDenied.
            if (s == State::waiting && error && denial) {
                std::lock_guard guard(state->lock);
                state->denied = true;
                return;
            }
            if ((s == State::waiting && error) || s == State::failed) {
                if (denial) {
                    std::lock_guard guard(state->lock);
                    state->denied = true;
                }
                state->countDone(raw);
            } else if (s == State::ready) {
                // Grbl answers this character with a status report and needs no line end. A failed
                // send is not handled here: the receive or the deadline ends the wait.
                self->send("?", [](const std::optional<NetworkError>&) {});
                listen(state, weak, std::make_shared<std::string>());
            }
        });
        c->start(queue);
    }
    // One deadline for the whole probe, counted from here and not from each connect: 1.5 and 1.5
    // give 3 seconds. If the probe has finished by then, finish returns at once.
    queue.after(timeout + reply, [state] { state->finish(false); });
}

void probe(NetworkConnector& network, TaskQueue& main, const std::string& host, const std::vector<std::uint16_t>& ports,
           double timeout, double reply, std::function<void(bool)> completion) {
    // Silence and a denied local network both come out as false; callers that must tell them apart
    // need probeAnswer.
    probeAnswer(network, main, host, ports, timeout, reply,
                [completion = std::move(completion)](ProbeAnswer a) { completion(a == ProbeAnswer::answered); });
}

} // namespace quarn::WifiHelp
