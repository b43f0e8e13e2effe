/*
 * Checks small text and colour helpers by value, widgets by their rendered pixels and reported
 * events, and pages that load in the background by the state they end in. QTest calls the private
 * slots one after another; a slot ending in _data supplies rows, and the slot of the same name
 * runs once per row, fetching the columns by name. Work that finishes in a later turn of the event
 * loop is awaited with the QTRY macros, which keep the loop running until the condition holds or
 * time runs out. Tooltips, the event bus, the error handler and the thread pool are shared by the
 * whole process, so what one slot leaves in them can reach the next.
 */
#include "account/country_picker.h"
#include "core/base/event_bus.h"
#include "core/base/spawn.h"
#include "core/kit/app_style.h"
#include "core/kit/markdown_viewer.h"
#include "core/kit/modal_overlay.h"
#include "core/kit/ov_input_field.h"
#include "core/kit/view_extensions.h"
#include "core/shell/app_startup.h"
#include "core/shell/nested_navigator.h"
#include "shell_fixture.h"
#include "test_clock.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QTextFrame>
#include <QThreadPool>
#include <QToolTip>

using namespace orvan;
using namespace orvan::test;

// There are no fixture fields and no init or cleanup slot. Each case builds what it needs locally,
// so a failed check, which returns from the slot at once, still destroys the widgets that stand on
// the stack together with their children.
class TestShellExtensions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A tooltip keeps the application's opaque look inside widgets whose sheets say "transparent
    // background" and "white text" for everything in them (a black box without a compositor, or
    // white on the pale default, before).
    void toolTipsAreOpaqueWhateverTheirWidgetsSheet() {
        AppStyle::installToolTipStyle();
        QWidget window;
        window.setStyleSheet(QStringLiteral("background: transparent; color: white;"));
        auto* child = new QLabel(QStringLiteral("名称"), &window);
        child->setStyleSheet(QStringLiteral("color:white; font-weight:700;"));
        window.resize(300, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The third argument ties the tip to child: Qt applies that widget's style sheets, and
        // those of its parents, to the tip. Without it the two sheets above would have no way to
        // reach the tip.
        QToolTip::showText(child->mapToGlobal(QPoint(5, 5)), QStringLiteral("视频时长"), child);
        QPointer<QWidget> tip;
        // Qt's tooltip label is a private class, so it is looked up among the top-level windows by
        // its object name. The assignment inside the condition keeps the label found; a null
        // result counts as false and makes the macro look again.
        QTRY_VERIFY((tip = [] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == QLatin1String("qtooltip_label") && w->isVisible()) return w;
            // The cast is needed because the lambda's return type is deduced: both returns must
            // have the type QWidget*, which a bare nullptr does not.
            return static_cast<QWidget*>(nullptr);
        }()));
        QCOMPARE(tip->styleSheet(), AppStyle::toolTipSheet());
        const QImage picture = tip->grab().toImage();
        // Its background, away from the text and the border.
        QCOMPARE(QColor(picture.pixel(2, picture.height() / 2)).name(), QStringLiteral("#2a2b2e"));
        // The pointer moves on to another widget while the tip is up: Qt reuses the shown label
        // for the next tip (no new Show) and gives it an empty sheet again; the look stays.
        auto* other = new QLabel(QStringLiteral("时长"), &window);
        other->setStyleSheet(QStringLiteral("color:#AAAAAA;"));
        other->move(120, 80);
        other->show();
        QToolTip::showText(other->mapToGlobal(QPoint(5, 5)), QStringLiteral("另一个提示，更长一些"), other);
        QTRY_COMPARE(QToolTip::text(), QStringLiteral("另一个提示，更长一些"));
        QVERIFY(tip && tip->isVisible()); // the same label, not a new one
        // Lets queued events run before the sheet is read, so that a restyling which happens in a
        // posted event is part of what is compared.
        QCoreApplication::processEvents();
        QCOMPARE(tip->styleSheet(), AppStyle::toolTipSheet());
        const QImage again = tip->grab().toImage();
        QCOMPARE(QColor(again.pixel(2, again.height() / 2)).name(), QStringLiteral("#2a2b2e"));
        // One look for every tip, also one drawn from the palette alone.
        QCOMPARE(QToolTip::palette().color(QPalette::ToolTipBase).name(), QStringLiteral("#2a2b2e"));
        QToolTip::hideText();
    }

    // The rows fix how text becomes a colour. Each # is dropped, six digits give an opaque colour,
    // and eight digits carry the alpha in front. Shorter text is read as one number: FFF is
    // 0x00000FFF, so alpha 0, red 0, green 0x0F and blue 0xFF.
    void hexToColor_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QColor>("expected");
        QTest::newRow("#RRGGBB is opaque")
            << QStringLiteral("#4C85FE") << true << QColor(0x4C, 0x85, 0xFE, 255);
        QTest::newRow("without #") << QStringLiteral("4C85FE") << true << QColor(0x4C, 0x85, 0xFE, 255);
        QTest::newRow("dark grey") << QStringLiteral("#1B1B1B") << true << QColor(0x1B, 0x1B, 0x1B, 255);
        QTest::newRow("alpha in front") << QStringLiteral("80FFFFFF") << true << QColor(255, 255, 255, 0x80);
        QTest::newRow("short text read as is") << QStringLiteral("FFF") << true << QColor(0, 0x0F, 0xFF, 0);
        QTest::newRow("every # removed")
            << QStringLiteral("##121212") << true << QColor(0x12, 0x12, 0x12, 255);
        QTest::newRow("not hex") << QStringLiteral("#GG0000") << false << QColor();
        QTest::newRow("empty") << QString() << false << QColor();
        // This has the six characters of a plain colour, so its length does not rule it out; the
        // minus sign alone must make it fail.
        QTest::newRow("sign") << QStringLiteral("-12345") << false << QColor();
    }
    void hexToColor() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(QColor, expected);
        // Bad text has to throw; an invalid QColor returned instead would fail here. The default
        // QColor in those rows only fills the column and is not compared, hence the early return.
        if (!valid) {
            QVERIFY_THROWS_EXCEPTION(FormatException, StringExtension::hexToColor(text));
            return;
        }
        QCOMPARE(StringExtension::hexToColor(text), expected);
    }

    // makeLabel sets a font and a palette instead of a sheet of the label's own (much faster to
    // build): it must read the colour as a style sheet does and draw the very same pixels.
    void makeLabelLooksAsItsStyleSheet_data() {
        // The slot takes its expectations from Qt's own style sheet parser at run time, so a row
        // needs only the input. A new notation can be added without working out its colour by
        // hand.
        QTest::addColumn<QString>("color");
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<int>("weight");
        QTest::newRow("#RRGGBB, bold") << QStringLiteral("#FFFCFE") << 14 << 700;
        QTest::newRow("rgba alpha 0-255") << QStringLiteral("rgba(255,255,255,128)") << 12 << 400;
        QTest::newRow("rgba with blanks") << QStringLiteral("rgba( 255, 255, 255, 153 )") << 12 << 700;
        // The fourth value is read on two scales, and makeLabel has to choose between them as Qt
        // does: 128 above counts out of 255, 0.5 here is a half, and 1 in the next row is fully
        // opaque instead of 1 out of 255.
        QTest::newRow("rgba alpha as a fraction") << QStringLiteral("rgba(0,130,249,0.5)") << 16 << 500;
        QTest::newRow("rgba alpha 1 is opaque") << QStringLiteral("rgba(10,20,30,1)") << 13 << 400;
        QTest::newRow("rgb") << QStringLiteral("rgb(225,42,91)") << 28 << 900;
        // Here the alpha comes first: 80 is the alpha, and E1, 2A, 5B are 225, 42, 91, the same
        // red, green and blue as in the rgb row above.
        QTest::newRow("#AARRGGBB") << QStringLiteral("#80E12A5B") << 15 << 600;
        QTest::newRow("name") << QStringLiteral("white") << 32 << 900;
    }
    void makeLabelLooksAsItsStyleSheet() {
        QFETCH(QString, color);
        QFETCH(int, pixelSize);
        QFETCH(int, weight);
        QWidget page;
        page.setStyleSheet(AppStartup::styleSheet()); // as the program's own sheet reaches every page
        // setStyleSheet replaces the former sheet, so the program's sheet is read back and
        // extended. The opaque ground gives translucent text colours the same backdrop under both
        // labels.
        page.setStyleSheet(page.styleSheet() + QStringLiteral("QWidget { background:#121212; }"));
        auto* row = new QHBoxLayout(&page);
        // Chinese, Latin letters and digits together make the comparison cover font fallback as
        // well as the first font family.
        const QString text = QString::fromUtf8("登录 OrvanEng 0123");
        QLabel* made = makeLabel(text, color, pixelSize, weight);
        auto* sheet = new QLabel(text);
        // The default format guesses whether a text is rich text; fixing it takes that guess out
        // of the comparison.
        sheet->setTextFormat(Qt::PlainText);
        sheet->setStyleSheet(
            QStringLiteral("color:%1; font-size:%2px; font-weight:%3; background:transparent;")
                .arg(color)
                .arg(pixelSize)
                .arg(weight));
        row->addWidget(made);
        row->addWidget(sheet);
        page.show();
        // A style sheet reaches a widget's palette() and font() when the widget is polished, which
        // happens at the latest on showing it. Read earlier, the values of the sheet label could
        // still be the defaults.
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QCOMPARE(cssColor(color), sheet->palette().color(QPalette::WindowText));
        QCOMPARE(made->palette().color(QPalette::WindowText), sheet->palette().color(QPalette::WindowText));
        QCOMPARE(made->font().pixelSize(), sheet->font().pixelSize());
        QCOMPARE(made->font().weight(), sheet->font().weight());
        QCOMPARE(made->font().families(), sheet->font().families());
        QCOMPARE(made->sizeHint(), sheet->sizeHint());
        // The pixels on the page, each label over the page's ground.
        made->setFixedSize(sheet->sizeHint());
        // Images of different sizes never compare equal, and the row layout may have given the two
        // labels different widths. Both therefore get one fixed size.
        sheet->setFixedSize(sheet->sizeHint());
        // New fixed sizes become geometry only when the layout runs again, normally in a later
        // event. Running it now makes the geometry() calls below return the final rectangles.
        page.layout()->activate();
        const QImage drawnByMade = page.grab(made->geometry()).toImage();
        const QImage drawnBySheet = page.grab(sheet->geometry()).toImage();
        // Two null images are equal, so the comparison below could succeed on nothing. The centre
        // pixel of an empty image has an invalid colour, which stops that case here.
        QVERIFY(drawnByMade.pixelColor(drawnByMade.rect().center()).isValid());
        QCOMPARE(drawnByMade, drawnBySheet);
    }

    // The expected texts are in lower case and keep their blanks and line breaks. An apostrophe or
    // hyphen inside a word survives while other ASCII punctuation goes; the rows mostly probe
    // where "inside a word" ends.
    void removePunctuation_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("apostrophe kept") << QStringLiteral("Don't stop!") << QStringLiteral("don't stop");
        QTest::newRow("hyphen words")
            << QStringLiteral("well-known, e-mail") << QStringLiteral("well-known e-mail");
        // The apostrophe before n follows a blank and goes; the one after n follows a letter and
        // stays, although a blank comes next.
        QTest::newRow("rock n roll") << QStringLiteral("rock 'n' roll") << QStringLiteral("rock n' roll");
        QTest::newRow("underscore once")
            << QStringLiteral("snake_case_name") << QStringLiteral("snake_casename");
        QTest::newRow("typographic apostrophe") << QString::fromUtf8("don\u2019t") << QStringLiteral("dont");
        QTest::newRow("symbols") << QString::fromUtf8("100% \u20AC5") << QStringLiteral("100 5");
        QTest::newRow("chinese punctuation")
            << QString::fromUtf8("你好，世界！") << QString::fromUtf8("你好世界");
        // Between a digit and a letter the hyphen goes, unlike the one between two letters in
        // "well-known".
        QTest::newRow("digit hyphen") << QStringLiteral("3-D") << QStringLiteral("3d");
        QTest::newRow("em dash word") << QString::fromUtf8("A\u2014B") << QString::fromUtf8("a\u2014b");
        // The full-width letters disappear but the blank behind them stays: the result is not
        // trimmed.
        QTest::newRow("full-width letters go") << QString::fromUtf8("ＡＢ ok") << QStringLiteral(" ok");
        QTest::newRow("line breaks stay") << QStringLiteral("Hi.\nYou?") << QStringLiteral("hi\nyou");
        // The input itself looks like a placeholder. It must come out as ordinary lower-case text
        // and must not be exchanged for the apostrophe word that follows it.
        QTest::newRow("token text in input")
            << QStringLiteral("APOSTROPHEPLACEHOLDER0 it's") << QStringLiteral("apostropheplaceholder0 it's");
        // If kept words are parked under numbered placeholders, a digit directly behind the word
        // runs into that number. These words must come back with their digits untouched.
        QTest::newRow("word followed by digits")
            << QStringLiteral("it's0 a's1") << QStringLiteral("it's0 a's1");
        QString many, manyExpected;
        // Builds "wa'x, wb'x, " and so on up to "wl'x, "; the commas go and the blanks stay, the
        // last one included. Twelve words reach the two-digit indexes 10 and 11, whose text begins
        // with that of index 1, so a replacement by mere prefix would show up here.
        for (int i = 0; i < 12; ++i) {
            many += QStringLiteral("w%1'x, ").arg(QChar('a' + i));
            manyExpected += QStringLiteral("w%1'x ").arg(QChar('a' + i));
        }
        QTest::newRow("eleven and more apostrophe words") << many << manyExpected;
    }
    void removePunctuation() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(StringExtension::removePunctuation(text), expected);
    }

    // Time is moved by hand, so no real waiting is involved. The taps fall at 0, 150 and 250 ms:
    // the first counts, the second is dropped, the third counts. The third comes only 100 ms after
    // the dropped one, so a dropped tap must not start the interval again.
    void throttledTap() {
        TestClock clock;
        int taps = 0;
        TapArea area(nullptr, [&] { ++taps; });
        area.resize(40, 40);
        QTest::mouseClick(&area, Qt::LeftButton);
        clock.advanceMs(150);
        QTest::mouseClick(&area, Qt::LeftButton);
        QCOMPARE(taps, 1);
        clock.advanceMs(100); // 250 ms after the accepted tap
        QTest::mouseClick(&area, Qt::LeftButton);
        QCOMPARE(taps, 2);
    }

    // The limit counts the characters kept, not the length of the result: eleven characters become
    // ten plus three dots, thirteen in all. A text of exactly ten is left alone.
    void truncateNickname() {
        QCOMPARE(TextUtils::truncate(QStringLiteral("12345678901"), 10), QStringLiteral("1234567890..."));
        QCOMPARE(TextUtils::truncate(QStringLiteral("1234567890"), 10), QStringLiteral("1234567890"));
    }

    // The call passes only the content and the width, so the margins of 10 and the height of 70
    // are what a card has when its caller asks for nothing more. The card has no parent, hence the
    // unique_ptr.
    void cardPadsByTenByDefault() {
        std::unique_ptr<QWidget> card(WidgetExtension::addCard(new QLabel(QStringLiteral("x")), 310));
        QCOMPARE(card->layout()->contentsMargins(), QMargins(10, 10, 10, 10));
        QCOMPARE(card->width(), 310);
        QCOMPARE(card->height(), 70);
    }

    // Follows one field through gaining focus, typing, losing focus and being destroyed. The whole
    // list of events is compared each time, so a repeated true or false fails as well as a missing
    // one.
    void inputFieldReportsFocusAndReleasesKeysWhenDestroyed() {
        QList<bool> blocking;
        auto sub = eventBus().listen(events::keyMappingBlocking, [&](bool v) { blocking << v; });
        QWidget window;
        // Focus can only move away if there is another widget to take it.
        auto* other = new QLineEdit(&window);
        QStringList changes;
        auto* field = new OvInputField(
            QString::fromUtf8("请输入文件夹名称"), [&](const QString& t) { changes << t; }, {}, &window);
        field->move(0, 40);
        window.show();
        // Being exposed would not do here: a widget has keyboard focus only while its window is
        // the active one.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTRY_VERIFY(field->lineEdit()->hasFocus()); // takes the focus after its first frame
        QTRY_COMPARE(blocking, QList<bool>{true});
        QTest::keyClicks(field->lineEdit(), QStringLiteral("ab"));
        QCOMPARE(changes, (QStringList{QStringLiteral("a"), QStringLiteral("ab")}));
        other->setFocus();
        QTRY_COMPARE(blocking, (QList<bool>{true, false}));
        field->lineEdit()->setFocus();
        QTRY_COMPARE(blocking.size(), 3);
        // The closing false must be sent even though the field never loses focus in the ordinary
        // way. Otherwise listeners would go on treating key mapping as blocked by a field that no
        // longer exists.
        delete field; // destroyed while focused
        QTRY_COMPARE(blocking, (QList<bool>{true, false, true, false}));
    }

    // The field's box and border are drawn whatever name its caller gives it.
    void inputFieldDrawsItsBox_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("its own name") << QString();
        // A style rule that selects by object name stops matching once setObjectName gives the
        // widget another name. This row makes sure that the drawing does not depend on such a
        // rule.
        QTest::newRow("named by a caller") << QStringLiteral("newFolderInput");
    }
    void inputFieldDrawsItsBox() {
        QFETCH(QString, name);
        QWidget window;
        // A sheet without a selector also applies to child widgets, so the field's own colours
        // have to win over this one. The colour differs from both expected ones, which tells a
        // missing box from a drawn one.
        window.setStyleSheet(QStringLiteral("background:#101010;"));
        auto* field = new OvInputField(QString::fromUtf8("请输入文件夹名称"), {}, {}, &window);
        if (!name.isEmpty()) field->setObjectName(name);
        // The sampled points follow from this size: 150 is half the width and 22 half the height,
        // so the border is read in the middle of its sides, away from the corners. Changing the
        // size means moving the points.
        field->setGeometry(10, 10, 300, 44);
        window.resize(320, 64);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage picture = field->grab().toImage();
        QCOMPARE(picture.pixelColor(150, 0), QColor(0x00, 0x82, 0xF9));                    // top border
        QCOMPARE(picture.pixelColor(0, 22), QColor(0x00, 0x82, 0xF9));                     // left border
        QCOMPARE(picture.pixelColor(8, 22), QColor(0x24, 0x24, 0x25));                     // the box
        QCOMPARE(picture.pixelColor(150, picture.height() - 1), QColor(0x00, 0x82, 0xF9)); // bottom
    }

    // The widget is built with a text alone. findChild also returns hidden children, so the second
    // check demands that no button exists at all, not merely that none is shown.
    void emptyWidgetWithoutAction() {
        EmptyWidget empty(QString::fromUtf8("暂无数据"));
        QCOMPARE(empty.findChild<QLabel*>(QStringLiteral("emptyText"))->text(),
                 QString::fromUtf8("暂无数据"));
        QVERIFY(!empty.findChild<QPushButton*>());
    }

    // Covers the life of a pushed page: back() hands its map to the callback given to push(), the
    // pop shows at once in depth(), and the callback and the deletion of the page follow from the
    // event loop in that order.
    void nestedNavigatorHandsResultsBack() {
        NestedNavigator nav(new QLabel(QStringLiteral("root")));
        QVariantMap got;
        int calls = 0;
        QPointer<QLabel> detail = new QLabel(QStringLiteral("detail"));
        bool resultBeforeDestroyed = false;
        // destroyed is emitted from the page's destructor, so this records whether the callback
        // had already run by then. Looking at calls after the deletion could not show the order.
        connect(detail, &QObject::destroyed, [&] { resultBeforeDestroyed = calls == 1; });
        nav.push(detail, [&](const QVariantMap& r) {
            got = r;
            ++calls;
        });
        QCOMPARE(nav.depth(), 2);
        QVERIFY(nav.back({{QStringLiteral("refresh"), true}}));
        // The result arrives in a later step, after the pop, and before the page goes.
        QCOMPARE(calls, 0);
        QCOMPARE(nav.depth(), 1);
        // The QPointer turns null when the page is deleted, so this waits for the last step; the
        // checks after it need no waiting of their own.
        QTRY_VERIFY(!detail);
        QCOMPARE(calls, 1);
        QVERIFY(resultBeforeDestroyed);
        QCOMPARE(got.value(QStringLiteral("refresh")).toBool(), true);
        QVERIFY(!nav.back()); // the root stays
        nav.push(new QLabel(QStringLiteral("a")));
        auto* only = new QLabel(QStringLiteral("only"));
        nav.pushAndRemoveAll(only);
        QCOMPARE(nav.depth(), 1);
        QCOMPARE(nav.currentWidget(), only);
        // The new label is a child of the current page, so of() has to find the navigator from a
        // widget deeper inside a page. The page owns the label.
        QCOMPARE(NestedNavigator::of(new QLabel(only)), &nav);
    }

    // ---- Countries ----

    void countryTable() {
        const auto& table = Country::countries();
        QCOMPARE(table.size(), 218);
        QCOMPARE(table.first().toString(),
                 QStringLiteral("Country(name: 中国, en: China, code: CN, phone: 86)"));
        // A set drops duplicates, so a size equal to that of the table shows that no country code
        // occurs twice. Adding a country changes both counts and the one in the picker cases.
        QSet<QString> codes;
        for (const Country& c : table)
            codes.insert(c.code);
        QCOMPARE(codes.size(), 218);
        QCOMPARE(Country::byPhone(QStringLiteral("1"))->name, QString::fromUtf8("美国/加拿大"));
        // Calling codes are compared as a whole: 1939 must give its own entry and not the one for
        // 1, with which it begins.
        QCOMPARE(Country::byPhone(QStringLiteral("1939"))->code, QStringLiteral("PR"));
    }

    void countrySearch_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("codes");
        // A calling code matches at any place in it: besides 86 itself the search finds, for
        // instance, Kiribati with 686 and Slovenia with 386.
        QTest::newRow("calling code 86")
            << QStringLiteral("86") << QStringList{"CN", "KI", "KN", "SI", "TT", "TW"};
        QTest::newRow("code cn") << QStringLiteral("cn") << QStringList{"CN"};
        QTest::newRow("upper-case code with blanks") << QStringLiteral("  CN ") << QStringList{"CN"};
        // Names match by part too, so every entry whose Chinese name contains these two characters
        // is found, not only CN.
        QTest::newRow("Chinese name") << QString::fromUtf8("中国") << QStringList{"CN", "HK", "MO", "TW"};
        QTest::newRow("English names are not searched") << QStringLiteral("Germany") << QStringList{};
    }
    void countrySearch() {
        QFETCH(QString, text);
        QFETCH(QStringList, codes);
        QStringList got;
        for (const Country& c : CountryPicker::search(Country::countries(), text))
            got << c.code;
        // Sorting takes the order of the table out of the comparison. The codes expected in a row
        // must therefore be written in alphabetical order.
        got.sort();
        QCOMPARE(got, codes);
    }

    void blankSearchShowsTheWholeTable() {
        QCOMPARE(CountryPicker::search(Country::countries(), QStringLiteral("   ")).size(), 218);
    }

    // The picker keeps its search text apart from the sheet that shows it. Closing and reopening
    // the sheet resets the field and the list, yet the kept text can still be applied by tapping
    // the search symbol.
    void choosingACountryAndTheKeptSearchText() {
        OverlayWindow w;
        std::optional<Country> chosen;
        CountryPicker picker(Country::countries(), [&](const Country& c) { chosen = c; });
        QCOMPARE(picker.collapsedText(), QStringLiteral("+86"));
        picker.showCountryPicker();
        QVERIFY(picker.sheet());
        QCOMPARE(picker.list()->count(), 218);
        QTest::keyClicks(picker.searchField(), QStringLiteral("ch"));
        QCOMPARE(picker.searchText(), QStringLiteral("ch"));
        // The count is remembered instead of written as a number, because the later check only
        // needs the same filter to give the same result.
        const int filtered = picker.list()->count();
        QVERIFY(filtered < 218);
        // Closing finishes later, so the old sheet is watched until it is gone. Only then is it
        // certain that the list and field read below belong to the new sheet.
        QPointer<QWidget> sheet = picker.sheet();
        qobject_cast<ModalOverlay*>(sheet.data())->close();
        QTRY_VERIFY(!sheet);
        picker.showCountryPicker(); // opens with the whole table and an empty field
        QCOMPARE(picker.list()->count(), 218);
        QVERIFY(picker.searchField()->text().isEmpty());
        picker.onSearchSymbolTap(); // filters by the kept text again
        QCOMPARE(picker.list()->count(), filtered);
        const Country us = *Country::byPhone(QStringLiteral("1"));
        // One call has three effects, checked in turn: the collapsed text changes, the callback
        // receives the country, and the sheet closes by itself a little later.
        picker.choose(us);
        QCOMPARE(picker.collapsedText(), QStringLiteral("+1"));
        QCOMPARE(chosen->code, QStringLiteral("US"));
        QTRY_VERIFY(!picker.sheet());
    }

    // A search that finds nothing says so in place of an empty list; the next text that finds
    // something brings the list back.
    void searchWithoutResultShowsTheEmptyState() {
        OverlayWindow w;
        CountryPicker picker(Country::countries(), [](const Country&) {});
        picker.showCountryPicker();
        QTRY_VERIFY(picker.list()->isVisible());
        QVERIFY(!picker.emptyState()->isVisible());
        // English names are not searched, so this text finds nothing, while the Chinese name of
        // the same country, set further down, finds exactly one entry.
        QTest::keyClicks(picker.searchField(), QStringLiteral("Germany"));
        QCOMPARE(picker.list()->count(), 0);
        QVERIFY(!picker.list()->isVisible());
        QVERIFY(picker.emptyState()->isVisible());
        auto* text = picker.emptyState()->findChild<QLabel*>(QStringLiteral("emptyText"));
        QVERIFY(text);
        QCOMPARE(text->text(), QString::fromUtf8("没有找到匹配的国家/地区"));
        // setText emits textChanged but not textEdited, so the filter also has to follow changes
        // that were not typed.
        picker.searchField()->setText(QString::fromUtf8("德国"));
        QCOMPARE(picker.list()->count(), 1);
        QVERIFY(picker.list()->isVisible());
        QVERIFY(!picker.emptyState()->isVisible());
        QPointer<QWidget> sheet = picker.sheet();
        qobject_cast<ModalOverlay*>(sheet.data())->close();
        QTRY_VERIFY(!sheet);
        QVERIFY(!picker.emptyState()); // went with the sheet
    }

    // ---- Markdown ----

    void markdownAgreementRendersItsTable() {
        MarkdownViewer viewer(QStringLiteral("assets/html/yhxy.md"),
                              QString::fromUtf8("# 用户协议\n\n加载失败，请检查网络连接"));
        QTRY_COMPARE(viewer.shownState(), QStringLiteral("document"));
        QVERIFY(!viewer.errorMessage());
        const QString text = viewer.browser()->toPlainText();
        QVERIFY(text.contains(QString::fromUtf8("用户协议")));
        QVERIFY(text.contains(QString::fromUtf8("学习资源"))); // a cell of the table
        // The cell text would also be there if the table were left as raw Markdown. A table in a
        // QTextDocument is a child frame of the root frame, so this check is the one that shows it
        // was really laid out as a table.
        QVERIFY(viewer.browser()->document()->rootFrame()->childFrames().size() >= 1);
    }

    void missingAssetShowsTheFallback() {
        // The fallback text is rendered like any other document, so the state is "document" here
        // too. Only errorMessage() tells that the asset could not be read.
        MarkdownViewer viewer(QStringLiteral("assets/html/none.md"),
                              QString::fromUtf8("# 隐私政策\n\n加载失败，请检查网络连接"));
        QTRY_COMPARE(viewer.shownState(), QStringLiteral("document"));
        QVERIFY(viewer.errorMessage().has_value());
        QVERIFY(viewer.browser()->toPlainText().contains(QString::fromUtf8("加载失败，请检查网络连接")));
    }

    void emptyContentShowsTheRetryView() {
        // With an empty fallback there is nothing to render in place of the missing asset, and
        // only then does the viewer change to its error state.
        MarkdownViewer viewer(QStringLiteral("assets/html/none.md"), QString());
        QTRY_COMPARE(viewer.shownState(), QStringLiteral("error"));
        QVERIFY(viewer.findChild<QPushButton*>(QStringLiteral("retryButton")));
    }

    void leavingWhileLoadingLeavesNothingBehind() {
        QStringList reported;
        // Collects what is reported as a failed task, so that an exception raised by the abandoned
        // load would show up in the list instead of passing unseen.
        GuardedScope::setHandler([&](std::exception_ptr, const QString& where) { reported << where; });
        QPointer<MarkdownViewer> left = new MarkdownViewer(QStringLiteral("assets/html/yhxy.md"), QString());
        // This second viewer loads the same asset and stays alive. It gives the slot something to
        // wait for, since the deleted one can no longer report any progress.
        MarkdownViewer stayed(QStringLiteral("assets/html/yhxy.md"), QString());
        delete left; // the read usually still runs on a worker (it may have finished already)
        // Both reads finish; the one of the page that was left resumes into nothing.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(10000));
        // An idle pool only means that the reads are over. The viewer takes up its result when the
        // event loop runs, so the state still has to be awaited.
        QTRY_COMPARE(stayed.shownState(), QStringLiteral("document"));
        QCoreApplication::processEvents();
        QVERIFY(!left);
        QCOMPARE(reported, QStringList());
        // The handler writes into a list that is local to this slot, so it has to be taken out
        // before the slot returns.
        GuardedScope::setHandler(nullptr);
    }
};

// The macro supplies main() with a QApplication, which the widgets need. As the class is declared
// in a .cpp file, its moc output has to be included below it, or the meta-object code would be
// missing at link time.
QTEST_MAIN(TestShellExtensions)
#include "test_shell_extensions.moc"
