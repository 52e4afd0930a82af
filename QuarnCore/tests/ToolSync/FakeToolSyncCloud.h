#pragma once

// An in-process tool sync server for the runner's tests, reached through the
// same wire codecs as the real one. Its rules:
// - Each account has one library: an id ("lib-<account>-<n>"), a revision
//   (signed 64-bit, +1 per accepted change) and one record per tool id
//   {rev, deleted, tool JSON}.
// - A pull with since 0, no library, or another library than the account's
//   gets the whole library ("full"); otherwise the records above `since`, by rev.
// - A push naming another library than the account's is refused whole:
//   409 "library_changed".
// - A change whose baseRev is not the record's rev (0 for none) is refused as
//   a "conflict" carrying the current record; a change on base 0 may re-create
//   a deleted record. Accepted changes get the next revision.
// - A push leaving more than 5000 live tools is refused whole: 422.
// - wipe() gives the account a new, empty library.
// Replies come on the queue the call names, never inside the call.

#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuarnCore/Cloud/CloudError.h"
#include "QuarnCore/Cloud/ToolSyncCoding.h"
#include "QuarnCore/Platform/HttpTransport.h"
#include "QuarnCore/Platform/TaskQueue.h"
#include "QuarnCore/Cloud/ToolSyncService.h"

namespace quarn::toolsynctest {

struct FakeToolSyncCloud {
    static constexpr std::int64_t maxTools = 5000;
    struct Record {
        std::int64_t rev = 0;
        bool deleted = false;
        std::optional<nlohmann::json> tool;
    };
    struct Library {
        std::string id;
        std::int64_t rev = 0;
        std::map<std::string, Record> records;
        std::int64_t live() const {
            std::int64_t n = 0;
            for (const auto& [k, r] : records) n += r.deleted ? 0 : 1;
            return n;
        }
    };
    std::map<std::string, Library> accounts;
    int made = 0;

    Library& library(const std::string& account) {
        auto& lib = accounts[account];
        if (lib.id.empty()) lib.id = "lib-" + account + "-" + std::to_string(++made);
        return lib;
    }
    void wipe(const std::string& account) {
        Library& lib = library(account);
        const std::int64_t rev = lib.rev;
        lib = Library{"lib-" + account + "-" + std::to_string(++made), rev, {}};
    }

    std::string pullBytes(const std::string& account, std::int64_t since, const std::optional<std::string>& library) {
        Library& lib = this->library(account);
        const bool full = since == 0 || !library || *library != lib.id;
        std::vector<std::pair<std::int64_t, nlohmann::json>> listed;
        for (const auto& [id, r] : lib.records) {
            if (full ? r.deleted : r.rev <= since) continue;
            nlohmann::json c{{"id", id}, {"rev", r.rev}};
            if (r.deleted) c["deleted"] = true;
            if (r.tool) c["tool"] = *r.tool;
            listed.push_back({r.rev, std::move(c)});
        }
        std::stable_sort(listed.begin(), listed.end(), [](auto& a, auto& b) { return a.first < b.first; });
        nlohmann::json changes = nlohmann::json::array();
        for (auto& [rev, c] : listed) changes.push_back(std::move(c));
        return nlohmann::json{{"libraryId", lib.id}, {"rev", lib.rev},    {"full", full},
                              {"tools", lib.live()}, {"maxTools", maxTools}, {"changes", std::move(changes)}}
            .dump();
    }

    // The reply bytes, or the refusal.
    std::string pushBytes(const std::string& account, const std::string& body) {
        const nlohmann::json request = nlohmann::json::parse(body);
        Library& current = library(account);
        if (!request.contains("library") || request["library"] != current.id)
            throw CloudError(409, "library_changed", "The tool library in your Tavren account was replaced.");
        Library next = current;
        nlohmann::json results = nlohmann::json::array();
        for (const auto& c : request["changes"]) {
            const std::string id = c["id"];
            const std::int64_t base = c["baseRev"];
            const auto it = next.records.find(id);
            const std::int64_t have = it == next.records.end() ? 0 : it->second.rev;
            const bool recreate = base == 0 && it != next.records.end() && it->second.deleted && c.contains("tool");
            if (base != have && !recreate) {
                nlohmann::json r{{"id", id}, {"status", "conflict"}, {"rev", have}};
                if (it == next.records.end() || it->second.deleted) r["deleted"] = true;
                if (it != next.records.end() && it->second.tool) r["tool"] = *it->second.tool;
                results.push_back(std::move(r));
                continue;
            }
            Record rec{++next.rev, !c.contains("tool"), std::nullopt};
            if (c.contains("tool")) rec.tool = c["tool"];
            next.records[id] = rec;
            nlohmann::json r{{"id", id}, {"status", "ok"}, {"rev", rec.rev}};
            if (rec.deleted) r["deleted"] = true;
            results.push_back(std::move(r));
        }
        if (next.live() > maxTools)
            throw CloudError(422, "too_many_tools", "Your Tavren account holds at most 5000 tools.");
        const std::int64_t fromRev = current.rev;
        current = std::move(next);
        return nlohmann::json{{"libraryId", current.id}, {"fromRev", fromRev}, {"rev", current.rev},
                              {"tools", current.live()}, {"results", std::move(results)}}
            .dump();
    }
};

// One device's signed-in session with the fake server.
class FakeToolSyncSession : public ToolSyncService {
  public:
    struct Pulled {
        std::int64_t since;
        std::optional<std::string> library;
    };
    struct Pushed {
        std::optional<std::string> library;
        std::string device;
        std::size_t changes;
    };

    FakeToolSyncSession(FakeToolSyncCloud& cloud, std::optional<CloudUser> user) : user(std::move(user)), cloud_(cloud) {}

    std::optional<CloudUser> user;
    bool offline = false;
    // Refuses the next pull, or the push of that number (0 the first), once.
    std::exception_ptr failPull;
    std::optional<std::size_t> failPushAt;
    std::exception_ptr pushFailure;
    std::vector<Pulled> pulls;
    std::vector<Pushed> pushes;

    void currentUser(CloudDone<std::optional<CloudUser>> done, CloudCallOptions options) override {
        reply(options, [done, u = user] { done({std::optional<std::optional<CloudUser>>(std::in_place, u), nullptr}); });
    }
    void pull(std::int64_t since, std::optional<std::string> library, CloudDone<ToolSyncPull> done,
              CloudCallOptions options) override {
        pulls.push_back({since, library});
        std::exception_ptr error = refusal();
        if (!error && failPull) std::swap(error, failPull);
        if (error) return reply(options, [done, error] { done({std::nullopt, error}); });
        const std::string bytes = cloud_.pullBytes(user->id, since, library);
        reply(options, [done, bytes] { done({ToolSyncCoding::parsePull(bytes), nullptr}); });
    }
    void push(std::optional<std::string> library, std::string device, std::vector<ToolSyncChange> changes,
              CloudDone<ToolSyncPushResult> done, CloudCallOptions options) override {
        const std::size_t number = pushes.size();
        pushes.push_back({library, device, changes.size()});
        std::exception_ptr error = refusal();
        if (!error && failPushAt == number) {
            error = pushFailure;
            failPushAt.reset();
        }
        if (!error) {
            try {
                const std::string bytes = cloud_.pushBytes(user->id, ToolSyncCoding::encodePush(library, device, changes));
                return reply(options, [done, bytes] { done({ToolSyncCoding::parsePushResult(bytes), nullptr}); });
            } catch (...) {
                error = std::current_exception();
            }
        }
        reply(options, [done, error] { done({std::nullopt, error}); });
    }

  private:
    std::exception_ptr refusal() const {
        if (offline) return std::make_exception_ptr(TransportError(TransportError::Kind::cannotConnect, "127.0.0.1"));
        if (!user) return std::make_exception_ptr(CloudError::notSignedIn());
        return nullptr;
    }
    static void reply(const CloudCallOptions& options, TaskQueue::Task task) { options.replyQueue->post(std::move(task)); }

    FakeToolSyncCloud& cloud_;
};

} // namespace quarn::toolsynctest
