#pragma once
// The stand-in storage's real media, under the keys the catalogue records name
// (stand_in_catalogue_media.h): cover pictures, short clips with bilingual subtitle files beside
// them, a clip without one, the 75-second clip of the resume offer and the course clip whose
// subtitles are a track inside it. They are made with ffmpeg the first time and kept in a cache
// folder; the storage serves them with byte ranges (206), as players ask for them.
#include "stand_in_server.h"

#include <functional>
#include <string>
#include <vector>

namespace orvan::test {

struct StandInMedia {
    // Where the media are kept: $ORVAN_STANDIN_MEDIA_DIR, else a folder of the user's cache.
    static std::string cacheDir();
    // Makes every file that is missing in `dir` (ffmpeg with argument lists, never a shell); a
    // file is written under a temporary name and renamed when complete. False when a file could
    // not be made (the reason goes to stderr).
    static bool prepare(const std::string& dir);
    // prepare() in a thread of its own, at a lower priority; `done` runs there at its end. Until
    // then a request for a file that is not made yet waits for it (served as soon as it is made).
    static void prepareInBackground(const std::string& dir, std::function<void(bool)> done = {});
    // Serves the media of `dir` under their storage keys (GET and HEAD); covers answer any
    // "<cover prefix><name>.jpg" with one of the pictures. Other keys under "/oss/catalogue/"
    // answer 404.
    static void install(StandInServer& server, const std::string& dir);
    // The file of `dir` a storage key (relative to "/oss/") is served from, or "" when none.
    static std::string fileFor(const std::string& key);
    // The names of the files prepare() makes.
    static std::vector<std::string> fileNames();
};

} // namespace orvan::test
