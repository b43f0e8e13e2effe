#pragma once
#include "stand_in_server.h"

namespace orvan::test {

// Answers every operation of the server API with a small good record, so a test scripts only
// the route it is about. The version check answers 200; unknown paths answer 404 with a JSON
// body. The storage answers uploads on "/oss-upload" with 204 and downloads under "/oss/" (GET
// and HEAD) like a real storage that holds every media object and nothing else: a PNG picture
// for keys ending in .png, .jpg or .jpeg, a few audio bytes for sound and video keys (.mp3, .wav,
// .m4a, .aac, .mp4, .mov, .mkv), a one-line subtitle for .srt, and 404 for every other key, the
// numbered package archives of the libraries among them.
void installDefaultRoutes(StandInServer& server);

} // namespace orvan::test
