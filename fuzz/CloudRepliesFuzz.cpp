#include "FuzzTarget.h"

#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "QuarnCore/Cloud/AccountDeletionError.h"
#include "QuarnCore/Cloud/CloudCategory.h"
#include "QuarnCore/Cloud/CloudDesign.h"
#include "QuarnCore/Cloud/CloudError.h"
#include "QuarnCore/Cloud/CloudSession.h"
#include "QuarnCore/Cloud/CloudSessionDetail.h"
#include "QuarnCore/Cloud/CloudTokens.h"
#include "QuarnCore/Cloud/ConversionJob.h"

// The cloud's reply bodies. The first byte picks the reader, the rest is the
// body as the session hands it over; a session that is kept between runs must
// read back what it wrote.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn;
    using cloud_detail::decodeWith;
    if (size == 0) return 0;
    const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 8) {
    case 0: (void)decodeWith<CloudDesign>(body, CloudDesign::fromJson); break;
    case 1: (void)decodeWith<CloudPage>(body, CloudPage::fromJson); break;
    case 2: (void)decodeWith<std::vector<CloudLicense>>(body, CloudLicense::listFromJson); break;
    case 3: (void)decodeWith<CloudCategory>(body, CloudCategory::fromJson); break;
    case 4: {
        const auto user = decodeWith<CloudUser>(body, CloudUser::fromJson);
        if (user.value && CloudUser::fromJson(nlohmann::json::parse(user.value->toJson().dump())) != *user.value)
            std::abort();
        break;
    }
    case 5: {
        const auto tokens = decodeWith<CloudTokens>(body, CloudTokens::fromJson);
        if (tokens.value &&
            CloudTokens::fromJson(nlohmann::json::parse(tokens.value->toJson().dump())) != *tokens.value)
            std::abort();
        break;
    }
    case 6: (void)decodeWith<ConversionJob>(body, ConversionJob::fromJson); break;
    default: {
        // An error reply, with the status taken from the body's length, and
        // the account deletion's reading of it.
        const int status = 400 + static_cast<int>(body.size() % 200);
        const CloudError error = CloudSession::error(status, body);
        (void)error.what();
        (void)AccountDeletionError::from(std::make_exception_ptr(error)).what();
        break;
    }
    }
    return 0;
}
