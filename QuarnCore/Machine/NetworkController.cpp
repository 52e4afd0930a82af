#include "QuarnCore/Machine/NetworkController.h"

#include "QuarnCore/Foundation/Json.h"

namespace quarn {

nlohmann::json NetworkController::toJson() const { return nlohmann::json{{"address", address}, {"user", user}}; }

NetworkController NetworkController::fromJson(const nlohmann::json& j) {
    json::requireObject(j, "networkController");
    NetworkController c;
    c.address = json::optionalString(j, "address").value_or("");
    c.user = json::optionalString(j, "user").value_or("");
    // Files written before the key chain held it still carry the password.
    c.password = json::optionalString(j, "password").value_or("");
    return c;
}

} // namespace quarn
