#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QuarnCore/Machine/Controller.h"

namespace quarn {

// What a connection learned its controller to be.
struct ControllerIdentity {
    enum class Source { banner, info, status, choice };

    ControllerFirmware firmware = ControllerFirmware::grbl;
    std::optional<std::string> version;
    std::optional<std::string> board;
    std::optional<ControllerModel> model;
    Source source = Source::banner;
    // The build's option letters from "$I": "[OPT:VZ,15,128]" gives "VZ".
    std::optional<std::string> options = {};

    bool operator==(const ControllerIdentity&) const = default;

    std::string name() const;
    // Below Grbl 1.1, or a Next Wave controller.
    bool isLegacy() const;
    // Whether homing makes the homed position the origin, so that an axis homed to
    // its low end travels 0…max: Grbl 1.1 built with HOMING_FORCE_SET_ORIGIN shows
    // "Z" among its options. Unknown for a build that didn't say or isn't Grbl.
    std::optional<bool> homingSetsOrigin() const;
    static std::string rawValue(Source s);
    static std::optional<Source> sourceFromRaw(const std::string& raw);
};

// Settles a controller's identity from its banner, its "$I" reply and its
// status reports, and reports the identity only when it changed.
class ControllerIdentifier {
  public:
    enum class StatusLayout { grbl11, grbl09 };
    struct Info {
        bool seen = false;
        std::optional<ControllerFirmware> firmware;
        std::optional<std::string> version, board, producer, options;
        bool operator==(const Info&) const = default;
    };

    static constexpr std::size_t heardLimit = 3;
    static constexpr std::size_t heardLength = 80;

    // The chosen model is kept only for Grbl-family models and a flavour other than Next Wave.
    ControllerIdentifier(GrblFlavor flavor, std::optional<ControllerModel> chosen);

    std::optional<ControllerIdentity> hear(const std::string& line);
    std::optional<ControllerIdentity> hearStatus(const std::string& line);
    // The "$I" reply has ended; consumes what it said.
    std::optional<ControllerIdentity> infoAnswered();

    const std::optional<ControllerIdentity>& identity() const { return identity_; }
    const std::vector<std::string>& heard() const { return heard_; }
    bool heardStatus() const { return heardStatus_; }
    const Info& info() const { return info_; }
    GrblFlavor flavor() const { return flavor_; }
    const std::optional<ControllerModel>& chosen() const { return chosen_; }
    std::optional<ControllerFirmware> likelyFirmware() const;
    // Every heard line in “ ” joined with ", "; none when nothing was heard.
    std::optional<std::string> heardSummary() const;

    static std::optional<ControllerIdentity> identify(const std::string& banner);
    static std::optional<StatusLayout> statusLayout(const std::string& line);
    // Version and board after "FluidNC" in a text; none when it does not name FluidNC.
    static std::optional<std::pair<std::optional<std::string>, std::optional<std::string>>>
    fluidNC(const std::string& text);
    // "1.1h.20190825:" gives "1.1h".
    static std::optional<std::string> infoVersion(const std::string& text);

  private:
    void note(const std::string& line);
    void readInfo(const std::string& line);
    std::optional<ControllerIdentity> settle(ControllerIdentity candidate);

    GrblFlavor flavor_;
    std::optional<ControllerModel> chosen_;
    std::optional<ControllerIdentity> identity_;
    std::vector<std::string> heard_;
    bool heardStatus_ = false;
    Info info_;
};

} // namespace quarn
