/*
 * Drives a real session over a scripted connection and gathers its events, log lines and console
 * entries for comparison. Queued work happens only when the queue is run, so each helper that acts
 * on the session runs it before returning. A test calls open or greet first, then plays the relay
 * through feed, json_line or line.
 */
#pragma once

#include <cerrno>

#include "../Links/ScriptedNetwork.h"
#include "QuarnCore/Machine/GrblTexts.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"
#include "QuarnCore/RemoteLaser/RemoteLaser.h"
#include "QuarnCore/RemoteLaser/RemoteLaserConnection.h"

namespace quarn::relaytest {

// A session over a scripted connection; the test plays the relay.
struct RelayRig {
    ManualTaskQueue queue{RemoteLaserConnection::queueLabel};
    std::shared_ptr<scripted::ScriptedConnector> network = std::make_shared<scripted::ScriptedConnector>();
    std::shared_ptr<RemoteLaserConnection> session = RemoteLaserConnection::make(queue, network);
    // Null until open has run; feed, sent and clear all dereference it.
    std::shared_ptr<scripted::ScriptedConnection> wire;
    std::vector<GrblEvent> events;
    std::vector<std::string> log;
    std::vector<ConsoleEntry> console;

    RelayRig() {
        session->setOnEvent([this](const GrblEvent& e) { events.push_back(e); });
        session->logEvents([this](const std::string& line) { log.push_back(line); });
        session->addConsoleListener([this](const ConsoleEntry& e) { console.push_back(e); });
        queue.runPending();
    }

    void open(GrblFlavor flavor = GrblFlavor::grbl11) {
        session->connect(*RelayEndpoint::address("pi.local"), "Pi", flavor);
        // The connection is made only when the queued connect runs, so last has nothing new to
        // return before this.
        queue.runPending();
        wire = network->last();
        wire->state(NetworkConnection::State::ready);
        queue.runPending();
    }
    void feed(const std::string& bytes, bool ended = false, std::optional<NetworkError> error = std::nullopt) {
        // A failed assertion leaves only this helper, and the test goes on.
        ASSERT_TRUE(wire->deliver(bytes, ended, error)) << "no receive outstanding";
        queue.runPending();
    }
    // The extra text is spliced into the object as it stands, so it must begin with a comma unless
    // it is empty.
    void greet(GrblFlavor flavor = GrblFlavor::grbl11, const std::string& extra = "") {
        open(flavor);
        feed("{\"ev\":\"hello\",\"laser\":true" + extra + "}\n");
    }
    void line(const std::string& controllerLine) {
        json_line("{\"ev\":\"rx\",\"line\":" + quoted(controllerLine) + "}");
    }
    void json_line(const std::string& object) { feed(object + "\n"); }
    // The result brings its own quotation marks, which is why line adds none.
    static std::string quoted(const std::string& text) {
        std::string out;
        RemoteLaser::appendString(out, text);
        return out;
    }
    std::vector<std::string> sent() const { return wire->sent; }
    void clear() {
        events.clear();
        log.clear();
        console.clear();
        wire->sent.clear();
    }
    // Copies out the payloads of one event type in order of arrival and skips the others.
    template <class T> std::vector<T> only() const {
        std::vector<T> out;
        for (const auto& e : events)
            if (auto v = e.as<T>()) out.push_back(*v);
        return out;
    }
};

inline std::string sendLine(const std::string& line) { return *RemoteLaser::send(line); }

} // namespace quarn::relaytest
