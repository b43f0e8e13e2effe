#pragma once
#include "api_client.h"

#include <functional>

namespace orvan {

// Uploads of local pictures with a form signed by the server, and downloads of remote files
// (spoken audio) into the local media store.
class OSSApi {
public:
    // The signing answer ("host", "dir", "policy", "accessid", "signature"), or none on any failure.
    static QCoro::Task<std::optional<json::Json>> ossSign(QString suffix, QString type);
    // Posts the file with the signed form; true only when the storage answered 204. Raises
    // when the form cannot be built (no signing answer, unreadable file).
    static QCoro::Task<bool> uploadFile(std::optional<json::Json> signing, QString filePath,
                                        int stallTimeoutMs = 60000);
    // Whether the signed form may go to this address: https, or http only to this machine, and a
    // host of the configured storage list (with an empty list, the API server's own host).
    static bool isAllowedUploadTarget(const QUrl& target);
    // Downloads url to "download/translate_audio/<name>", hands the file to the media store and
    // gives the address under which it is served (none when the store cannot find it).
    static QCoro::Task<std::optional<QString>> downloadFile(QString url, QString name,
                                                            int stallTimeoutMs = 60000);

    // Where downloaded files go: given the remote url (the virtual path) and the local file,
    // stores it and gives its address. The media container installs itself here; until then
    // the file stays where it was downloaded and its file URL is given.
    using MediaStore = std::function<QCoro::Task<std::optional<QString>>(QString url, QString localFile)>;
    static void setMediaStore(MediaStore store);
    // The media container as the media store: the file is added under url as its virtual path,
    // the downloaded copy removed, and the file server's address of it given. Installed at
    // start-up.
    static MediaStore containerMediaStore();
};

} // namespace orvan
