// The popups of the account pages with the keyboard alone: Tab reaches every button and field,
// the button it is on shows the focus frame, Enter presses it (heard by no key listener of the
// page), and Esc closes the popups that may be closed.
#include "account_fixture.h"
#include "popup_keys_walk.h"

#include "account/account_form_fields.h"
#include "account/check_update.h"
#include "account/country_picker.h"
#include "core/base/event_bus.h"
#include "core/base/spawn.h"
#include "core/kit/markdown_viewer.h"
#include "core/kit/popup_keys.h"

#include <QTest>

using namespace orvan;
using namespace orvan::test;

namespace {
ScriptedResponse updateAnswer() {
    ScriptedResponse r;
    r.status = 400;
    r.body = R"({"message":"请更新到最新版本:3.2.1","upgradeContent":"修复播放问题"})";
    return r;
}
} // namespace

class TestAccountPopupKeys : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keyboardAlone_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("escapeCloses");
        QTest::addColumn<QStringList>("stops");   // in Tab order, from where the keyboard starts
        QTest::addColumn<QString>("enterResult"); // what Enter on the last stop did
        QTest::newRow("update popup")
            << "update" << true << QStringList{"popup", "下次再说", "立即更新", "下次再说", "立即更新"}
            << "website opened, popup open";
        QTest::newRow("forced update popup")
            << "forced" << false << QStringList{"popup", "立即更新", "立即更新"}
            << "website opened, popup open";
        QTest::newRow("agreement popup")
            << "agreement" << true
            << QStringList{"popup", "QTextBrowser", "取消", "我已知晓", "QTextBrowser", "取消"} << "closed";
        // The search field has the keyboard; Tab on the list stands on its first row.
        QTest::newRow("country sheet")
            << "country" << true
            << QStringList{"QLineEdit", "QListWidget", "searchSymbol", "QLineEdit", "QListWidget"}
            << "first country chosen, closed";
    }
    void keyboardAlone() {
        QFETCH(QString, kind);
        QFETCH(bool, escapeCloses);
        QFETCH(QStringList, stops);
        QFETCH(QString, enterResult);
        AccountFixture f;
        KeyHandlerInstalled handler;
        QApplication::setActiveWindow(&f.window);
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        f.server.route("GET", "/apic/sys/checkversion2", updateAnswer());
        QList<QString> chosen;
        CountryPicker picker(Country::countries(), [&](const Country& c) { chosen << c.code; });
        auto open = [&]() -> QWidget* {
            if (kind == QLatin1String("country")) {
                picker.showCountryPicker();
            } else if (kind == QLatin1String("agreement")) {
                spawn(OvDialog::show(PrivacyView::create(), QString::fromUtf8("“OrvanEng”隐私协议")),
                      QStringLiteral("test"));
                if (!QTest::qWaitFor([] { return OvDialog::current(); })) return nullptr;
                auto* viewer = OvDialog::current()->findChild<MarkdownViewer*>();
                if (!QTest::qWaitFor([&] { return viewer->shownState() == QLatin1String("document"); }))
                    return nullptr;
            } else {
                spawn(CheckUpdate::show(kind == QLatin1String("forced")), QStringLiteral("test"));
                if (!QTest::qWaitFor(
                        [] { return CheckUpdate::current() && !CheckUpdate::current()->checking(); }))
                    return nullptr;
            }
            return OverlayHost::topCovering();
        };

        // Esc right after it opens.
        QPointer<QWidget> popup = open();
        QVERIFY(popup);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QCoreApplication::processEvents();
        QCOMPARE(OverlayHost::contains(popup), !escapeCloses);
        if (escapeCloses) {
            QTRY_VERIFY(!popup);
            popup = open();
            QVERIFY(popup);
        }

        walkTabStops(popup, stops);
        if (QTest::currentTestFailed()) return;

        int heard = 0;
        auto listening = eventBus().listen(events::keyMappingListening,
                                           [&](const KeyEventData& k) { heard += k.key == Qt::Key_Return; });
        const int openedBefore = f.opened.size();
        const bool onButton = PopupKeys::isPopupButton(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCoreApplication::processEvents();
        if (onButton) QCOMPARE(heard, 0); // the button alone takes it (a list's Enter goes on as any key)
        if (enterResult == QLatin1String("website opened, popup open")) {
            QCOMPARE(f.opened.size(), openedBefore + 1);
            QVERIFY(OverlayHost::contains(popup));
        } else {
            QTRY_VERIFY(!popup);
            if (kind == QLatin1String("country"))
                QCOMPARE(chosen, QList<QString>{Country::countries().first().code});
        }
    }
};

QTEST_MAIN(TestAccountPopupKeys)
#include "test_account_popup_keys.moc"
