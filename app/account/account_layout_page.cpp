#include "account_layout_page.h"

#include "core/base/build_settings.h"
#include "core/base/log.h"
#include "core/base/spawn.h"
#include "core/kit/app_style.h"
#include "core/kit/kit_icons.h"
#include "core/kit/page_keys.h"
#include "core/kit/tap_area.h"
#include "core/kit/view_extensions.h"
#include "core/kit/window_strip.h"
#include "core/shell/app_controller.h"
#include "core/shell/app_setting.h"

#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>
#include <QVBoxLayout>

namespace orvan {

namespace {
[[maybe_unused]] const bool accountLayoutPageStyled =
    AppStyle::addRules(QStringLiteral("accountLayoutPage"),
                       QStringLiteral("#accountCard { background:#161616; border-radius:12px; }"));

// The picture side of the card: a deep blue field with soft light and the application's mark.
class PictureSide : public QWidget {
public:
    PictureSide() { setFixedSize(545, 526); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()).adjusted(0, 0, 12, 0), 12, 12);
        p.setClipPath(clip);
        QLinearGradient g(0, 0, width(), height());
        g.setColorAt(0, QColor(0x00, 0x4C, 0x96));
        g.setColorAt(1, QColor(0x0B, 0x14, 0x2A));
        p.fillRect(rect(), g);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x00, 0x82, 0xF9, 60));
        p.drawEllipse(QPointF(width() * 0.8, height() * 0.2), 160, 160);
        p.setBrush(QColor(0xFF, 0xFF, 0xFF, 18));
        p.drawEllipse(QPointF(width() * 0.15, height() * 0.9), 200, 200);
        p.drawPixmap(QPoint(width() / 2 - 48, height() / 2 - 110),
                     KitIcons::pixmap(KitIcon::logo, 96, Qt::white));
        QFont f = font();
        f.setPixelSize(30);
        f.setWeight(QFont::Bold);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRect(0, height() / 2, width(), 40), Qt::AlignCenter, QStringLiteral("OrvanEng"));
        f.setPixelSize(16);
        f.setWeight(QFont::Normal);
        p.setFont(f);
        p.setPen(QColor(255, 255, 255, 190));
        p.drawText(QRect(0, height() / 2 + 50, width(), 30), Qt::AlignCenter,
                   QString::fromUtf8("看视频，学英语"));
    }
};
} // namespace

AccountLayoutPage::AccountLayoutPage(const QString& title, QWidget* form, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("accountLayoutPage"));
    // The page paints every pixel of itself opaquely (the dark ground under the glow), so the
    // window, the root view and the router under it need not fill the same area first: on the
    // first start's sign-in page that was four full-window fills before the first frame.
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 5);
    col->setSpacing(0);

    strip_ = new WindowStrip;
    col->addWidget(strip_);

    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("accountCard"));
    card->setAttribute(Qt::WA_StyledBackground, true);
    card->setFixedSize(977, 526);
    auto* cardRow = new QHBoxLayout(card);
    cardRow->setContentsMargins(0, 0, 0, 0);
    cardRow->setSpacing(0);
    cardRow->addWidget(new PictureSide);
    auto* right = new QWidget;
    auto* rightCol = new QVBoxLayout(right);
    rightCol->setContentsMargins(56, 24, 56, 24);
    rightCol->setSpacing(0);
    auto* logo = new QLabel;
    logo->setPixmap(KitIcons::pixmap(KitIcon::logo, 40, QColor(0x00, 0x82, 0xF9)));
    rightCol->addWidget(logo, 0, Qt::AlignLeft);
    auto* titleLabel = makeLabel(title, QStringLiteral("#FFFFFF"), 32, 900);
    titleLabel->setObjectName(QStringLiteral("accountTitle"));
    rightCol->addSpacing(10);
    rightCol->addWidget(titleLabel);
    rightCol->addSpacing(40);
    rightCol->addWidget(form, 1);
    cardRow->addWidget(right, 1);
    col->addStretch(1);
    col->addWidget(card, 0, Qt::AlignCenter);
    col->addStretch(1);

    auto* footer = new QWidget;
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(0, 0, 0, 0);
    footerRow->setSpacing(0);
    footerRow->addStretch(1);
    const QString website = AppConfig::websiteUrl();
    if (website.isEmpty()) {
        // A build without a website setting shows the company alone rather than an empty link.
        footerRow->addWidget(
            makeLabel(QString::fromUtf8("Halvorn科技"), QStringLiteral("rgba(255,255,255,128)"), 12));
    } else {
        footerRow->addWidget(
            makeLabel(QString::fromUtf8("Halvorn科技(官网："), QStringLiteral("rgba(255,255,255,128)"), 12));
        auto* site = makeLabel(websiteLabel(website), QStringLiteral("#7FBFFF"), 12);
        QFont underlined = site->font();
        underlined.setUnderline(true);
        site->setFont(underlined);
        site->setCursor(Qt::PointingHandCursor);
        footerRow->addWidget(WidgetExtension::addGestureDetector(site, &AccountLayoutPage::openWebsite));
        footerRow->addWidget(makeLabel(QStringLiteral(")"), QStringLiteral("rgba(255,255,255,128)"), 12));
    }
    footerRow->addSpacing(5);
    versionLabel_ = makeLabel(versionLine({}, {}), QStringLiteral("rgba(255,255,255,128)"), 12);
    versionLabel_->setObjectName(QStringLiteral("accountVersion"));
    footerRow->addWidget(versionLabel_);
    footerRow->addStretch(1);
    col->addWidget(footer);
    if (auto* link = footer->findChild<TapArea*>())
        PageKeys::addButton(
            link, [link] { link->tap(); }, 4, [link] { return link->frameRect(); });

    // Tab walks the whole window in reading order: the window buttons, the form, the website
    // link; F6 moves between the three.
    PageKeys::install(this, [this, right, footer]() -> QList<QWidget*> { return {strip_, right, footer}; });

    spawn(init(), QStringLiteral("账号页面框架"));
}

QString AccountLayoutPage::versionLine(const QString& version, const QString& environment) {
    return QString::fromUtf8("版本号：") + version + QStringLiteral("(") + environment + QStringLiteral(")");
}

QString AccountLayoutPage::websiteAddress(const QString& setting) {
    return setting.startsWith(QStringLiteral("http")) ? setting : QStringLiteral("http://") + setting;
}

QString AccountLayoutPage::websiteLabel(const QString& setting) {
    QString label = setting;
    for (const QString& scheme : {QStringLiteral("https://"), QStringLiteral("http://")})
        if (label.startsWith(scheme)) return label.mid(scheme.size());
    return label;
}

WindowButtons* AccountLayoutPage::windowButtons() const {
    return strip_->windowButtons();
}

QString AccountLayoutPage::versionText() const {
    return versionLabel_->text();
}

QCoro::Task<void> AccountLayoutPage::init() {
    QPointer self(this);
    QString version = AppConfig::appVersion();
    if (AppController* app = AppController::app()) {
        co_await app->getVersion();
        if (!self) co_return;
        if (AppController* again = AppController::app()) version = again->version();
    }
    version_ = version;
    environment_ = SettingViewModel().environmentStr();
    versionLabel_->setText(versionLine(version_, environment_));
}

namespace {
AccountLayoutPage::UrlOpener& urlOpener() {
    static AccountLayoutPage::UrlOpener opener = [](const QUrl& url) {
        return QDesktopServices::openUrl(url);
    };
    return opener;
}
} // namespace

void AccountLayoutPage::setUrlOpener(UrlOpener opener) {
    urlOpener() = opener ? std::move(opener) : [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

void AccountLayoutPage::openWebsite() {
    const QUrl url(websiteAddress(AppConfig::websiteUrl()));
    if (!url.isValid() || url.host().isEmpty()) return; // an address that cannot be opened is ignored
    urlOpener()(url);
}

void AccountLayoutPage::paintEvent(QPaintEvent*) {
    // The full-window background: the dark ground with a faint blue glow behind the card. The
    // glow's colours are laid over the ground here, once, so that the gradient is opaque and the
    // window is painted in one pass that only writes its pixels; a fill of the ground and a blend
    // of the translucent glow over all of it made the largest part of the first frame's paint.
    // Both give the same pixels, to a step of rounding.
    const QColor ground(0x12, 0x12, 0x12);
    const auto overGround = [&ground](const QColor& glow) {
        const float a = glow.alphaF();
        return QColor::fromRgbF(glow.redF() * a + ground.redF() * (1 - a),
                                glow.greenF() * a + ground.greenF() * (1 - a),
                                glow.blueF() * a + ground.blueF() * (1 - a));
    };
    QPainter p(this);
    QRadialGradient glow(QPointF(width() / 2.0, height() / 2.0), qMax(width(), height()) * 0.6);
    glow.setColorAt(0, overGround(QColor(0x00, 0x82, 0xF9, 40)));
    glow.setColorAt(1, ground);
    p.fillRect(rect(), glow);
}

} // namespace orvan
