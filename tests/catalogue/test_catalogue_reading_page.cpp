// The reading page on screen over a fake player and the stand-in's texts: the current sentence as
// chips that restyle without a new layout, the panes and bars of both modes, the pickers, the
// drawer that is not drawn once closed, the completion dialog, the keys and the wheel, the back
// action and the page opened from the reading list through the installed factory. Pictures are
// saved for a person to look at.
#include "player_road.h"
#include "reading_harness.h"

#include "catalogue/audio_play_page.h"
#include "catalogue/card_grid.h"
#include "catalogue/video_read_list.h"
#include "core/base/event_bus.h"
#include "core/kit/elided_label.h"
#include "core/kit/message_manager.h"
#include "core/kit/modal_overlay.h"
#include "core/kit/overlay_host.h"
#include "core/shell/app_startup.h"
#include "core/shell/nested_navigator.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QWheelEvent>

using namespace orvan;
using namespace orvan::test;

namespace {
struct TestPages : PlayerPageFactory {
    ReadingHarness* r = nullptr;
    QWidget* createVideoPlayPage(VideoPlayPageArgs) override { return new QWidget; }
    QWidget* createVideoCoursePage(VideoCoursePageArgs) override { return new QWidget; }
    QWidget* createAudioPlayPage(AudioPlayPageArgs args) override {
        return new AudioPlayPage(std::move(args), r->services());
    }
};

void key(int k) {
    KeyEventData e;
    e.key = k;
    e.pressed = true;
    eventBus().emit(events::keyMappingListening, e);
}

QList<QPushButton*> visibleOptions(AudioPlayPage* page) {
    QList<QPushButton*> out;
    for (const char* label : {"定时", "单句暂停", "播放倍速", "循环", "字体大小", "字幕"})
        if (QPushButton* b = page->optionButton(QString::fromUtf8(label)); b && b->isVisible()) out << b;
    return out;
}
QStringList pickerRows(QWidget* overlay, QStringList* marked = nullptr) {
    QStringList rows;
    for (QPushButton* b : overlay->findChildren<QPushButton*>()) {
        rows << b->text();
        if (marked && b->property("marked").toBool()) *marked << b->text();
    }
    return rows;
}
} // namespace

class TestCatalogueReadingPage : public QObject {
    Q_OBJECT
    std::unique_ptr<ReadingHarness> r;
    TestPages pages;

    AudioPlayPage* open(const QString& id) {
        AudioPlayPageArgs args;
        args.contentId = id;
        auto* page = new AudioPlayPage(args, r->services());
        r->h.show(page);
        return page;
    }
    AudioPlayPage* openPlaying(const QString& id = ReadingHarness::textId("R1-A-1", 1)) {
        AudioPlayPage* page = open(id);
        [&] { QTRY_VERIFY(r->player && r->player->isPlaying()); }();
        return page;
    }

private Q_SLOTS:
    // The program's style sheet, as the start-up applies it, so that the pictures show the page.
    void initTestCase() { qApp->setStyleSheet(AppStartup::styleSheet()); }
    void init() {
        r = std::make_unique<ReadingHarness>();
        pages.r = r.get();
        PlayerPageFactory::install(&pages);
    }
    void cleanup() {
        PlayerPageFactory::install(nullptr);
        r.reset();
    }

    // The sentence being read becomes chips with the spoken word marked; a position update
    // restyles without laying the chips out again; the other sentences are plain text, and those
    // of another picture's page are kept but not drawn.
    void intensiveReadingOnScreen() {
        AudioPlayPage* page = openPlaying();
        AudioPlayPageState* s = page->state();
        r->player->emitPosition(ReadingHarness::middleOf(s->segments[0].words[2]));
        QTRY_VERIFY(page->block(0) && page->block(0)->isChips());
        QVERIFY(!page->block(1)->isChips());
        QVERIFY(s->segments[0].words[2].isHighlighted);
        QCOMPARE(page->pageCounter()->text(), QStringLiteral("1/2"));
        QVERIFY(page->modeTab(AudioPlayPageState::intensive)->property("active").toBool());
        // The chips wrap like text: every row starts at the left edge, none with a blank.
        page->block(0)->setFontSize(30);
        page->block(0)->chipRects(); // laid out at the new size
        QMap<int, const EnglishWord*> rowStart;
        for (const EnglishWord& w : page->block(0)->chipTokens())
            if (!rowStart.contains(w.wordRow)) rowStart[w.wordRow] = &w;
        QVERIFY(rowStart.size() > 1);
        for (const EnglishWord* w : rowStart) {
            QCOMPARE(w->x, 8.0);
            QVERIFY(!w->word.trimmed().isEmpty());
        }
        page->block(0)->setFontSize(s->fontSize);
        QCoreApplication::processEvents();
        const int layouts = page->block(0)->layouts();
        SentenceBlock* block = page->block(0);
        const auto paint = [block](QImage& into, const QRegion& region) {
            QPainter p(&into);
            p.setClipRegion(region);
            block->paintTo(p, region);
        };
        QImage restyled(block->size(), QImage::Format_ARGB32_Premultiplied);
        paint(restyled, QRegion(block->rect()));
        const QImage before = restyled;
        r->player->emitPosition(ReadingHarness::middleOf(s->segments[0].words[4]));
        QVERIFY(s->segments[0].words[4].isHighlighted && !s->segments[0].words[2].isHighlighted);
        QCoreApplication::processEvents();
        QCOMPARE(page->block(0)->layouts(), layouts);
        // Repainting only the two chips that changed leaves what a whole new paint does, also for a
        // chip both read and selected and back (each look is drawn once and kept).
        const auto restyleMatchesWholePaint = [&](const QList<int>& changed) {
            paint(restyled, block->chipsRegion(changed));
            QImage whole(block->size(), QImage::Format_ARGB32_Premultiplied);
            paint(whole, QRegion(block->rect()));
            return restyled == whole;
        };
        QVERIFY(restyleMatchesWholePaint({2, 4}));
        QVERIFY(restyled != before);
        s->segments[0].words[4].isSelected = true;
        QVERIFY(restyleMatchesWholePaint({4}));
        s->segments[0].words[4].isSelected = false;
        QVERIFY(restyleMatchesWholePaint({4}));
        QVERIFY(restyled != before);
        // Sentences of the second picture's page keep their room but are not drawn.
        int hidden = 0;
        for (int i = 0; page->block(i); ++i)
            if (s->segments[size_t(i)].coverImageSort != s->currentPageSort) {
                ++hidden;
                QVERIFY(page->block(i)->height() > 0);
            }
        QVERIFY(hidden > 0);
        // A click on a control leaves the keys to the page: only Tab gives a button the keyboard.
        for (QPushButton* b : page->findChildren<QPushButton*>())
            QVERIFY(!(b->focusPolicy() & Qt::ClickFocus));
        QCOMPARE(visibleOptions(page).size(), 4);
        // The gesture help covers the picture pane until it is tapped.
        QVERIFY(page->gestureHelp()->isVisible());
        QCOMPARE(page->gestureHelp()->geometry(), page->picturePane()->rect());
        r->h.shoot(QStringLiteral("reading_gesture_help"));
        QTest::mouseClick(page->gestureHelp(), Qt::LeftButton);
        QTRY_VERIFY(!page->gestureHelp()->isVisible());
        QVERIFY(s->isNotShowGesture);
        r->h.shoot(QStringLiteral("reading_intensive"));
        // "字幕" off: the frosted cover over the text pane.
        page->optionButton(QString::fromUtf8("字幕"))->click();
        QTRY_VERIFY(!s->isShowSubtitle);
        r->h.shoot(QStringLiteral("reading_blurred"));
    }

    // The sentence being read keeps English typography as chips: a comma or full stop sits on
    // the word before it (no room between them), an opening quote on the word
    // after it, and no row begins with a blank, also the sentence that begins after a closing
    // quote. The top bar names the text.
    void chipsKeepEnglishTypography() {
        AudioPlayPage* page = openPlaying();
        AudioPlayPageState* s = page->state();
        QCOMPARE(page->titleLabel()->fullText(), QStringLiteral("The Fox and the Grapes"));
        QVERIFY(page->titleLabel()->isVisible());
        int marks = 0, leadingBlanks = 0;
        for (int i = 0; i < int(s->segments.size()); ++i) {
            SentenceBlock* block = page->block(i);
            block->setChips(true);
            block->chipRects();
            const QFontMetricsF metrics(block->font());
            const qreal blank = metrics.horizontalAdvance(QLatin1Char(' '));
            const QList<EnglishWord>& t = block->chipTokens();
            const auto textStart = [&](int k) { return t[k].x + t[k].textX; };
            const auto textEnd = [&](int k) { return textStart(k) + metrics.horizontalAdvance(t[k].word); };
            for (int k = 1; k < t.size(); ++k) {
                if (t[k].word != QLatin1String(",") && t[k].word != QLatin1String(".")) continue;
                if (t[k - 1].word.trimmed().isEmpty() || t[k - 1].wordRow != t[k].wordRow) continue;
                ++marks;
                QVERIFY2(textStart(k) - textEnd(k - 1) <= 0.01,
                         qPrintable(QStringLiteral("%1 before \"%2\" in sentence %3")
                                        .arg(textStart(k) - textEnd(k - 1))
                                        .arg(t[k].word)
                                        .arg(i)));
                if (k + 2 < t.size() && t[k + 1].word == QLatin1String(" ") &&
                    t[k + 2].wordRow == t[k].wordRow)
                    QVERIFY(textStart(k + 2) - textEnd(k) >= blank);
            }
            for (int k = 0; k + 1 < t.size(); ++k)
                if (t[k].word == QLatin1String("\"") && (k == 0 || t[k - 1].word.trimmed().isEmpty()))
                    QVERIFY(textStart(k + 1) - textEnd(k) <= 0.01);
            if (!t.isEmpty() && t.first().word.trimmed().isEmpty()) ++leadingBlanks;
            // The first token of each row that takes room is a word or a mark, at the left edge.
            QSet<int> rows;
            for (const EnglishWord& w : t)
                if (w.width > 0 && !rows.contains(w.wordRow)) {
                    rows.insert(w.wordRow);
                    QVERIFY2(!w.word.trimmed().isEmpty(), qPrintable(QStringLiteral("sentence %1").arg(i)));
                    QCOMPARE(w.x, 8.0);
                }
            block->setChips(i == s->currentIndex);
        }
        QVERIFY(marks > 3);
        QVERIFY(leadingBlanks > 0); // " said the fox." begins after the quote that closed the sentence before
    }

    // However narrow the text, a mark never starts a row apart from its word, an opening quote
    // never ends one, and no row begins with a blank that takes room.
    void marksNeverWrapApartFromTheirWords() {
        QList<EnglishWord> tokens;
        for (const char* w : {"\"",   "Just", " ", "the",    " ",     "thing", " ",  "for",
                              " ",    "my",   " ", "thirst", "!",     "\"",    " ",  "said",
                              " ",    "the",  " ", "fox",    ".",     "  ",    "He", " ",
                              "said", ",",    " ", "(",      "twice", ")",     " ",  "\u201Cno\u201D",
                              "."}) {
            EnglishWord e;
            e.word = QString::fromUtf8(w);
            e.index = int(tokens.size());
            tokens << e;
        }
        QFont font;
        font.setPixelSize(20);
        font.setBold(true);
        for (int width = 30; width <= 700; width += 7) {
            QList<EnglishWord> t = tokens;
            SubtitleTokens::layoutStart(t, font, width, 2);
            for (int k = 0; k < t.size(); ++k) {
                const bool rowStart = k == 0 || t[k - 1].wordRow != t[k].wordRow;
                const bool rowEnd = k + 1 == t.size() || t[k + 1].wordRow != t[k].wordRow;
                const std::optional<bool> opens = SubtitleTokens::markOpens(t, k);
                if (rowStart && k > 0) QVERIFY2(opens != std::optional<bool>(false), qPrintable(t[k].word));
                if (rowEnd && !rowStart) QVERIFY2(opens != std::optional<bool>(true), qPrintable(t[k].word));
                if (t[k].word.trimmed().isEmpty() && t[k].x == 0) QCOMPARE(t[k].width, 0.0);
            }
        }
    }

    // Immersive listening shows the timer, the speed and the loop button; the pickers open
    // above their buttons with the current choice marked.
    void immersiveAndPickers() {
        AudioPlayPage* page = openPlaying();
        AudioPlayPageState* s = page->state();
        page->modeTab(AudioPlayPageState::immersive)->click();
        QCOMPARE(s->readMode, int(AudioPlayPageState::immersive));
        QTRY_COMPARE(visibleOptions(page).size(), 3);
        r->player->emitPosition(ReadingHarness::middleOf(s->segments[0].words[0]));
        QStringList marked;
        QWidget* speed = page->showSpeedPicker();
        QVERIFY(speed);
        QCOMPARE(pickerRows(speed, &marked).size(), 8);
        QCOMPARE(marked, QStringList{"1.0x"});
        r->h.shoot(QStringLiteral("reading_speed_picker"));
        for (QPushButton* b : speed->findChildren<QPushButton*>())
            if (b->text() == QLatin1String("1.25x")) b->click();
        QTRY_COMPARE(r->player->rate(), 1.25);
        QTRY_VERIFY(page->optionButton(QString::fromUtf8("播放倍速"))->property("active").toBool());
        marked.clear();
        QWidget* timer = page->showTimerPicker();
        QCOMPARE(pickerRows(timer, &marked), (QStringList{"90分", "60分", "30分", "15分"}));
        QVERIFY(marked.isEmpty());
        static_cast<ModalOverlay*>(timer)->close();
        QWidget* loop = page->showLoopPicker();
        QCOMPARE(pickerRows(loop, &marked), (QStringList{"顺序播放", "列表循环", "单篇循环"}));
        QCOMPARE(marked, QStringList{"列表循环"});
        r->h.shoot(QStringLiteral("reading_loop_picker"));
        static_cast<ModalOverlay*>(loop)->close();
        page->gestureHelp()->hide();
        r->h.shoot(QStringLiteral("reading_immersive"));
        // Back to intensive reading: the font slider.
        page->modeTab(AudioPlayPageState::intensive)->click();
        QTRY_VERIFY(page->optionButton(QString::fromUtf8("字体大小"))->isVisible());
        QWidget* slider = page->showFontSlider();
        QVERIFY(slider);
        r->h.shoot(QStringLiteral("reading_font_slider"));
        static_cast<ModalOverlay*>(slider)->close();
    }

    // The drawer opens to 304 wide with the open text framed; once closed it is not drawn; a row
    // opens its text and closes the drawer.
    void drawer() {
        AudioPlayPage* page = openPlaying();
        QTRY_COMPARE(int(page->state()->contentList.size()), 8);
        page->listButton()->click();
        QTRY_COMPARE(page->drawer()->width(), 304);
        QVERIFY(page->drawer()->isVisible());
        page->gestureHelp()->hide();
        r->h.shoot(QStringLiteral("reading_drawer"));
        page->setDrawerOpen(false);
        QTRY_VERIFY(!page->drawer()->isVisible());
        page->setDrawerOpen(true);
        QTRY_COMPARE(page->drawer()->width(), 304);
        QList<QWidget*> rows;
        for (QWidget* w : page->listArea()->widget()->findChildren<QWidget*>(QStringLiteral("readingRow")))
            rows << w;
        QCOMPARE(rows.size(), 8);
        QVERIFY(rows[0]->property("current").toBool());
        QTest::mouseClick(rows[2], Qt::LeftButton);
        QTRY_COMPARE(page->state()->contentId, ReadingHarness::textId("R1-A-1", 3));
        QTRY_VERIFY(!page->drawer()->isVisible());
        QTRY_VERIFY(!page->state()->isLoading);
    }

    // The end of the text opens the completion dialog once; "下一篇" opens the next text.
    void completionDialog() {
        AudioPlayPage* page = openPlaying(ReadingHarness::textId("R1-A-1", 2));
        AudioPlayPageState* s = page->state();
        const int last = int(s->segments.size()) - 1;
        s->currentIndex = last;
        r->later();
        await(s->startPlay());
        r->player->emitPosition(ReadingHarness::pastEnd(s->segments[size_t(last)]));
        QTRY_VERIFY(page->completionDialog());
        QVERIFY(s->isCompletedShown);
        r->h.shoot(QStringLiteral("reading_completion"));
        QPushButton* next = nullptr;
        for (QPushButton* b : page->completionDialog()->findChildren<QPushButton*>())
            if (b->text() == QString::fromUtf8("下一篇")) next = b;
        QVERIFY(next);
        r->later();
        next->click();
        QTRY_COMPARE(s->contentId, ReadingHarness::textId("R1-A-1", 3));
        QVERIFY(!s->isCompletedShown);
    }

    // Keys come from the event bus while the page is shown; the wheel over the text pane steps
    // and never scrolls, sent to whatever lies on top there: the text, or the cover that blurs it
    // while the subtitles are off; Esc closes the drawer.
    void keysAndWheel() {
        AudioPlayPage* page = openPlaying();
        AudioPlayPageState* s = page->state();
        r->later();
        key(Qt::Key_D);
        QTRY_COMPARE(s->currentIndex, 1);
        r->later();
        key(Qt::Key_A);
        QTRY_COMPARE(s->currentIndex, 0);
        QScrollArea* area = page->textPane()->findChild<QScrollArea*>();
        const int scrolled = area->verticalScrollBar()->value();
        // One notch down over the middle of the text pane, delivered as Qt delivers the mouse's
        // wheel: to the widget on top there, then up its parents while it is ignored (Qt does
        // not walk up for an event a test sends). The widget on top.
        const auto wheelDownOnTop = [page] {
            QWidget* window = page->window();
            const QPoint global = page->textPane()->mapToGlobal(page->textPane()->rect().center());
            QWidget* top = window->childAt(window->mapFromGlobal(global));
            for (QWidget* w = top; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
                QWheelEvent down(w->mapFromGlobal(QPointF(global)), QPointF(global), QPoint(),
                                 QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                QApplication::sendEvent(w, &down);
                if (down.isAccepted()) break;
            }
            return top;
        };
        r->later();
        QVERIFY(area->isAncestorOf(wheelDownOnTop()));
        QTRY_COMPARE(s->currentIndex, 1);
        r->later();
        key(Qt::Key_H);
        QTRY_VERIFY(!s->isShowSubtitle);
        r->later();
        QVERIFY(!area->isAncestorOf(wheelDownOnTop())); // the cover
        QTRY_COMPARE(s->currentIndex, 2);
        QCOMPARE(area->verticalScrollBar()->value(), scrolled);
        page->setDrawerOpen(true);
        key(Qt::Key_Escape);
        QTRY_VERIFY(!s->isShowList);
    }

    // While the text loads, a large spinner turns above the message; while the audio is not
    // ready, a small ring turns in the top bar.
    void spinnersTurn() {
        const auto turns = [](QWidget* spinner) {
            const QImage first = spinner->grab().toImage();
            QTRY_VERIFY(spinner->grab().toImage() != first);
        };
        auto gate = r->h.api->server.hold("GET", "/apic/read/readdetail");
        AudioPlayPage* page = open(ReadingHarness::textId("R1-A-1", 1));
        QTRY_COMPARE(gate->waiting(), 1);
        QTRY_VERIFY(page->loadingSpinner()->isVisible());
        turns(page->loadingSpinner());
        auto* message = page->findChild<QLabel*>(QStringLiteral("readingMessage"));
        QVERIFY(message && message->isVisible());
        QVERIFY(message->geometry().top() > page->loadingSpinner()->geometry().bottom());
        r->h.shoot(QStringLiteral("reading_loading"));
        gate->release();
        QTRY_VERIFY(r->player && r->player->isPlaying());
        QVERIFY(!page->loadingSpinner()->isVisible());
        r->player->setBufferingState(true, 0);
        QTRY_VERIFY(page->bufferingSpinner()->isVisible());
        turns(page->bufferingSpinner());
        r->h.shoot(QStringLiteral("reading_buffering"));
        r->player->setBufferingState(false, 0);
        QTRY_VERIFY(!page->bufferingSpinner()->isVisible());
    }

    // The next text asked for again within half a second (L, or its button): the warning toast
    // over the page, which goes by itself.
    void tooFastIsAWarningToast() {
        AudioPlayPage* page = openPlaying();
        MessageManager::install();
        auto restore = qScopeGuard([this] { MessageSink::setInstance(&r->messages); });
        r->later();
        ReadingHarness::run(page->state()->playNextResourceClick());
        QTRY_COMPARE(page->state()->contentId, ReadingHarness::textId("R1-A-1", 2));
        ReadingHarness::run(page->state()->playNextResourceClick());
        QPointer<QWidget> toast;
        QTRY_VERIFY((toast = r->h.window->window.findChild<QWidget*>(QStringLiteral("kitWarning"))));
        QVERIFY(toast->isVisible());
        r->h.shoot(QStringLiteral("reading_too_fast"));
        QTRY_VERIFY(!toast);
        QCOMPARE(page->state()->contentId, ReadingHarness::textId("R1-A-1", 2));
    }

    // The collect button turns the stand-in's mark over and shows it, both ways.
    void collect() {
        AudioPlayPage* page = openPlaying();
        const QString id = page->state()->contentId;
        QVERIFY(!page->state()->isCollected);
        page->collectButton()->click();
        QTRY_VERIFY(page->state()->isCollected);
        QVERIFY(r->h.catalogue->isCollected(id.toStdString()));
        page->collectButton()->click();
        QTRY_VERIFY(!page->state()->isCollected);
        QVERIFY(!r->h.catalogue->isCollected(id.toStdString()));
    }

    // The back action shows the menu and tells the list which folder to reload; the page opened
    // from the reading list through the installed factory plays the tapped text.
    void fromTheListAndBack() {
        auto* list = r->h.show(new VideoReadList(QStringLiteral("R1"), QString()));
        QSignalSpy done(list, &VideoReadList::initialized);
        QVERIFY(done.wait(30000));
        bool menu = false;
        auto sidebar = eventBus().listen(events::appSidebar, [&menu](const bool& shown) { menu = shown; });
        list->tapItem(1);
        QCOMPARE(r->h.navigator->depth(), 3);
        auto* page = qobject_cast<AudioPlayPage*>(r->h.navigator->currentWidget());
        QVERIFY(page);
        QTRY_COMPARE(page->state()->contentId, list->items()[1].id);
        QTRY_VERIFY(r->player && r->player->isPlaying());
        const int before = r->h.requestsTo("/apic/read/readlist");
        page->goBack();
        QTRY_COMPARE(r->h.navigator->depth(), 2);
        QTRY_VERIFY(menu);
        QTRY_VERIFY(r->h.requestsTo("/apic/read/readlist") > before);
    }

    // The keyboard road: while no button has the keyboard the page keeps its keys; Tab walks from
    // 返回上一级 along the top bar (the sentence buttons end the walk), each stop framed; Enter on
    // 目录 opens the list, Esc closes it and then goes back, as Backspace and Alt+Left do.
    void keyboardRoad() {
        KeyHandlerInstalled handler;
        QWidget* window = &r->h.window->window;
        QApplication::setActiveWindow(window);
        QVERIFY(QTest::qWaitForWindowActive(window));
        auto* list = r->h.show(new VideoReadList(QStringLiteral("R1"), QString()));
        QSignalSpy done(list, &VideoReadList::initialized);
        QVERIFY(done.wait(30000));
        for (const auto& [key, modifiers] :
             QList<std::pair<int, Qt::KeyboardModifiers>>{{Qt::Key_Escape, Qt::NoModifier},
                                                          {Qt::Key_Backspace, Qt::NoModifier},
                                                          {Qt::Key_Left, Qt::AltModifier}}) {
            list->tapItem(1);
            QCOMPARE(r->h.navigator->depth(), 3);
            auto* page = qobject_cast<AudioPlayPage*>(r->h.navigator->currentWidget());
            QVERIFY(page);
            QTRY_VERIFY(r->player && r->player->isPlaying());
            QTRY_VERIFY(page->hasFocus());
            if (key == Qt::Key_Escape) {
                roadKey(Qt::Key_Space);
                QTRY_VERIFY(!r->player->isPlaying());
                QCOMPARE(roadWalk(4), (QStringList{QString::fromUtf8("返回上一级"), QString::fromUtf8("精读"),
                                                   QString::fromUtf8("熏听"), QString::fromUtf8("收藏")}));
                QCOMPARE(roadWalk(4, true),
                         (QStringList{QString::fromUtf8("熏听"), QString::fromUtf8("精读"),
                                      QString::fromUtf8("返回上一级"), QString::fromUtf8("下一句")}));
                QCOMPARE(roadWalk(5).last(), QString::fromUtf8("目录"));
                roadKey(Qt::Key_Return);
                QTRY_VERIFY(page->state()->isShowList);
                roadKey(Qt::Key_Escape);
                QTRY_VERIFY(!page->state()->isShowList);
                roadSettle();
                QCOMPARE(r->h.navigator->depth(), 3);
            }
            roadKey(key, modifiers);
            QTRY_COMPARE(r->h.navigator->depth(), 2);
        }
    }
};

QTEST_MAIN(TestCatalogueReadingPage)
#include "test_catalogue_reading_page.moc"
