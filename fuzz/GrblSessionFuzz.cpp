#include "FuzzTarget.h"
#include "ScratchEventLog.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "QuarnCore/Machine/ControllerIdentifier.h"
#include "QuarnCore/Machine/GrblConnection.h"
#include "QuarnCore/Platform/MachineLink.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"

namespace {

// The controller's side: what the input says it answers, whenever it says so.
class ScriptLink : public quarn::MachineLink {
  public:
    explicit ScriptLink(bool wireless) : wireless_(wireless) {}
    void open(int, quarn::TaskQueue&, DataHandler onData, CloseHandler onClose) override {
        onData_ = std::move(onData);
        onClose_ = std::move(onClose);
        open_ = true;
    }
    void write(const std::string& bytes) override {
        if (!open_) throw std::runtime_error("closed");
        written_ += bytes.size();
    }
    void close() override {
        if (!open_) return;
        open_ = false;
        if (onClose_) onClose_(std::nullopt);
    }
    bool isWireless() const override { return wireless_; }
    void answer(const std::string& bytes) {
        if (open_ && onData_ && !bytes.empty()) onData_(bytes);
    }
    void drop() {
        if (!open_) return;
        open_ = false;
        if (onClose_) onClose_(std::string("unplugged"));
    }

  private:
    bool wireless_;
    bool open_ = false;
    std::size_t written_ = 0;
    DataHandler onData_;
    CloseHandler onClose_;
};

} // namespace

// A Grbl session through connecting, identifying and a job, with the
// controller's lines taken from the input. A line that starts with a byte
// below 0x08 is the user's or the clock's turn instead. The controller's bytes
// arrive as the links deliver them: in pieces of up to 4 KB (serial) or 64 KB
// (TCP), cut wherever a piece ends, not a line at a time.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn;
    if (size == 0) return 0;
    quarn::fuzz::scratchEventLog();
    ManualTaskQueue queue;
    auto link = std::make_shared<ScriptLink>(data[0] & 1);
    auto session = GrblConnection::make(queue);
    session->setOnEvent([](const GrblEvent&) {});
    session->connect(link, 115200, (data[0] & 2) ? GrblFlavor::nextWave : GrblFlavor::grbl11);
    queue.runPending();
    const std::size_t piece = (data[0] & 4) ? 65'536 : 4'096;
    std::string pending;
    const auto deliver = [&](bool all) {
        while (pending.size() >= piece || (all && !pending.empty())) {
            const std::size_t n = std::min(piece, pending.size());
            link->answer(pending.substr(0, n));
            pending.erase(0, n);
            queue.runPending();
        }
    };
    const std::vector<std::string> job = {"G21 G90", "G0 X10 Y10", "G1 Z-1 F300", "G4 P0.5", "G1 X20", "G0 Z5",
                                          "M5"};
    const std::string_view all(reinterpret_cast<const char*>(data) + 1, size - 1);
    int turns = 0;
    for (std::size_t start = 0; start <= all.size() && turns < 4000;) {
        std::size_t end = all.find('\n', start);
        if (end == std::string_view::npos) end = all.size();
        const std::string line(all.substr(start, end - start));
        start = end + 1;
        (void)ControllerIdentifier::identify(line);
        if (!line.empty() && static_cast<unsigned char>(line[0]) < 0x08) {
            // What the controller said before the turn reaches the session first.
            deliver(true);
            ++turns;
            switch (line[0]) {
            case 0: queue.advance(0.05 + 0.3 * (line.size() % 64)); break;
            case 1: session->start(job, "fuzz"); break;
            case 2: session->pause(); break;
            case 3: session->resume(); break;
            case 4: session->stop(); break;
            case 5: session->send(line.substr(1)); break;
            case 6: link->drop(); break;
            default: session->realtime(Grbl::Realtime::status); break;
            }
            queue.runPending();
        } else {
            pending += line + "\r\n";
            deliver(false);
        }
    }
    deliver(true);
    session->disconnect();
    queue.runPending();
    return 0;
}
