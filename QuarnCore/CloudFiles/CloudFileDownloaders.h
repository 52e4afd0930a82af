#pragma once

#include "QuarnCore/CloudFiles/CloudFiles.h"

namespace quarn {

class CloudSession;

namespace CloudFileDownloaders {
// Through the session's transfers: https only (loopback http in tests), 300 s
// without a byte, the body streamed into the destination, `progress` told of
// each piece as it lands (from the transport's thread). A refusal is
// "download_failed" with the status.
CloudFiles::Downloader session(CloudSession& session);
} // namespace CloudFileDownloaders

} // namespace quarn
