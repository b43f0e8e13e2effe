// Cover pictures: the one image cache (addresses it refuses, the body cap, failures it
// remembers, shared downloads) and a grid of 5,000 videos that asks only for the covers near its
// viewport, none of them with the access token.
#include "catalogue/card_grid.h"
#include "catalogue/video_list.h"
#include "catalogue_harness.h"
#include "core/kit/app_style.h"
#include "core/kit/network_image.h"
#include "stand_in_picture.h"

#include <QPaintEvent>
#include <QScrollBar>
#include <QWheelEvent>

using namespace orvan;
using namespace orvan::test;

class TestCatalogueCovers : public QObject {
    Q_OBJECT

    std::unique_ptr<CatalogueHarness> h;

    QString storage(const QString& key) const {
        return QString::fromStdString(h->api->server.baseUrl()) + QStringLiteral("/oss/") + key;
    }
    int storageRequests() const {
        int n = 0;
        for (const RecordedRequest& r : h->api->server.requests())
            n += r.path.rfind("/oss/", 0) == 0 ? 1 : 0;
        return n;
    }
    static int visibleCards(CardGrid* grid) {
        int n = 0;
        for (int row = 0; row < grid->cards()->rowCount(); ++row)
            n += grid->visualRect(grid->cards()->index(row)).intersects(grid->viewport()->rect()) ? 1 : 0;
        return n;
    }

private Q_SLOTS:
    void init() { h = std::make_unique<CatalogueHarness>(); }
    void cleanup() {
        h.reset();
        NetworkImage::setLimits({});
    }

    void theCacheRefusesAndRemembers() {
        // Not http(s): no request at all.
        const int before = NetworkImage::requestsStarted();
        for (const char* address :
             {"", "file:///etc/passwd", "ftp://127.0.0.1/a.png", "data:image/png;base64,AA"})
            QVERIFY(!await(NetworkImage::fetch(QString::fromLatin1(address))));
        QCOMPARE(NetworkImage::requestsStarted(), before);
        // A missing object is asked once, then known.
        const QString missing = storage(QStringLiteral("catalogue/cover/missing.webp"));
        QVERIFY(!await(NetworkImage::fetch(missing)));
        QVERIFY(NetworkImage::failed(missing));
        QVERIFY(!await(NetworkImage::fetch(missing)));
        QCOMPARE(h->requestsTo("/oss/catalogue/cover/missing.webp"), 1);
        // A picture is kept: the second fetch sends nothing.
        const QString cover = storage(QStringLiteral("catalogue/cover/a.jpg"));
        QVERIFY(await(NetworkImage::fetch(cover)));
        QVERIFY(await(NetworkImage::fetch(cover)));
        QCOMPARE(h->requestsTo("/oss/catalogue/cover/a.jpg"), 1);
    }

    void overlappingFetchesShareOneDownload() {
        auto gate = h->api->server.hold("GET", "/oss/catalogue/cover/shared.jpg");
        const QString cover = storage(QStringLiteral("catalogue/cover/shared.jpg"));
        std::optional<QPixmap> first;
        std::optional<QPixmap> second;
        const auto fetchInto = [](QString url, std::optional<QPixmap>* out) -> QCoro::Task<void> {
            *out = co_await NetworkImage::fetch(url);
        };
        auto a = fetchInto(cover, &first);
        auto b = fetchInto(cover, &second);
        QVERIFY(gate->waitForHeld(1));
        gate->release();
        QTRY_VERIFY(first && second);
        QCOMPARE(h->requestsTo("/oss/catalogue/cover/shared.jpg"), 1);
    }

    void aBodyOverTheCapIsDropped() {
        NetworkImage::Limits limits;
        limits.maxBodyBytes = 64 * 1024;
        NetworkImage::setLimits(limits);
        ScriptedResponse big;
        big.contentType = "image/png";
        big.body = standInPicturePng() + std::string(200 * 1024, '\0');
        h->api->server.route("GET", "/oss/catalogue/cover/huge.png", big);
        const QString cover = storage(QStringLiteral("catalogue/cover/huge.png"));
        QVERIFY(!await(NetworkImage::fetch(cover)));
        QVERIFY(NetworkImage::failed(cover));
        // Within the cap the same picture loads.
        ScriptedResponse small;
        small.contentType = "image/png";
        small.body = standInPicturePng();
        h->api->server.route("GET", "/oss/catalogue/cover/small.png", small);
        QVERIFY(await(NetworkImage::fetch(storage(QStringLiteral("catalogue/cover/small.png")))));
    }

    // 5,000 videos: the covers asked for before any scroll stay within twice the visible cards,
    // a page down asks for the next ones, and no storage request carries the token.
    void aLargeFolderAsksOnlyForVisibleCovers() {
        h->api->setToken(QStringLiteral("secret-token"));
        h->api->server.route("GET", "/apic/resource/resourcelist", [](const RecordedRequest& r) {
            ScriptedResponse out;
            out.body =
                r.queryValue("fileId") == "L"
                    ? std::string(
                          R"([{"id":"big","pId":"L","name":"大文件夹","cover":"catalogue/cover/big.jpg"}])")
                    : StandInCatalogue::videoListJson("big", 5000);
            return out;
        });
        NewFileResourceDto level;
        level.id = QStringLiteral("L");
        level.name = QStringLiteral("Big");
        auto* list = h->show(new VideoList(6, QStringLiteral("L"), QString(), level));
        QTRY_COMPARE_WITH_TIMEOUT(int(list->visibleVideos().size()), 5000, 60000);
        CardGrid* grid = list->grid();
        QTRY_VERIFY(grid->coverRequests() > 0);
        QTRY_COMPARE(storageRequests(), grid->coverRequests());
        const int visible = visibleCards(grid);
        QVERIFY(visible > 0);
        QVERIFY2(
            grid->coverRequests() <= 2 * visible,
            qPrintable(QStringLiteral("%1 requests for %2 cards").arg(grid->coverRequests()).arg(visible)));
        const int firstPage = grid->coverRequests();
        grid->verticalScrollBar()->setValue(grid->viewport()->height() * 3);
        QTRY_VERIFY(grid->coverRequests() > firstPage);
        QVERIFY(grid->coverRequests() <= 4 * visible);
        QTRY_COMPARE(storageRequests(), grid->coverRequests());
        for (const RecordedRequest& r : h->api->server.requests()) {
            if (r.path.rfind("/oss/", 0) == 0)
                QVERIFY2(r.header("Authorization").empty(), r.target.c_str());
            else if (r.path.rfind("/apic/", 0) == 0)
                QVERIFY(!r.header("Authorization").empty());
        }
    }

    // The grid keeps each card drawn and copies it: the picture it copies follows the card (the
    // highlight's border, the progress, the cover once it arrives), and a wheel notch paints
    // only the strip that came into view, not the whole view again.
    void theGridDrawsEachCardOnceAndScrollsByStrips() {
        ScriptedResponse slow;
        slow.contentType = "image/png";
        slow.body = standInPicturePng();
        auto gate = h->api->server.hold("GET", "/oss/catalogue/cover/late.png");
        h->api->server.route("GET", "/oss/catalogue/cover/late.png", slow);
        // The application's sheet: the grid's frame is see-through there, as on the screens.
        qApp->setStyleSheet(AppStyle::rules());
        struct Unstyle {
            ~Unstyle() { qApp->setStyleSheet(QString()); }
        } unstyle;
        CardLook look;
        look.progress = CardLook::Progress::line;
        auto* grid = new CardGrid(look, &h->window->window);
        grid->setGeometry(0, 0, 1000, 420);
        grid->show();
        std::vector<CardItem> items;
        for (int i = 0; i < 60; ++i)
            items.push_back({QString::number(i), QStringLiteral("视频 %1").arg(i),
                             i == 0 ? storage(QStringLiteral("catalogue/cover/late.png")) : QString(), 0.0,
                             false, std::nullopt});
        grid->cards()->setItems(items);
        const auto shot = [grid] { return grid->viewport()->grab().toImage(); };
        QTRY_VERIFY(!grid->visualRect(grid->cards()->index(0)).isEmpty()); // laid out
        const QRect first = grid->visualRect(grid->cards()->index(0));
        QImage before = shot();
        const QColor accent(0x42, 0x85, 0xFE);
        // The border's middle on the card's left edge, and the cover's middle.
        const QPoint border(first.left() + 1, first.center().y());
        const QPoint coverMiddle(first.center().x(), first.top() + 40);
        QVERIFY(before.pixelColor(border) != accent);
        QVERIFY(grid->keptFaces() > 0);

        grid->cards()->setHighlighted(QStringLiteral("0"));
        QImage highlighted = shot();
        QCOMPARE(highlighted.pixelColor(border), accent);

        // The cover arrives: the card is drawn again with it.
        QVERIFY(gate->waitForHeld(1));
        gate->release();
        QTRY_VERIFY(NetworkImage::cached(storage(QStringLiteral("catalogue/cover/late.png"))).has_value());
        QTRY_VERIFY(shot().pixelColor(coverMiddle) != highlighted.pixelColor(coverMiddle));

        // A wheel notch: the view's pixels move, and the paint covers the new strip alone.
        struct Painted : QObject {
            QRegion region;
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::Paint) region += static_cast<QPaintEvent*>(e)->region();
                return false;
            }
        } painted;
        QCoreApplication::processEvents();
        grid->viewport()->installEventFilter(&painted);
        const QPointF at(grid->viewport()->width() / 2.0, grid->viewport()->height() / 2.0);
        QWheelEvent wheel(at, grid->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(grid->viewport(), &wheel);
        const int moved = grid->verticalScrollBar()->value();
        QVERIFY(moved > 0);
        QTRY_VERIFY(!painted.region.isEmpty());
        QVERIFY2(painted.region.boundingRect().height() <= moved + 2,
                 qPrintable(QStringLiteral("painted %1 rows for a scroll of %2")
                                .arg(painted.region.boundingRect().height())
                                .arg(moved)));
        grid->viewport()->removeEventFilter(&painted);
        delete grid;
    }
};

QTEST_MAIN(TestCatalogueCovers)
#include "test_catalogue_covers.moc"
