/*
 * Shows a markdown resource in a widget that switches between three pages: loading, document and
 * error. loadMarkdown() is a coroutine that reads the text on a worker thread and then stores
 * content_, error_ and loading_ back in the widget. render() picks the page from those three
 * fields alone, so they must be set before it is called. The constructor starts the first load and
 * the retry button starts another.
 */
#include "core/kit/markdown_viewer.h"

#include "core/base/log.h"
#include "core/base/spawn.h"
#include "core/kit/kit_icons.h"
#include "core/kit/view_extensions.h"

#include <QFile>
#include <QPushButton>
#include <QStackedLayout>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <stdexcept>

namespace orvan {

// Turns "./assets/a.md" into ":/assets/a.md", the path of a compiled-in Qt resource. A file that
// cannot be opened raises std::runtime_error with the path and Qt's reason. It touches no widget,
// which lets loadMarkdown() call it on a worker thread.
QString MarkdownViewer::readAsset(const QString& path) {
    QString resource = path;
    if (resource.startsWith(QStringLiteral("./"))) resource = resource.mid(2);
    QFile f(QStringLiteral(":/") + resource);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(("无法读取资源 " + path + ": " + f.errorString()).toStdString());
    return QString::fromUtf8(f.readAll());
}

MarkdownViewer::MarkdownViewer(QString assetPath, QString fallbackText, QWidget* parent)
    : QWidget(parent), assetPath_(std::move(assetPath)), fallback_(std::move(fallbackText)) {
    setObjectName(QStringLiteral("markdownViewer"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#markdownViewer { background:#000000; }"));
    // The stack holds the three pages; the widget pointers kept as members are what render() and
    // shownState() tell them apart by.
    stack_ = new QStackedLayout(this);

    loadingView_ = new QWidget;
    auto* lc = new QVBoxLayout(loadingView_);
    lc->addStretch(1);
    auto* spinner = new QLabel;
    // A still picture, not a turning spinner.
    spinner->setPixmap(KitIcons::pixmap(KitIcon::refresh, 32, Qt::white));
    lc->addWidget(spinner, 0, Qt::AlignHCenter);
    lc->addSpacing(16);
    lc->addWidget(makeLabel(QString::fromUtf8("正在加载内容..."), QStringLiteral("#FFFFFF"), 14), 0,
                  Qt::AlignHCenter);
    lc->addStretch(1);
    stack_->addWidget(loadingView_);

    browser_ = new QTextBrowser;
    // A clicked link would otherwise make the browser replace the document with the link's target.
    browser_->setOpenLinks(false);
    browser_->setOpenExternalLinks(false);
    browser_->setFrameShape(QFrame::NoFrame);
    // Replaces the browser's default flags, so text can be selected but links react neither to the
    // mouse nor to the keyboard.
    browser_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    browser_->setStyleSheet(
        QStringLiteral("QTextBrowser { background:#000000; color:#FFFFFF; font-size:14px; padding:16px; }"));
    browser_->document()->setDocumentMargin(16);
    stack_->addWidget(browser_);

    errorView_ = new QWidget;
    auto* ec = new QVBoxLayout(errorView_);
    ec->addStretch(1);
    auto* icon = new QLabel;
    icon->setPixmap(KitIcons::pixmap(KitIcon::error, 48, QColor(0xE5, 0x39, 0x35)));
    ec->addWidget(icon, 0, Qt::AlignHCenter);
    ec->addSpacing(16);
    ec->addWidget(makeLabel(QString::fromUtf8("加载失败，请重试"), QStringLiteral("#FFFFFF"), 16), 0,
                  Qt::AlignHCenter);
    // Kept as a member because render() fills in the reason of each failure.
    errorDetail_ = makeLabel(QString(), QStringLiteral("#9E9E9E"), 12);
    errorDetail_->setAlignment(Qt::AlignCenter);
    errorDetail_->setWordWrap(true);
    ec->addSpacing(8);
    ec->addWidget(errorDetail_);
    ec->addSpacing(16);
    auto* retry = new QPushButton(QString::fromUtf8("重新加载"));
    retry->setObjectName(QStringLiteral("retryButton"));
    retry->setCursor(Qt::PointingHandCursor);
    retry->setStyleSheet(QStringLiteral("QPushButton { color:#FFFFFF; background:#424242; border:none; "
                                        "border-radius:4px; padding:8px 20px; }"));
    ec->addWidget(retry, 0, Qt::AlignHCenter);
    ec->addStretch(1);
    stack_->addWidget(errorView_);
    // Runs the same load again. Its first step shows the loading page, which hides this button
    // until the load has ended.
    connect(retry, &QPushButton::clicked, this,
            [this] { spawn(loadMarkdown(), QString::fromUtf8("重新加载 Markdown")); });

    // Must stay last: the coroutine runs at once up to its first wait and calls render(), which
    // needs the stack and its pages.
    spawn(loadMarkdown(), QString::fromUtf8("加载 Markdown"));
}

// The stack has three pages, so whatever is neither loading nor document is the error page.
QString MarkdownViewer::shownState() const {
    if (stack_->currentWidget() == loadingView_) return QStringLiteral("loading");
    if (stack_->currentWidget() == browser_) return QStringLiteral("document");
    return QStringLiteral("error");
}

QCoro::Task<void> MarkdownViewer::loadMarkdown() {
    // The widget may be destroyed while the file is being read. This pointer then turns null,
    // while the coroutine's own locals live on.
    QPointer<MarkdownViewer> self(this);
    loading_ = true;
    render();
    // A copy for the worker, so that it never reads a member of the widget from another thread.
    const QString path = assetPath_;
    QString text;
    QString failure;
    bool failed = false;
    // The worker hands back the text or the failure's text (exceptions lose their message
    // when they cross the thread).
    // Named work and future: a lambda temporary inside a co_await expression is destroyed
    // twice by GCC 12.
    auto work = [path]() -> std::pair<bool, QString> {
        try {
            return {true, readAsset(path)};
        } catch (const std::exception& e) {
            return {false, QString::fromUtf8(e.what())};
        }
    };
    QFuture<std::pair<bool, QString>> reading = QtConcurrent::run(work);
    // The event loop keeps running during this wait. Until self is checked below, only locals may
    // be used.
    const auto result = co_await reading;
    if (result.first) {
        text = result.second;
    } else {
        failed = true;
        failure = result.second;
    }
    // Logged before the check, so a failure is recorded even when the page is gone.
    if (failed) Log::error(QString::fromUtf8("加载 Markdown 文件失败: ") + failure);
    if (!self) co_return; // the page was left meanwhile
    // After a failure both fields are set: the fallback text as content and the reason as error.
    // render() prefers content, so the error page appears only when the text to show is empty. A
    // readable but empty file leads there too, without a reason.
    content_ = failed ? fallback_ : text;
    error_ = failed ? std::optional<QString>(failure) : std::nullopt;
    loading_ = false;
    render();
}

namespace {
// The document's look: white text, headings 24 to 12, code on grey, grey table borders.
void styleDocument(QTextDocument* doc) {
    // Sizes in pixels for levels 1 to 6. The factor 0.75 below turns them into points at 96 dots
    // per inch: 24 becomes 18 points, 18 becomes 13.5.
    static const int headingSizes[] = {24, 20, 18, 16, 14, 12};
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        QTextCursor c(block);
        c.select(QTextCursor::BlockUnderCursor);
        // Level 0 means the block is not a heading.
        const int level = block.blockFormat().headingLevel();
        QTextCharFormat cf;
        cf.setForeground(Qt::white);
        if (level >= 1 && level <= 6) {
            cf.setFontPointSize(headingSizes[level - 1] * 0.75);
            cf.setFontWeight(QFont::Bold);
        }
        // Merging changes just the properties set in cf, so bold or italic words inside the block
        // keep their look.
        c.mergeCharFormat(cf);
        QTextBlockFormat bf = block.blockFormat();
        // Headings keep their normal line height; the other blocks get one and a half lines.
        if (level == 0) bf.setLineHeight(150, QTextBlockFormat::ProportionalHeight);
        if (bf.hasProperty(QTextFormat::BlockCodeFence) || block.blockFormat().nonBreakableLines())
            bf.setBackground(QColor(0x42, 0x42, 0x42));
        if (bf.hasProperty(QTextFormat::BlockQuoteLevel) &&
            bf.intProperty(QTextFormat::BlockQuoteLevel) > 0) {
            QTextCharFormat italic;
            italic.setFontItalic(true);
            c.mergeCharFormat(italic);
        }
        // Uses a fresh cursor without a selection. The selection in c also takes in the separator
        // before the block, so setting the format through c would change the previous block as
        // well.
        QTextCursor(block).setBlockFormat(bf);
    }
    // Visits the frames directly under the root; a table nested inside another frame is not
    // reached.
    for (QTextFrame* frame : doc->rootFrame()->childFrames()) {
        if (auto* table = qobject_cast<QTextTable*>(frame)) {
            QTextTableFormat tf = table->format();
            tf.setBorderBrush(QColor(0x75, 0x75, 0x75));
            tf.setBorder(1);
            tf.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
            tf.setCellSpacing(0);
            tf.setCellPadding(6);
            // Neighbouring cells share one line instead of drawing two side by side.
            tf.setBorderCollapse(true);
            table->setFormat(tf);
            // Row 0 is the header row, which a GitHub-style table begins with.
            for (int col = 0; col < table->columns(); ++col) {
                QTextTableCell head = table->cellAt(0, col);
                QTextCursor hc = head.firstCursorPosition();
                // Spans the cell from its first to its last position, so that the merge reaches
                // its whole text.
                hc.setPosition(head.lastCursorPosition().position(), QTextCursor::KeepAnchor);
                QTextCharFormat bold;
                bold.setFontWeight(QFont::Bold);
                hc.mergeCharFormat(bold);
            }
        }
    }
}
} // namespace

// The order of the tests is the rule: loading wins over content, and content wins over an error.
void MarkdownViewer::render() {
    if (loading_) {
        stack_->setCurrentWidget(loadingView_);
        return;
    }
    if (!content_.isEmpty()) {
        browser_->document()->setMarkdown(content_, QTextDocument::MarkdownDialectGitHub);
        // setMarkdown() builds the document anew and drops earlier formatting, so the styling has
        // to follow it each time.
        styleDocument(browser_->document());
        stack_->setCurrentWidget(browser_);
        return;
    }
    // The detail line is hidden when there is no reason to show, as with an empty file.
    errorDetail_->setVisible(error_.has_value());
    errorDetail_->setText(error_.value_or(QString()));
    stack_->setCurrentWidget(errorView_);
}

} // namespace orvan
