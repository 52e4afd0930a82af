#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QuarnCore/Laser/LaserProfile.h"
#include "QuarnCore/Post/PostProcessor.h"

namespace quarn {

// One family of router controllers: its posts, whether its files stream
// through the Grbl streamer, its laser output, the texts about it and a file
// size limit where it has one. The table is fixed data, made once.
struct ControllerProfile {
    enum class Group { grbl, nextWave, fileOnly };

    std::string id;
    std::string name;
    std::string shortName;
    std::string note;
    bool fileOnly = false;
    std::optional<GrblFlavor> streamFamily;
    std::optional<std::int64_t> maxFileBytes;
    std::optional<LaserProfile> laser;
    std::vector<PostProcessor> posts; // inch post first

    static constexpr std::int64_t acornFreeLimit = 50000;
    static constexpr std::int64_t grblFamilyLineLimit = 254;
    static constexpr const char* fileOnlyLine = "File only: save the file and load it on the controller.";

    static const std::vector<ControllerProfile>& all();
    static const ControllerProfile& grbl();
    static const ControllerProfile& nextWave();
    static const ControllerProfile& grblHAL();
    static const ControllerProfile& fluidNC();
    static const ControllerProfile& carbide();
    static const ControllerProfile& mach3();
    static const ControllerProfile& mach4();
    static const ControllerProfile& linuxCNC();
    static const ControllerProfile& uccnc();
    static const ControllerProfile& acorn();
    static const ControllerProfile& masso();
    static const ControllerProfile& onefinity();
    static const ControllerProfile& smoothie();
    static const ControllerProfile& marlin();

    // Exact, case-sensitive id of one of the profiles' posts.
    static const ControllerProfile* profile(std::string_view postID);
    static std::string liveLine(ControllerFamily family);
    static std::string_view title(Group g);
    static std::string_view rawValue(Group g);
    static std::optional<Group> groupFromRaw(std::string_view raw);
    static constexpr Group allGroups[] = {Group::grbl, Group::nextWave, Group::fileOnly};

    std::optional<PostProcessor> inch() const;
    std::optional<PostProcessor> mm() const;
    // The post for the units, else the profile's first post.
    PostProcessor post(Units units) const;
    Group group() const;
    std::optional<ControllerFamily> liveFamily() const;
    struct SizeWarning {
        std::string headline;
        std::string message;
        bool operator==(const SizeWarning&) const = default;
    };
    std::optional<SizeWarning> sizeWarning(std::int64_t bytes) const;
    std::optional<PostProcessor> laserPost(const LaserMachine& machine) const;
};

} // namespace quarn
