// The reading page's position update on a 300-sentence text at font size 30: the spoken word
// moves on, the state marks it and the sentence widget paints the two chips that changed. The
// baseline, in the same run, is the cheapest correct relayout: the same update, then the
// sentence's chips laid out again in the same widget (each word measured and shaped anew, the
// chips' pictures made again as they are needed), and only the two chips that changed painted,
// as their places come out the same. It is what a page that lays its sentence out again on every
// change of its words must do at the least; rebuilding the widget or painting the whole sentence
// would only add to it. Both run the widget's own paint code on the region it marks dirty, into
// an image of the window's format; Qt's repaint pass around it and the platform's copy of the
// window buffer to the screen, the same for both and not the page's work, are left out.
#include "bench_session.h"
#include "bench_support.h"
#include "fake_player.h"

#include "catalogue/audio_play_page.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QRegion>

#include <cstdio>
#include <cstdlib>

using namespace orvan;

namespace {
ContentItem paragraph(int n, int sentences) {
    ContentItem c;
    c.type = 2;
    c.sort = n + 1;
    c.id = QString::number(n);
    c.audio = QStringLiteral("a.wav");
    const QStringList words{"The",  "little", "mouse", "ran",      "over", "the",
                            "nose", "of",     "a",     "sleeping", "lion"};
    double t = 0;
    for (int s = 0; s < sentences; ++s) {
        for (int w = 0; w < words.size(); ++w) {
            for (const QString& token : {words[w], QStringLiteral(" ")}) {
                WordDto d;
                d.word = token;
                d.start = QString::number(t, 'f', 3);
                t += token == QLatin1String(" ") ? 0 : 0.3;
                d.end = QString::number(t, 'f', 3);
                c.words.push_back(d);
            }
        }
        WordDto mark;
        mark.word = QStringLiteral(".");
        mark.start = mark.end = QString::number(t, 'f', 3);
        c.words.push_back(mark);
        WordDto blank;
        blank.word = QStringLiteral(" ");
        blank.start = blank.end = mark.start;
        c.words.push_back(blank);
    }
    return c;
}

void settle() {
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}
} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench::BenchSession session;
    const int rounds = std::max(1, qEnvironmentVariableIntValue("ORVAN_BENCH_ROUNDS") ?: 400);

    AudioPlayPageServices services;
    test::FakePlayer* player = nullptr;
    services.makePlayer = [&player](QObject* parent) -> Player* {
        player = new test::FakePlayer(parent);
        return player;
    };
    AudioPlayPageState state(AudioPlayPageArgs{}, services);
    std::vector<ContentItem> items;
    for (int p = 0; p < 30; ++p)
        items.push_back(paragraph(p, 10)); // 300 sentences
    state.segments = AudioPlayPageState::buildSegments(items, QStringLiteral("https://oss/"));
    state.fontSize = 30;
    state.isLoading = false;
    state.followPlayer();
    const int current = 150;
    state.currentIndex = current;
    const SegmentItemDto& c = state.segments[size_t(current)];
    QCoro::waitFor(player->open(c.audioSrc, false));
    player->mediaDurationMs = 1000000;
    QCoro::waitFor(player->open(c.audioSrc, false));

    QWidget window;
    window.resize(640, 800);
    const auto makeBlock = [&] {
        auto* b = new SentenceBlock(&state, current, &window);
        b->setFontSize(30);
        b->setChips(true);
        b->setGeometry(0, 0, 620, b->heightForWidth(620));
        b->show();
        return b;
    };
    SentenceBlock* block = makeBlock();
    QRegion dirty;
    QObject::connect(
        &state, &AudioPlayPageState::wordsChanged, &window,
        [&block, &dirty](int, const QList<int>& tokens) { dirty += block->chipsRegion(tokens); });
    window.show();
    settle();

    // The word starts of the current sentence, in ms, stepped through in turn.
    std::vector<qint64> positions;
    for (const SegmentWordDto& w : c.words)
        if (w.text().trimmed().size() > 1)
            positions.push_back((AudioPlayPageState::formatDoubleStringToInt(w.start) +
                                 AudioPlayPageState::formatDoubleStringToInt(w.end)) /
                                20);
    std::printf("sentences %zu, current sentence %zu tokens, %zu word positions, %d rounds\n",
                state.segments.size(), c.words.size(), positions.size(), rounds);

    std::vector<double> splitMs;
    QImage canvas(block->size(), QImage::Format_ARGB32_Premultiplied);
    const auto measure = [&](bool relayout) {
        std::vector<double> out;
        QElapsedTimer timer;
        for (int r = 0; r < rounds; ++r) {
            const qint64 ms = positions[size_t(r) % positions.size()];
            timer.start();
            dirty = QRegion();
            player->emitPosition(ms);
            if (std::getenv("ORVAN_BENCH_SPLIT")) splitMs.push_back(double(timer.nsecsElapsed()) / 1e6);
            if (relayout) {
                // The chips laid out again in place; the changed ones are painted from the new layout.
                block->relayout();
                block->heightForWidth(block->width());
            }
            {
                QPainter painter(&canvas);
                block->paintTo(painter, dirty);
            }
            out.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        return out;
    };
    // Interleaved rounds, so that the machine's load falls on both alike.
    std::vector<double> restyle, full;
    for (int pass = 0; pass < 4; ++pass) {
        const auto a = measure(false);
        const auto b = measure(true);
        restyle.insert(restyle.end(), a.begin(), a.end());
        full.insert(full.end(), b.begin(), b.end());
    }
    settle();
    const int layoutsBefore = block->layouts();
    measure(false);
    std::printf("layouts during restyle-only rounds: %d\n", block->layouts() - layoutsBefore);
    if (!splitMs.empty()) std::printf("position handling alone: median %.3f ms\n", bench::median(splitMs));
    const double p99 = bench::percentile(restyle, 0.99);
    const double ratio = bench::median(restyle) / bench::median(full);
    std::printf("restyle: median %.3f ms, p99 %.3f ms; relayout: median %.3f ms, p99 %.3f ms\n",
                bench::median(restyle), p99, bench::median(full), bench::percentile(full, 0.99));
    std::printf("GOAL reading_restyle_p99_ms %.3f <= 4\n", p99);
    std::printf("GOAL restyle_vs_relayout %.3f <= 0.25\n", ratio);
    return 0;
}
