/*
 * Turns library calls into HTTP requests and their JSON replies into typed results. A method
 * builds a path and query, wraps them with libraryRequest and gives the request to call() with a
 * handler from readWith or ignoringReply, which reports to the caller's done. Where an id goes
 * into the path, idPath runs first, and a CloudError from it goes to failAtOnce in place of a
 * request. Catalogue reads are sent with signedIn false; likes, collections, the account's own
 * designs and moderation with true.
 */
#include "QuarnCore/Cloud/CloudSessionDetail.h"
#include "QuarnCore/Foundation/Json.h"

namespace quarn {

using namespace cloud_detail;

// The catalogue entry's fields lie in the same object as the extra ones, so CatalogEntry reads j
// itself. The extras may be absent and then get defaults, so a sparse reply still gives a usable
// design. A counts or viewer that is present must be an object, though.
CloudDesign CloudDesign::fromJson(const nlohmann::json& j) {
    CloudDesign d;
    d.entry = CatalogEntry::fromJson(j);
    d.slug = json::optionalString(j, "slug").value_or("");
    d.creatorHandle = json::optionalString(j, "creatorHandle").value_or("");
    if (const auto* counts = json::optional(j, "counts")) {
        json::requireObject(*counts, "counts");
        d.likes = json::optionalInt(*counts, "likes").value_or(0);
        d.downloads = json::optionalInt(*counts, "downloads").value_or(0);
    }
    if (const auto* viewer = json::optional(j, "viewer")) {
        json::requireObject(*viewer, "viewer");
        d.liked = json::optionalBool(*viewer, "liked").value_or(false);
    }
    // A reply that names no status counts as published.
    d.status = json::optionalString(j, "status").value_or("published");
    return d;
}

CloudPage CloudPage::fromJson(const nlohmann::json& j) {
    json::requireObject(j, "");
    CloudPage page;
    // Items are read one at a time through Lenient, and one that gives no value is left out: of
    // three items with an unreadable second, the page holds two. The items array itself is
    // required.
    for (const auto& item : json::requireArray(json::require(j, "items"), "items"))
        if (auto d = Lenient<CloudDesign>::read([&] { return CloudDesign::fromJson(item); }).value)
            page.items.push_back(std::move(*d));
    // Absent when the reply names no further page; otherwise the text to pass as cursor in the
    // next call.
    page.nextCursor = json::optionalString(j, "nextCursor");
    return page;
}

CloudLicense CloudLicense::fromJson(const nlohmann::json& j) {
    json::requireObject(j, "license");
    return CloudLicense{json::requireString(j, "id"), json::requireString(j, "name"),
                        json::requireBool(j, "commercial")};
}

// Strict, unlike CloudPage: one unreadable licence fails the whole list, since fromJson's error
// isn't caught here.
std::vector<CloudLicense> CloudLicense::listFromJson(const nlohmann::json& j) {
    json::requireArray(j, "");
    std::vector<CloudLicense> list;
    for (const auto& element : j) list.push_back(fromJson(element));
    return list;
}

namespace {

// Sets no body; a call that needs one adds it to the returned request.
CloudRequest libraryRequest(std::string method, std::string path, bool signedIn,
                            std::vector<CloudQueryItem> query = {}) {
    CloudRequest r;
    r.method = std::move(method);
    r.path = std::move(path);
    r.query = std::move(query);
    r.signedIn = signedIn;
    return r;
}

// Strips blanks at both ends and keeps inner ones: "  a b " has its first non-blank at 2 and its
// last at 4, so 3 characters from 2 give "a b". The early return covers all-blank text, where
// there is no position to cut from.
std::string trimmed(const std::string& text) {
    const char* space = " \t\n\r\v\f";
    const auto from = text.find_first_not_of(space);
    if (from == std::string::npos) return {};
    return text.substr(from, text.find_last_not_of(space) - from + 1);
}

CloudPage pageFrom(const nlohmann::json& j) { return CloudPage::fromJson(j); }

// Both members are required here, whereas CloudDesign falls back to false and 0: this reply is the
// outcome of the change, so a gap must not pass for "not liked".
CloudLike likeFrom(const nlohmann::json& j) {
    json::requireObject(j, "");
    return CloudLike{json::requireBool(j, "liked"), json::requireInt(j, "likes")};
}

std::string collectionIDFrom(const nlohmann::json& j) {
    json::requireObject(j, "");
    return json::requireString(j, "collectionId");
}

// A collection's page is nested one level down, as {"designs": {"items": [...]}}, so nextCursor is
// also read from inside designs.
CloudPage collectionPageFrom(const nlohmann::json& j) {
    json::requireObject(j, "");
    return CloudPage::fromJson(json::require(j, "designs"));
}

// A reply read by a JSON reader; unreadable bytes become the "unreadable" error.
template <class T> CloudDone<std::string> readWith(CloudDone<T> done, T (*reader)(const nlohmann::json&)) {
    // The handler owns done because the reply may arrive after the calling method has returned. A
    // failed reply passes its error on, retyped for T, without running the reader; reply.value is
    // dereferenced only once an error is ruled out.
    return [done = std::move(done), reader](CloudResult<std::string> reply) {
        if (reply.error) return done(failure<T>(reply.error));
        done(decodeWith<T>(*reply.value, reader));
    };
}

} // namespace

void CloudSession::categories(CloudDone<std::vector<CloudCategory>> done, CloudCallOptions options) {
    call(libraryRequest("GET", "v1/categories", false), readWith(std::move(done), &CloudCategory::listFromJson),
         options);
}

void CloudSession::licenses(CloudDone<std::vector<CloudLicense>> done, CloudCallOptions options) {
    call(libraryRequest("GET", "v1/licenses", false), readWith(std::move(done), &CloudLicense::listFromJson), options);
}

// Optional filters are left out of the query rather than sent empty or false. A query of " gear "
// with limit 20 and commercialOnly gives limit=20, q=gear and commercial=true; a blank query sends
// no q at all.
void CloudSession::search(std::string query, std::optional<std::string> category, bool commercialOnly,
                          std::optional<std::string> sort, std::optional<std::string> cursor, int limit,
                          CloudDone<CloudPage> done, CloudCallOptions options) {
    std::vector<CloudQueryItem> items{{"limit", std::to_string(limit)}};
    if (const std::string q = trimmed(query); !q.empty()) items.push_back({"q", q});
    if (category && !category->empty()) items.push_back({"category", *category});
    if (commercialOnly) items.push_back({"commercial", "true"});
    if (sort) items.push_back({"sort", *sort});
    if (cursor) items.push_back({"cursor", *cursor});
    call(libraryRequest("GET", "v1/search", false, std::move(items)), readWith(std::move(done), &pageFrom), options);
}

void CloudSession::feed(std::string section, std::optional<std::string> cursor, int limit, CloudDone<CloudPage> done,
                        CloudCallOptions options) {
    std::vector<CloudQueryItem> items{{"section", std::move(section)}, {"limit", std::to_string(limit)}};
    if (cursor) items.push_back({"cursor", *cursor});
    call(libraryRequest("GET", "v1/feed", false, std::move(items)), readWith(std::move(done), &pageFrom), options);
}

// Building the path is the one step caught here, and done is moved only afterwards, so it is still
// whole when the catch block needs it.
void CloudSession::design(std::string id, CloudDone<CloudDesign> done, CloudCallOptions options) {
    std::string path;
    try {
        path = idPath("v1/designs/", id);
    } catch (const CloudError& e) {
        return failAtOnce<CloudDesign>(options, std::move(done), std::make_exception_ptr(e));
    }
    call(libraryRequest("GET", path, false), readWith(std::move(done), &CloudDesign::fromJson), options);
}

// Sorts the outcome of design() into three cases, so a caller can tell a design that is gone from
// one that couldn't be fetched. Only status 404 means NotFound; other errors, including those that
// aren't a CloudError, become Failed, which carries no detail.
void CloudSession::lookUpDesign(std::string id, std::function<void(DesignLookup)> done, CloudCallOptions options) {
    design(std::move(id),
           [done = std::move(done)](CloudResult<CloudDesign> r) {
               if (r.value) return done(DesignLookup{DesignLookup::Found{std::move(*r.value)}});
               const auto cloud = cloudErrorOf(r.error);
               if (cloud && cloud->status == 404) return done(DesignLookup{DesignLookup::NotFound{}});
               done(DesignLookup{DesignLookup::Failed{}});
           },
           options);
}

// The same path serves both directions: PUT adds the like, DELETE takes it away. The wanted state
// is sent, not a toggle, and done gets the state and count the server replies with.
void CloudSession::setLiked(bool liked, std::string designID, CloudDone<CloudLike> done, CloudCallOptions options) {
    std::string path;
    try {
        path = idPath("v1/designs/", designID) + "/like";
    } catch (const CloudError& e) {
        return failAtOnce<CloudLike>(options, std::move(done), std::make_exception_ptr(e));
    }
    call(libraryRequest(liked ? "PUT" : "DELETE", path, true), readWith(std::move(done), &likeFrom), options);
}

// The design ids travel in the body under "designs", and done receives the reply's collectionId.
void CloudSession::favouritesCollection(std::vector<std::string> importing, CloudDone<std::string> done,
                                        CloudCallOptions options) {
    CloudRequest request = libraryRequest("POST", "v1/me/favourites/import", true);
    request.body = jsonBody({{"designs", importing}});
    call(std::move(request), readWith(std::move(done), &collectionIDFrom), options);
}

void CloudSession::collection(std::string id, std::optional<std::string> cursor, int limit, CloudDone<CloudPage> done,
                              CloudCallOptions options) {
    std::string path;
    try {
        path = idPath("v1/collections/", id);
    } catch (const CloudError& e) {
        return failAtOnce<CloudPage>(options, std::move(done), std::make_exception_ptr(e));
    }
    std::vector<CloudQueryItem> items{{"limit", std::to_string(limit)}};
    if (cursor) items.push_back({"cursor", *cursor});
    call(libraryRequest("GET", path, true, std::move(items)), readWith(std::move(done), &collectionPageFrom), options);
}

// One try covers both ids, so a CloudError over either one stops the call before a request is
// made. The reply's content isn't read; done learns just success or failure.
void CloudSession::setInCollection(std::string collectionID, std::string designID, bool included,
                                   CloudDone<CloudNothing> done, CloudCallOptions options) {
    std::string path;
    try {
        path = idPath("v1/collections/", collectionID) + idPath("/items/", designID);
    } catch (const CloudError& e) {
        return failAtOnce<CloudNothing>(options, std::move(done), std::make_exception_ptr(e));
    }
    call(libraryRequest(included ? "PUT" : "DELETE", path, true), ignoringReply(std::move(done)), options);
}

// Sends no limit, unlike the other paged calls, which leaves the page size to the server.
void CloudSession::myDesigns(std::optional<std::string> cursor, CloudDone<CloudPage> done, CloudCallOptions options) {
    std::vector<CloudQueryItem> items;
    if (cursor) items.push_back({"cursor", *cursor});
    call(libraryRequest("GET", "v1/me/designs", true, std::move(items)), readWith(std::move(done), &pageFrom), options);
}

// The three texts become consecutive path segments in the order given, each passed through idPath
// on its own.
void CloudSession::moderate(std::string first, std::string second, std::string third, CloudDone<CloudNothing> done,
                            CloudCallOptions options) {
    std::string path;
    try {
        path = idPath("internal/moderation/", first) + idPath("/", second) + idPath("/", third);
    } catch (const CloudError& e) {
        return failAtOnce<CloudNothing>(options, std::move(done), std::make_exception_ptr(e));
    }
    call(libraryRequest("POST", path, true), ignoringReply(std::move(done)), options);
}

} // namespace quarn
