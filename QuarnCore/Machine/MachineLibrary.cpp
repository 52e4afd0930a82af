#include "QuarnCore/Machine/MachineLibrary.h"

#include <algorithm>
#include <system_error>

#include <nlohmann/json.hpp>

#include "QuarnCore/Foundation/FileIO.h"
#include "QuarnCore/Laser/LaserMachine.h"
#include "QuarnCore/Machine/RouterMachine.h"
#include "QuarnCore/Platform/SecretStore.h"
#include "QuarnCore/Platform/SettingsStore.h"

namespace quarn {

namespace {

// Each password field of a machine, by the account suffix it is stored under.
template <class F> void forEachSecret(RouterMachine& m, F&& f) {
    f("connection", m.connection.password);
    if (m.networkController) f("networkController", m.networkController->password);
}
template <class F> void forEachSecret(LaserMachine& m, F&& f) { f("connection", m.connection.password); }

std::string account(const Uuid& id, const char* field) { return id.string() + "." + field; }

} // namespace

template <class P>
MachineLibrary<P>::MachineLibrary(std::filesystem::path fileURL, SettingsStore& defaults, SecretStore& secrets)
    : fileURL_(std::move(fileURL)), defaults_(defaults), secrets_(secrets) {
    std::error_code ignored;
    std::filesystem::create_directories(fileURL_.parent_path(), ignored);

    bool passwordsInFile = false;
    if (auto text = fileio::readFile(fileURL_)) {
        try {
            const auto j = nlohmann::json::parse(*text);
            if (j.is_array()) {
                std::vector<P> decoded;
                for (const auto& element : j) decoded.push_back(P::fromJson(element));
                machines_ = std::move(decoded);
            }
        } catch (const std::exception&) {
            machines_.clear();
        }
    }
    if (machines_.empty()) machines_.push_back(P::generic());
    for (P& m : machines_) {
        forEachSecret(m, [&](const char*, std::string& value) { passwordsInFile = passwordsInFile || !value.empty(); });
        loadSecrets(m);
    }

    std::optional<Uuid> stored;
    if (auto text = defaults_.string(P::selectionKey)) stored = Uuid::parse(*text);
    const bool present = stored && std::any_of(machines_.begin(), machines_.end(),
                                               [&](const P& m) { return m.id == *stored; });
    setSelectedID(present ? stored : std::optional<Uuid>(machines_.front().id));

    // An older file that still holds passwords is rewritten without them at once.
    if (passwordsInFile) save();
}

template <class P> void MachineLibrary<P>::setMachines(std::vector<P> machines) {
    machines_ = std::move(machines);
    save();
    changed();
}

template <class P> void MachineLibrary<P>::setSelectedID(std::optional<Uuid> id) {
    selectedID_ = id;
    if (id) defaults_.setValue(P::selectionKey, id->string());
    else defaults_.remove(P::selectionKey);
    changed();
}

template <class P> std::optional<P> MachineLibrary<P>::selected() const {
    if (machines_.empty()) return std::nullopt;
    if (selectedID_)
        for (const P& m : machines_)
            if (m.id == *selectedID_) return m;
    return machines_.front();
}

template <class P> P MachineLibrary<P>::add(P machine) {
    const bool taken = std::any_of(machines_.begin(), machines_.end(), [&](const P& m) { return m.name == machine.name; });
    if (taken) machine.name += " " + std::to_string(machines_.size() + 1);
    auto list = machines_;
    list.push_back(machine);
    setMachines(std::move(list));
    setSelectedID(machine.id);
    return machine;
}

template <class P> void MachineLibrary<P>::update(const P& machine) {
    auto it = std::find_if(machines_.begin(), machines_.end(), [&](const P& m) { return m.id == machine.id; });
    if (it == machines_.end()) return;
    auto list = machines_;
    list[static_cast<std::size_t>(it - machines_.begin())] = machine;
    setMachines(std::move(list));
}

template <class P> void MachineLibrary<P>::remove(const Uuid& id) {
    auto list = machines_;
    const auto before = list.size();
    list.erase(std::remove_if(list.begin(), list.end(), [&](const P& m) { return m.id == id; }), list.end());
    if (list.size() != before) removeSecrets(id);
    setMachines(std::move(list));
    if (machines_.empty()) setMachines({P::generic()});
    const bool stillThere = selectedID_ && std::any_of(machines_.begin(), machines_.end(),
                                                      [&](const P& m) { return m.id == *selectedID_; });
    if (!stillThere) setSelectedID(machines_.front().id);
}

template <class P> void MachineLibrary<P>::save() {
    nlohmann::json array = nlohmann::json::array();
    try {
        for (const P& m : machines_) {
            storeSecrets(m);
            array.push_back(m.toJson()); // the records never write their passwords
        }
        fileio::writeFileAtomically(fileURL_, array.dump(2) + "\n");
    } catch (const std::exception&) {
        // Saving is best effort: the list in memory stays as the user sees it.
    }
}

template <class P> void MachineLibrary<P>::loadSecrets(P& machine) const {
    const Uuid id = machine.id;
    forEachSecret(machine, [&](const char* field, std::string& value) {
        if (value.empty()) value = secrets_.secret(secretService, account(id, field)).value_or("");
    });
}

template <class P> void MachineLibrary<P>::storeSecrets(const P& machine) {
    P copy = machine;
    forEachSecret(copy, [&](const char* field, std::string& value) {
        if (value.empty()) secrets_.removeSecret(secretService, account(copy.id, field));
        else secrets_.setSecret(secretService, account(copy.id, field), value);
    });
}

template <class P> void MachineLibrary<P>::removeSecrets(const Uuid& id) {
    for (const char* field : {"connection", "networkController"}) secrets_.removeSecret(secretService, account(id, field));
}

template class MachineLibrary<RouterMachine>;
template class MachineLibrary<LaserMachine>;

} // namespace quarn
