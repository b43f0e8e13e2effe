#pragma once
// The phrase and word-couplet packages on the stand-in storage, at the addresses the libraries'
// update steps ask for: "/oss/短语俚语变形词语/<n>.zip" and "/oss/OrvanEngDesktop/词联数据/<n>.zip"
// (GET and HEAD), served from the folder the generator (tools/lexicon) wrote: phrases/<n>.zip and
// couplets/<n>.zip. A number the folder lacks answers 404, as a storage without it does.
#include "stand_in_server.h"

#include <string>

namespace orvan::test {

// The folder the build wrote the packages to (empty when the build had no WordNet).
std::string builtLexiconFolder();
// The WordNet folder the build was configured with.
std::string builtWordNetFolder();

void installPackageRoutes(StandInServer& server, const std::string& lexiconFolder);

} // namespace orvan::test
