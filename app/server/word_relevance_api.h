#pragma once
#include "api_client.h"
#include "collect_records.h"

namespace orvan {

// The user's word list on the server.
class WordRelevanceApi {
public:
    // The user's server word list, in lower case.
    static QCoro::Task<std::vector<QString>> list();
    static QCoro::Task<bool> delNewWord(QString word);
    static QCoro::Task<bool> addNewWord(QString word, QString sentence, QString pictureKey);
};

} // namespace orvan
