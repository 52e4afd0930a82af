/*
 * Keeps the server's record of this device's push token in step with the token, permission,
 * account and categories held here. The setters of PushRegistrar store a value and queue a sync;
 * the queue runs one step at a time, and a step builds the registration from the state at that
 * moment and sends it if it differs from the last one accepted. An error that ends the session
 * blocks the account until a different account value is set. The rest supplies the parts of a
 * registration: token text, environment read from a profile, stored categories and locale tag.
 */
#include "QuarnCore/Cloud/PushRegistration.h"

#include <cctype>
#include <variant>
#include <vector>

#include <expat.h>
#include <nlohmann/json.hpp>
#include <unicode/locid.h>

#include "QuarnCore/Cloud/CloudError.h"
#include "QuarnCore/Foundation/CanonicalJson.h"
#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnCore/Foundation/JsonText.h"

namespace quarn {

using Json = nlohmann::json;

std::string PushToken::hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    // The bytes are taken as unsigned because a negative char would give a negative index. The
    // high half comes first: 0xAF becomes "af" and 0x0A becomes "0a".
    for (const unsigned char b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

std::string_view rawValue(PushEnvironment environment) {
    return environment == PushEnvironment::sandbox ? "sandbox" : "production";
}

// The inverse of rawValue; the match is exact, so "Production" gives none.
std::optional<PushEnvironment> pushEnvironment(std::string_view raw) {
    if (raw == "production") return PushEnvironment::production;
    if (raw == "sandbox") return PushEnvironment::sandbox;
    return std::nullopt;
}

namespace {

// An XML property list read into JSON-like values: dictionaries, arrays and the
// scalar elements as their text. Only what the entitlement needs is kept apart.
struct PlistReader {
    // An element that is open but not yet closed. pendingKey is used by a dict: the key already
    // read whose value has still to come.
    struct Frame {
        std::string element;
        Json value;
        std::optional<std::string> pendingKey;
    };
    std::vector<Frame> stack;
    // Character data since the last tag. The parser may deliver one run of text in several pieces,
    // so they are appended here and taken when the element closes.
    std::string text;
    std::optional<Json> root;
    // Stays set once the nesting or the key order is wrong; parsing runs on, and apsEnvironment
    // then refuses the result.
    bool bad = false;

    static bool container(const std::string& e) { return e == "dict" || e == "array"; }

    void open(const std::string& element) {
        text.clear();
        // The plist wrapper gets no frame, so the value inside it closes on an empty stack and
        // becomes the root.
        if (element == "plist") return;
        stack.push_back({element, element == "dict" ? Json::object() : element == "array" ? Json::array() : Json(), {}});
    }
    void close(const std::string& element) {
        if (element == "plist") return;
        if (stack.empty() || stack.back().element != element) {
            bad = true;
            return;
        }
        Frame frame = std::move(stack.back());
        stack.pop_back();
        // Containers were filled by their children; for them the text is just the white space
        // between tags.
        if (!container(element)) frame.value = text;
        text.clear();
        if (element == "key") {
            if (stack.empty() || stack.back().element != "dict") bad = true;
            else stack.back().pendingKey = frame.value.get<std::string>();
            return;
        }
        if (stack.empty()) {
            root = std::move(frame.value);
            return;
        }
        Frame& parent = stack.back();
        if (parent.element == "array") {
            // A finished value goes to the frame below it: appended to an array, or stored in a
            // dict under the pending key.
            parent.value.push_back(std::move(frame.value));
        } else if (parent.element == "dict" && parent.pendingKey) {
            // Scalars other than strings are marked so they never read as text.
            parent.value[*parent.pendingKey] = element == "string" || container(element) ? std::move(frame.value)
                                                                                          : Json{{"<" + element + ">", frame.value}};
            // The key is used up, so a second value without a key of its own sets bad. An integer
            // 5 stored under a key becomes an object with the text "5" inside, which fails a later
            // is_string test.
            parent.pendingKey.reset();
        } else {
            bad = true;
        }
    }
};

} // namespace

std::optional<std::string> PushEnvironments::apsEnvironment(std::string_view profile) {
    const auto start = profile.find("<?xml");
    if (start == std::string_view::npos) return std::nullopt;
    constexpr std::string_view endTag = "</plist>";
    const auto end = profile.find(endTag, start);
    if (end == std::string_view::npos) return std::nullopt;
    // end is where the closing tag begins, so its 8 characters are added to keep it: start 10 and
    // end 50 give a length of 48. Bytes around the XML never reach the parser, which would reject
    // them.
    const std::string_view xml = profile.substr(start, end + endTag.size() - start);

    PlistReader reader;
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &reader);
    // The handlers are plain C callbacks and cannot capture, so they reach the reader through the
    // user data pointer.
    XML_SetElementHandler(
        parser,
        [](void* data, const XML_Char* name, const XML_Char**) { static_cast<PlistReader*>(data)->open(name); },
        [](void* data, const XML_Char* name) { static_cast<PlistReader*>(data)->close(name); });
    XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* s, int length) {
        static_cast<PlistReader*>(data)->text.append(s, std::size_t(length));
    });
    // The last argument marks this as the final piece, so a document cut short is an error and not
    // a wait for more.
    const bool parsed = XML_Parse(parser, xml.data(), int(xml.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    if (!parsed || reader.bad || !reader.root || !reader.root->is_object()) return std::nullopt;
    const auto entitlements = reader.root->find("Entitlements");
    if (entitlements == reader.root->end() || !entitlements->is_object()) return std::nullopt;
    const auto aps = entitlements->find("aps-environment");
    if (aps == entitlements->end() || !aps->is_string()) return std::nullopt;
    return aps->get<std::string>();
}

// An entitlement in the profile wins over both flags. The flags decide when there is no profile,
// when it cannot be read, or when its value is neither of the two known words.
PushEnvironment PushEnvironments::detect(const std::optional<std::string>& profile, bool simulator, bool debugBuild) {
    if (profile) {
        if (auto aps = apsEnvironment(*profile)) {
            for (auto& c : *aps) c = char(std::tolower(static_cast<unsigned char>(c)));
            if (*aps == "development") return PushEnvironment::sandbox;
            if (*aps == "production") return PushEnvironment::production;
        }
    }
    return simulator || debugBuild ? PushEnvironment::sandbox : PushEnvironment::production;
}

PushEnvironment PushEnvironments::current() { return detect(std::nullopt, false, false); }

Json PushCategories::jsonObject() const {
    return Json{{"announcements", announcements}, {"jobs", jobs}, {"library", library}};
}

PushCategories PushCategories::load(const SettingsStore& store) {
    const auto text = store.string(storageKey);
    if (!text) return defaults();
    const Json j = quarn::json::tryParse(*text);
    if (!j.is_object()) return defaults();
    const auto flag = [&](const char* key) -> std::optional<bool> {
        const auto it = j.find(key);
        if (it == j.end() || !it->is_boolean()) return std::nullopt;
        return it->get<bool>();
    };
    const auto library = flag("library"), jobs = flag("jobs"), announcements = flag("announcements");
    // All three flags must be present as booleans. Text holding just "jobs": false gives the
    // defaults, and that false is not kept.
    if (!library || !jobs || !announcements) return defaults();
    return {*library, *jobs, *announcements};
}

void PushCategories::save(SettingsStore& store) const { store.setValue(storageKey, CanonicalJson::write(jsonObject())); }

Json PushDeviceRegistration::jsonObject() const {
    return Json{{"token", token},         {"environment", std::string(rawValue(environment))},
                {"bundleId", bundleID},   {"appVersion", appVersion},
                {"locale", locale},       {"categories", categories.jsonObject()}};
}

std::string PushDeviceRegistration::json() const { return CanonicalJson::write(jsonObject()); }

std::string PushDeviceRegistration::localeTag(std::string_view language, std::string_view region) {
    // A region alone makes no tag, so it is dropped with the missing language.
    if (language.empty()) return "en-US";
    return region.empty() ? std::string(language) : std::string(language) + "-" + std::string(region);
}

std::string PushDeviceRegistration::localeTag() {
    const icu::Locale& locale = icu::Locale::getDefault();
    // The script is not part of the result: a zh_Hant_TW locale gives "zh-TW".
    return localeTag(locale.getLanguage(), locale.getCountry());
}

bool PushOfferPolicy::shouldOffer(Trigger trigger, PushPermission permission, bool signedIn, bool offeredBefore) {
    if (permission != PushPermission::notDetermined) return false;
    // A request from the settings ignores sign-in and earlier offers, but still needs an
    // undetermined permission.
    if (trigger == Trigger::settings) return true;
    return signedIn && !offeredBefore;
}

// The categories are read from config_ because the parameter has been moved from by then, so
// config_ must be initialised first.
PushRegistrar::PushRegistrar(Config config) : config_(std::move(config)), categories_(config_.categories) {}

PushRegistrar::~PushRegistrar() = default;

std::optional<PushDeviceRegistration> PushRegistrar::current() const {
    if (!token_ || !accountID_ || (signedOutAccount_ && signedOutAccount_ == accountID_)) return std::nullopt;
    // Without permission the device is still registered, but with no category switched on.
    return PushDeviceRegistration{*token_,
                                  config_.environment,
                                  config_.bundleID,
                                  config_.appVersion,
                                  config_.locale,
                                  permission_ == PushPermission::authorized ? categories_ : PushCategories::none()};
}

// Rethrowing is the way to look inside an exception_ptr. A null pointer or another kind of
// exception gives false.
bool PushRegistrar::endsSession(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const CloudError& e) {
        return e.status == 401 || e.code == CloudError::emailUnverifiedCode;
    } catch (...) {
    }
    return false;
}

void PushRegistrar::setToken(std::string_view bytes, Done done) {
    token_ = PushToken::hex(bytes);
    sync(std::move(done));
}

void PushRegistrar::setPermission(PushPermission permission, Done done) {
    permission_ = permission;
    sync(std::move(done));
}

void PushRegistrar::setAccount(std::optional<std::string> account, Done done) {
    // Compared before accountID_ is overwritten. Setting the same account again keeps its block;
    // signing out, or switching to another account, lifts it.
    if (account != accountID_) signedOutAccount_.reset();
    accountID_ = std::move(account);
    // After a sign-out the same account must register anew, even with an unchanged registration. A
    // direct switch needs no reset, since synchronise compares the account too.
    if (!accountID_) lastSent_.reset();
    sync(std::move(done));
}

void PushRegistrar::setCategories(PushCategories categories, Done done) {
    categories_ = categories;
    sync(std::move(done));
}

void PushRegistrar::sync(Done done) {
    // The step reads the state when it runs, not when it is queued. If permission and categories
    // change during a send, the first queued step sends both, and after a success the second finds
    // nothing new.
    enqueue([this](Done finished) { synchronise(std::move(finished)); }, std::move(done));
}

void PushRegistrar::resend(Done done) {
    // With lastSent_ empty, synchronise has nothing to compare against and sends even an unchanged
    // registration.
    lastSent_.reset();
    sync(std::move(done));
}

void PushRegistrar::unregister(Done done) {
    // Queued like a sync, so the removal cannot overtake an earlier send. Token and account stay,
    // and a later sync can register the device again.
    enqueue([this](Done finished) { removal(std::move(finished)); }, std::move(done));
}

void PushRegistrar::enqueue(Step step, Done done) {
    chain_.emplace_back(std::move(step), std::move(done));
    // While a step runs, the new one just waits; the running step's completion starts it.
    if (!running_) next();
}

void PushRegistrar::next() {
    if (chain_.empty()) {
        running_ = false;
        return;
    }
    running_ = true;
    auto [step, done] = std::move(chain_.front());
    // Taken off before it runs, because a step may finish within the call and re-enter next, which
    // must then find the following entry. A step has to call its completion exactly once: without
    // it the chain stalls, and a second call would start two steps side by side.
    chain_.pop_front();
    const std::weak_ptr<int> life = life_;
    step([this, life, done = std::move(done)] {
        if (done) done();
        // Checked after done, which may itself destroy the registrar. Anything done queues is only
        // appended, as running_ is still true, and is picked up here.
        if (!life.expired()) next();
    });
}

void PushRegistrar::synchronise(Done finished) {
    const auto registration = current();
    if (!registration || !accountID_) return finished();
    // Copied so that the reply is booked to the account it was sent for, even if the account has
    // changed in the meantime.
    const std::string account = *accountID_;
    if (lastSent_ && lastSent_->first == account && lastSent_->second == *registration) return finished();
    const std::weak_ptr<int> life = life_;
    config_.send(config_.installationID(), *registration,
                 [this, life, account, registration = *registration, finished](std::exception_ptr error) {
                     if (!life.expired()) {
                         // Other errors leave both fields alone, so the next sync tries again;
                         // nothing here retries by itself.
                         if (!error)
                             lastSent_ = std::make_pair(account, registration);
                         else if (endsSession(error))
                             signedOutAccount_ = account;
                     }
                     // Called even when the registrar is gone, so the caller's completion still
                     // runs.
                     finished();
                 });
}

void PushRegistrar::removal(Done finished) {
    // Cleared before the early return and whatever the reply, so a later sync sends the
    // registration again.
    lastSent_.reset();
    if (!accountID_ || (signedOutAccount_ && signedOutAccount_ == accountID_)) return finished();
    const std::string account = *accountID_;
    const std::weak_ptr<int> life = life_;
    config_.remove(config_.installationID(), [this, life, account, finished](std::exception_ptr error) {
        // A 401 blocks the account as in synchronise; other failures are dropped, and the caller
        // is not told of them.
        if (!life.expired() && error && endsSession(error)) signedOutAccount_ = account;
        finished();
    });
}

} // namespace quarn
