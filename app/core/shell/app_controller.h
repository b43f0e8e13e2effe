#pragma once
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

namespace orvan {

// The home page's tabs. Code switches on these names, never on numbers.
enum class AppPage { resource, wordAssociation, courseware, setting };

// The registered shell controller: current home tab and the application's version text.
class AppController : public QObject {
    Q_OBJECT
    Q_PROPERTY(int currentTab READ currentTabIndex NOTIFY currentTabChanged)
    Q_PROPERTY(QString version READ version NOTIFY versionChanged)
public:
    explicit AppController(QObject* parent = nullptr);

    AppPage currentTab() const { return currentTab_; }
    int currentTabIndex() const { return int(currentTab_); }
    QString version() const { return version_; }

    void switchTab(AppPage page);
    // Reads the application version from the package information into the version text.
    QCoro::Task<void> getVersion();
    void setVersion(const QString& version);

    // The registered instance (GetAppExtension::app).
    static AppController* app();

Q_SIGNALS:
    void currentTabChanged();
    void versionChanged();

private:
    AppPage currentTab_ = AppPage::resource;
    QString version_;
};

} // namespace orvan
