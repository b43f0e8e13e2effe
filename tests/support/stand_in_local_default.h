#pragma once
// The stand-in as the run command starts it while no server is configured: every operation with
// its sample records, the phrase and word-couplet packages made from WordNet, the dictionary from
// WordNet and espeak-ng, speech from espeak-ng, the storage's covers and clips made with ffmpeg
// and a filled learning catalogue, with the accounts registered on it and what each learner did
// (stand_in_accounts.h): no sample learning is passed off as the learner's own. The stand-in
// program and the end-to-end run of the local default share it.
#include "stand_in_server.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace orvan::test {

class StandInAccounts;

struct LocalDefaultOptions {
    std::string lexiconFolder; // empty: the folder the build wrote the packages to
    std::string wordnetFolder; // empty: the WordNet folder the build was configured with
    std::string speechAppKey;  // the key speech requests must carry; empty: any key
    // How long after the start WordNet is read when no word is looked up before.
    std::chrono::milliseconds dictionaryDelay{3000};
    // The accounts the stand-in keeps (none: those of StandInAccounts::defaultFolder()).
    std::shared_ptr<StandInAccounts> accounts;
};

// Installs every route. Gives one Chinese line for each part that could not be set up (the
// routes then answer as installDefaultRoutes does); empty when everything is served.
std::vector<std::string> installLocalDefaultRoutes(StandInServer& server,
                                                   const LocalDefaultOptions& options = {});

} // namespace orvan::test
