#include "QuarnCore/CloudFiles/CloudFileDownloaders.h"

#include "QuarnCore/Cloud/CloudSession.h"

namespace quarn {

CloudFiles::Downloader CloudFileDownloaders::session(CloudSession& session) {
    return [&session](std::string url, std::filesystem::path destination, CloudFiles::Progress progress,
                      CloudDone<CloudNothing> done) {
        HttpProgress pieces;
        if (progress) pieces.report = progress;
        session.download(std::move(url), destination.string(),
                         [done](CloudResult<CloudNothing> result) {
                             if (result.error) {
                                 try {
                                     std::rethrow_exception(result.error);
                                 } catch (const CloudError& e) {
                                     if (e.status >= 100)
                                         return done({std::nullopt, std::make_exception_ptr(CloudError(
                                                                        e.status, "download_failed",
                                                                        "The file couldn't be downloaded (" +
                                                                            std::to_string(e.status) + ")."))});
                                 } catch (...) {
                                 }
                                 return done(result);
                             }
                             done(result);
                         },
                         {}, std::move(pieces));
    };
}

} // namespace quarn
