#pragma once
#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <optional>

class QStackedLayout;
class QTextBrowser;
class QLabel;

namespace orvan {

// A markdown document that ships as an asset, white on black, tables included, selectable,
// links inert. A document that cannot be read shows the caller's fallback text.
class MarkdownViewer : public QWidget {
    Q_OBJECT
public:
    MarkdownViewer(QString assetPath, QString fallbackText, QWidget* parent = nullptr);

    QCoro::Task<void> loadMarkdown();
    bool isLoading() const { return loading_; }
    QString content() const { return content_; }
    std::optional<QString> errorMessage() const { return error_; }
    // What the page shows: "loading", "document" or "error".
    QString shownState() const;
    QTextBrowser* browser() const { return browser_; }

    // Reads an asset of the application bundle ("assets/html/yhxy.md") as UTF-8 text.
    static QString readAsset(const QString& path);

private:
    void render();

    QString assetPath_;
    QString fallback_;
    bool loading_ = false;
    QString content_;
    std::optional<QString> error_;
    QStackedLayout* stack_;
    QWidget* loadingView_;
    QTextBrowser* browser_;
    QWidget* errorView_;
    QLabel* errorDetail_;
};

} // namespace orvan
