/*
 * Declares the choice of post processor for a job in two parallel halves, one for routers and one
 * for lasers. In both, a stored lookup yields an optional value of the type that the run functions
 * accept as their stored argument, so the lookup comes first. The posts or profiles offered, the
 * job and the machine arrive as arguments, and results come back by value.
 */
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QuarnCore/Machine/LaserMachine.h"
#include "QuarnCore/Laser/LaserProfile.h"
#include "QuarnCore/Machine/RouterMachine.h"
#include "QuarnCore/Post/PostProcessor.h"
#include "QuarnCore/Project/JobSetup.h"

namespace quarn {

// Which posts a job's pickers offer, whether they suit the machine, and which
// post streams the job. All pure.
namespace JobMachines {

// Two mismatches are equal when both texts match, so a changed machine name within the message
// would make them differ.
struct Mismatch {
    std::string headline;
    std::string message;
    bool operator==(const Mismatch&) const = default;
};

// Items are held by value, so a group stays usable after the list it was built from is gone.
template <class T> struct Group {
    std::string title;
    std::vector<T> items;
};

std::vector<PostProcessor> routerPosts(const std::vector<PostProcessor>& posts);
std::vector<Group<PostProcessor>> postGroups(const std::vector<PostProcessor>& posts);
bool postSuits(const PostProcessor& post, const RouterMachine& router);
std::optional<Mismatch> postMismatch(const PostProcessor& post, const RouterMachine& router);
// The router lookup needs the list of posts as well as the job, while the laser lookup below takes
// the job alone.
std::optional<PostProcessor> storedRouterPost(const JobSetup& job, const std::vector<PostProcessor>& posts);
PostProcessor routerPost(const PostProcessor& base, const std::optional<PostProcessor>& stored);
PostProcessor runPost(const PostProcessor& own, const std::optional<PostProcessor>& stored,
                      const RouterMachine& router);
std::optional<std::string> runNote(const std::optional<PostProcessor>& stored, const RouterMachine& router);
std::optional<std::string> missingPostNote(const JobSetup& job, const std::vector<PostProcessor>& posts,
                                           const std::optional<std::string>& usingName);

std::optional<LaserProfile> storedLaserProfile(const JobSetup& job);
LaserProfile defaultLaserProfile(const LaserMachine& laser);
PostProcessor laserPost(const LaserMachine& machine, const std::optional<LaserProfile>& stored);
std::vector<Group<LaserProfile>> laserPostGroups(const std::vector<LaserProfile>& profiles);
bool laserPostSuits(const LaserProfile& profile, const LaserMachine& laser);
std::optional<Mismatch> laserPostMismatch(const LaserProfile& profile, const LaserMachine& laser);
std::optional<std::string> missingLaserPostNote(const JobSetup& job, const std::optional<std::string>& usingName);
std::optional<std::string> laserRunNote(const std::optional<LaserProfile>& stored, const LaserMachine& laser);

} // namespace JobMachines

} // namespace quarn
