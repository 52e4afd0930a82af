#include "FuzzTarget.h"

#include <string>

#include "../QuarnCore/tests/Links/ScriptedNetwork.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"
#include "QuarnCore/RemoteLaser/RemoteLaserConnection.h"

// What a laser relay sends, through the whole session: the input arrives in
// pieces of a size its first byte picks, is split into lines and acted on.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn;
    ManualTaskQueue queue(RemoteLaserConnection::queueLabel);
    auto network = std::make_shared<scripted::ScriptedConnector>();
    network->autoCompleteSends = true;
    auto session = RemoteLaserConnection::make(queue, network);
    std::size_t events = 0;
    session->setOnEvent([&events](const GrblEvent&) { ++events; });
    session->logEvents([](const std::string&) {});
    const GrblFlavor flavor = size && data[size - 1] % 2 ? GrblFlavor::nextWave : GrblFlavor::grbl11;
    session->connect(*RelayEndpoint::address("127.0.0.1"), "Pi", flavor);
    queue.runPending();
    auto wire = network->last();
    if (!wire) return 0;
    wire->state(NetworkConnection::State::ready);
    queue.runPending();
    const std::string all(reinterpret_cast<const char*>(data), size);
    const std::size_t step = size ? data[0] % 251 + 1 : 1;
    for (std::size_t at = 0; at < all.size(); at += step) {
        if (!network->last()->deliver(all.substr(at, step))) break;
        queue.runPending();
        if (session->unsplitBytes() > RemoteLaserConnection::receiveBound) __builtin_trap();
    }
    // Jobs, jogs and stops against whatever state the relay left.
    session->start({"G0 X1", "G1 X2 F100"}, "fuzz");
    session->jog(1, 0, 0, 100);
    session->stop();
    queue.advance(30);
    session->disconnect();
    queue.runPending();
    return 0;
}
