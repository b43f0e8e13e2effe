#include "account/country_picker.h"

#include "core/kit/kit_icons.h"
#include "core/kit/modal_overlay.h"
#include "core/kit/ov_input_field.h"
#include "core/kit/popup_keys.h"
#include "core/kit/tap_area.h"
#include "core/kit/view_extensions.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace orvan {

CountryPicker::CountryPicker(QList<Country> countries, std::function<void(const Country&)> onSelected,
                             std::optional<Country> initial, QWidget* parent)
    : QWidget(parent), countries_(std::move(countries)), onSelected_(std::move(onSelected)) {
    if (initial) {
        selected_ = *initial;
    } else {
        auto it = std::find_if(countries_.begin(), countries_.end(),
                               [](const Country& c) { return c.code == QLatin1String("CN"); });
        selected_ = it != countries_.end() ? *it : Country::countries().first();
    }
    visible_ = countries_;
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 14, 20, 14); // 19.5 / 14 / 20.5 / 14.5 on whole pixels
    row->setSpacing(11);
    code_ = makeLabel(QString(), QStringLiteral("#FFFCFE"), 14, 700);
    code_->setObjectName(QStringLiteral("countryCode"));
    row->addWidget(code_);
    auto* arrow = new QLabel;
    QPixmap pm(6, 5);
    pm.fill(Qt::transparent);
    {
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xFF, 0xFC, 0xFE));
        p.drawPolygon(QPolygonF({QPointF(0, 0), QPointF(6, 0), QPointF(3, 4.5)}));
    }
    arrow->setPixmap(pm);
    row->addWidget(arrow);
    refreshCollapsed();
}

QString CountryPicker::collapsedText() const {
    return QStringLiteral("+") + selected_.phone;
}

void CountryPicker::refreshCollapsed() {
    code_->setText(collapsedText());
}

QWidget* CountryPicker::sheet() const {
    return sheet_;
}

QList<Country> CountryPicker::search(const QList<Country>& countries, const QString& text) {
    if (text.trimmed().isEmpty()) return countries;
    const QString needle = text.toLower().trimmed();
    QList<Country> out;
    for (const Country& c : countries)
        if (c.name.toLower().contains(needle) || c.code.toLower().contains(needle) ||
            c.phone.contains(needle))
            out << c;
    return out;
}

void CountryPicker::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        showCountryPicker();
}

void CountryPicker::onSearchTextChanged(const QString& text) {
    visible_ = search(countries_, text);
    fillList();
}

void CountryPicker::onSearchSymbolTap() {
    onSearchTextChanged(searchText_);
    if (search_) search_->setFocus();
}

void CountryPicker::choose(const Country& country) {
    selected_ = country;
    refreshCollapsed();
    if (onSelected_) onSelected_(country);
    if (sheet_) sheet_->close();
}

void CountryPicker::setSelected(const Country& country) {
    selected_ = country;
    refreshCollapsed();
}

void CountryPicker::fillList() {
    if (!list_) return;
    list_->clear();
    list_->setVisible(!visible_.isEmpty());
    empty_->setVisible(visible_.isEmpty());
    for (const Country& c : visible_) {
        auto* item = new QListWidgetItem(list_);
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(16, 0, 16, 0);
        layout->setSpacing(16);
        auto* phone = makeLabel(QStringLiteral("+") + c.phone, QStringLiteral("#FFFCFE"), 14, 700);
        phone->setFixedWidth(64);
        layout->addWidget(phone);
        layout->addWidget(makeLabel(c.name, QStringLiteral("#FFFCFE"), 15), 1);
        if (c.code == selected_.code) {
            auto* check = new QLabel;
            check->setObjectName(QStringLiteral("selectedMark"));
            check->setPixmap(KitIcons::pixmap(KitIcon::check, 20, QColor(0x00, 0x82, 0xF9)));
            layout->addWidget(check);
        }
        item->setSizeHint(QSize(0, 48));
        item->setData(Qt::UserRole, c.code);
        list_->setItemWidget(item, row);
    }
}

void CountryPicker::showCountryPicker() {
    visible_ = countries_; // the stored search text is kept, the field starts empty
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("countrySheet"));
    panel->setAttribute(Qt::WA_StyledBackground, true);
    panel->setStyleSheet(QStringLiteral(
        "#countrySheet { background:#242425; border-top-left-radius:10px; border-top-right-radius:10px; }"
        "QListWidget { background:transparent; border:none; outline:none; }"
        "QListWidget::item:hover { background:#2E2E30; }"
        "QListWidget::item:selected { background:#34363A; }"));
    auto* col = new QVBoxLayout(panel);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(12, 12, 12, 12);
    searchRow->setSpacing(3);
    auto* symbol = new QLabel;
    symbol->setPixmap(KitIcons::pixmap(KitIcon::search, 20, QColor(0xBD, 0xBD, 0xBD)));
    auto* symbolTap = new TapArea(symbol, [this] { onSearchSymbolTap(); });
    symbolTap->setObjectName(QStringLiteral("searchSymbol"));
    symbolTap->setKeyboardReachable(4);
    searchRow->addWidget(symbolTap);
    search_ = new QLineEdit;
    search_->setPlaceholderText(QString::fromUtf8("搜索国家/地区"));
    search_->setFrame(false);
    search_->setStyleSheet(
        QStringLiteral("QLineEdit { color:#FFFFFF; background:transparent; border:none; font-size:14px; }"));
    searchRow->addWidget(search_, 1);
    col->addLayout(searchRow);
    list_ = new QListWidget;
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    col->addWidget(list_, 1);
    auto* empty = new EmptyWidget(QString::fromUtf8("没有找到匹配的国家/地区"));
    empty->setStyleSheet(QStringLiteral("#emptyWidget { background:transparent; }")); // the sheet's ground
    empty_ = empty;
    col->addWidget(empty_, 1);
    fillList();
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& t) {
        searchText_ = t;
        onSearchTextChanged(t);
    });
    // A click on a row, or Enter on the row that the arrow keys moved to, chooses that country.
    auto chooseRow = [this](QListWidgetItem* item) {
        if (!sheet_ || sheet_->isClosed()) return;
        const QString code = item->data(Qt::UserRole).toString();
        for (const Country& c : countries_)
            if (c.code == code) return choose(c);
    };
    connect(list_, &QListWidget::itemClicked, this, chooseRow);
    connect(list_, &QListWidget::itemActivated, this, chooseRow);
    auto* overlay = new ModalOverlay(panel, QColor(0, 0, 0, 138), true, ModalOverlay::Placement::bottom);
    overlay->setPanelSizer(
        [](const QSize& window) { return QSize(std::min(window.width(), 640), window.height() * 7 / 10); });
    QPointer<CountryPicker> self(this);
    overlay->setOnClosed([self] {
        if (!self) return;
        self->search_ = nullptr;
        self->list_ = nullptr;
        self->empty_ = nullptr;
    });
    if (!overlay->open()) return;
    sheet_ = overlay;
    PopupKeys::install(overlay);
    search_->setFocus();
}

} // namespace orvan
