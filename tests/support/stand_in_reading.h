#pragma once
// The graded-reading texts of the stand-in: short fables with page pictures between their
// paragraphs, each paragraph a list of timed tokens (words, single blanks and runs of blanks,
// punctuation, quotes, "……") as the server sends them, and its speech. The speech is real:
// every word is spoken by ffmpeg's flite source and the words are joined in the stand-in with
// pauses after punctuation, so each token's start and end are exact sample positions. One
// paragraph has no audio. The folder structure and the ids are the catalogue's
// (stand_in_catalogue.h); this file holds only the texts and their media.
#include "stand_in_server.h"

#include <string>
#include <vector>

namespace orvan::test {

struct StandInReading {
    struct Token {
        std::string word;
        double start = 0; // seconds
        double end = 0;
    };
    struct Item {
        int type = 2;              // 1 picture, 2 text paragraph
        std::string text;          // the paragraph as written (type 2)
        bool hasAudio = true;      // type 2 only
        std::vector<Token> tokens; // type 2 only
    };
    struct Text {
        std::string title;
        std::vector<Item> items; // in reading order
    };

    // The number of texts; a folder's n-th item (from 1) is text (n - 1) % count().
    static int count();
    // The text with its token times: the real speech's when `dir` holds it, else times of the
    // same shape computed from the words' lengths (tests that use no audio).
    static Text text(int index, const std::string& dir);
    // The token list of a paragraph ("\"Hi,\" he said……" gives ", Hi, ",", ", he, ..., "……").
    static std::vector<std::string> tokenize(const std::string& paragraph);
    // The detail answer ("/apic/read/readdetail") of text `index` under the given id and folder.
    static std::string detailJson(int index, const std::string& id, const std::string& folderId,
                                  const std::string& dir);
    // Storage key of a paragraph's sound (relative to "/oss/") and of a page picture.
    static std::string audioKey(int index, int item);
    static std::string pictureKey(int index, int item);
    // Makes the speech files missing in `dir`: one ffmpeg run with a flite input per distinct word
    // of the texts without speech (an argument list, no shell), kept as WAV plus a times file
    // per text. False when a file could not be made.
    static bool prepare(const std::string& dir);
    // Serves the sound files of `dir` under "/oss/catalogue/reading/".
    static void install(StandInServer& server, const std::string& dir);
};

} // namespace orvan::test
