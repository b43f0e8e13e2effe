#pragma once
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>

class QUrl;

class QLabel;

namespace orvan {

class WindowButtons;
class WindowStrip;

// The frame of the account pages: a strip to move and maximise the frameless window, a card
// with the picture side and the page's title and form, and the maker's line with the version.
class AccountLayoutPage : public QWidget {
    Q_OBJECT
public:
    AccountLayoutPage(const QString& title, QWidget* form, QWidget* parent = nullptr);
    // "版本号：" + version + "(" + environment + ")".
    static QString versionLine(const QString& version, const QString& environment);
    // The website setting with "http://" in front when it has no scheme.
    static QString websiteAddress(const QString& setting);
    // The address without its scheme, as the footer shows it.
    static QString websiteLabel(const QString& setting);
    QString versionText() const;
    WindowButtons* windowButtons() const;
    static void openWebsite();
    // The URL launcher (the desktop's browser); tests replace it. It answers whether it opened.
    using UrlOpener = std::function<bool(const QUrl&)>;
    static void setUrlOpener(UrlOpener opener);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QCoro::Task<void> init();
    QString version_;
    QString environment_;
    WindowStrip* strip_;
    QLabel* versionLabel_;
};

} // namespace orvan
