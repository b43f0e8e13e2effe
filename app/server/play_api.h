#pragma once
#include "api_client.h"
#include "collect_records.h"

namespace orvan {

// Learning reports: time per resource and play counts per word.
class PlayApi {
public:
    // A learning report ("frid", "learningTime", "type", "lastTime", "isFinish" for type 1).
    // Shows no toast; true when the answer's "status" is 200.
    static QCoro::Task<bool> AddPlayLog(ApiQuery query);
    // Play counts per word, in the caller's order.
    static QCoro::Task<bool> AddPlayWordLog(std::vector<WordLogDto> words);
};

} // namespace orvan
