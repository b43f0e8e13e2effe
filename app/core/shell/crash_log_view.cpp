/*
 * Lists the crash logs that CrashHandler keeps, shows their statistics, and draws the page that
 * ends a session with a message. The buttons that act on logs start coroutines; a load, a
 * successful clean or delete, and the test error go through loadCrashLogs, which fills files_ and
 * stats_ and lets render rebuild the widgets from them. The view can be destroyed while a
 * coroutine waits, so a QPointer to it is tested before its members are used again. Viewing and
 * exporting run inside sayingFailure, which turns an exception into a message on screen.
 */
#include "core/shell/crash_log_view.h"

#include "core/base/clock.h"
#include "core/base/crash_handler.h"
#include "core/base/host_channels.h"
#include "core/base/log.h"
#include "core/base/spawn.h"
#include "core/kit/kit_icons.h"
#include "core/kit/kit_toast.h"
#include "core/kit/modal_overlay.h"
#include "core/kit/overlay_host.h"
#include "core/kit/popup_keys.h"
#include "core/kit/view_extensions.h"
#include "core/kit/window_strip.h"
#include "core/session/prefs_manager.h"
#include "core/shell/router.h"

#include <QDateTime>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadialGradient>
#include <QScrollArea>
#include <QToolButton>
#include <QTransform>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>
#include <qcoro/qcorosignal.h>

#include <algorithm>

namespace orvan {
namespace {

QToolButton* toolButton(KitIcon icon, const QString& tooltip, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setIcon(QIcon(KitIcons::pixmap(icon, 20, QColor(0xE0, 0xE0, 0xE0))));
    b->setIconSize(QSize(20, 20));
    b->setToolTip(tooltip);
    b->setAccessibleName(tooltip);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(
        QStringLiteral("QToolButton { border:none; padding:6px; border-radius:6px; background:transparent; }"
                       "QToolButton:hover { background:#2A2A2A; }"));
    return b;
}

// The platform's save dialog (the file selector plug-in: Qt's own dialog, opened without a
// nested event loop); none when cancelled.
QCoro::Task<std::optional<QString>> chooseSavePath(QString suggestedName) {
    QVariantList args;
    args << QString::fromUtf8("保存") << suggestedName << QString::fromUtf8("JSON文件")
         << QVariant(QStringList{QStringLiteral("json")});
    const QString method = QStringLiteral("saveFile");
    const QVariant answer = co_await HostChannels::invoke(channel::fileSelector, method, args);
    if (answer.isNull() || answer.toString().isEmpty()) co_return std::nullopt;
    co_return answer.toString();
}

// Replaces whatever the file held with the text in UTF-8. On false, *error holds the file's
// reason; on true it is left untouched, so the result must be looked at first.
bool writeUtf8(const QString& path, const QString& text, QString* error) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = f.errorString();
        return false;
    }
    const QByteArray bytes = text.toUtf8();
    // The count is in bytes, not characters: "保存" is two characters but six bytes, so a full write
    // must match the size of the encoded array.
    if (f.write(bytes) != bytes.size()) {
        *error = f.errorString();
        return false;
    }
    return true;
}

QString describe(std::exception_ptr e) {
    return GuardedScope::describe(e);
}

} // namespace

CrashLogView::CrashLogView(SaveChooser chooser, QWidget* parent)
    : QWidget(parent), chooser_(chooser ? std::move(chooser) : SaveChooser(chooseSavePath)) {
    setObjectName(QStringLiteral("crashLogView"));
    // A QWidget subclass does not paint a style-sheet background by itself; without this attribute
    // the dark page colour would be missing.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#crashLogView { background:#121212; }"
                                 "#statsPanel, .crashCard { background:#1E1E1E; border-radius:10px; }"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(new WindowStrip);
    auto* col = new QVBoxLayout;
    col->setContentsMargins(20, 6, 20, 16);
    col->setSpacing(14);
    page->addLayout(col, 1);

    auto* bar = new QHBoxLayout;
    // The way back: the sign-in page, where every run begins.
    auto* back = toolButton(KitIcon::arrowRight, QString::fromUtf8("返回"), this);
    back->setObjectName(QStringLiteral("crashLogsBack"));
    back->setIcon(QIcon(KitIcons::pixmap(KitIcon::arrowRight, 18, QColor(0xBD, 0xBD, 0xBD))
                            .transformed(QTransform().rotate(180))));
    connect(back, &QToolButton::clicked, this, [] {
        if (Router* router = Router::instance()) router->replaceAll(routes::login);
    });
    bar->addWidget(back);
    bar->addWidget(makeLabel(QString::fromUtf8("崩溃日志管理"), QStringLiteral("#FFFFFF"), 20, 700));
    bar->addStretch(1);
    auto* refresh = toolButton(KitIcon::refresh, QString::fromUtf8("刷新"), this);
    auto* clean = toolButton(KitIcon::cleanup, QString::fromUtf8("清理旧日志"), this);
    auto* exportAll = toolButton(KitIcon::exportFile, QString::fromUtf8("导出所有日志"), this);
    auto* test = toolButton(KitIcon::bug, QString::fromUtf8("测试崩溃"), this);
    for (auto* b : {refresh, clean, exportAll, test})
        bar->addWidget(b);
    col->addLayout(bar);
    // A QCoro task starts running when it is called, so each of these handlers runs its action up
    // to the first real wait inside the click itself; spawn receives a task already under way.
    connect(refresh, &QToolButton::clicked, this,
            [this] { spawn(loadCrashLogs(), QString::fromUtf8("刷新崩溃日志")); });
    connect(clean, &QToolButton::clicked, this,
            [this] { spawn(cleanOldLogs(), QString::fromUtf8("清理旧日志")); });
    connect(exportAll, &QToolButton::clicked, this,
            [this] { spawn(exportAllLogs(), QString::fromUtf8("导出所有日志")); });
    connect(test, &QToolButton::clicked, this,
            [this] { spawn(triggerTestCrash(), QString::fromUtf8("测试崩溃")); });

    statsPanel_ = new QWidget;
    statsPanel_->setObjectName(QStringLiteral("statsPanel"));
    statsPanel_->setAttribute(Qt::WA_StyledBackground, true);
    col->addWidget(statsPanel_);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background:transparent; }"));
    auto* listHost = new QWidget;
    listLayout_ = new QVBoxLayout(listHost);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(10);
    placeholder_ = makeLabel(QString(), QStringLiteral("#9E9E9E"), 14);
    placeholder_->setAlignment(Qt::AlignCenter);
    scroll->setWidget(listHost);
    col->addWidget(scroll, 1);
    // render uses statsPanel_, listLayout_ and placeholder_, so it can run only after all three
    // are set. The load started next calls it again at once, with the loading text.
    render();
    spawn(loadCrashLogs(), QString::fromUtf8("加载崩溃日志"));
}

void CrashLogView::showMessage(const QString& title, const QString& text) {
    messages_.push_back({title, text});
    KitToast::showSnackbar(title, text);
}

// Files and statistics are collected in locals and put into the members together, once both calls
// have succeeded. If the statistics fail after the files arrived, the view keeps its old pair
// instead of mixing new files with old numbers.
QCoro::Task<void> CrashLogView::loadCrashLogs() {
    QPointer<CrashLogView> self(this);
    loading_ = true;
    render();
    bool failed = false;
    QString error;
    QList<QFileInfo> files;
    QVariantMap stats;
    try {
        files = co_await CrashHandler::getCrashLogFiles();
        stats = co_await CrashHandler::getCrashStats();
    } catch (...) {
        failed = true;
        error = describe(std::current_exception());
    }
    // The view may have been destroyed during either wait. The coroutine's locals outlive it, but
    // loading_ and the widgets do not, so nothing of the object may be used before this test.
    if (!self) co_return;
    loading_ = false;
    if (failed) {
        render(); // the previous list stays
        showMessage(QString::fromUtf8("错误"), QString::fromUtf8("加载崩溃日志失败: ") + error);
        co_return;
    }
    // Newest first; files with the same modification time keep the order in which CrashHandler
    // gave them.
    std::stable_sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return a.lastModified() > b.lastModified();
    });
    files_ = files;
    stats_ = stats;
    render();
}

// Finds the value by the object name that render gives it: for "平台" it looks up "stat_平台". An
// unknown label gives an empty string, and rewording a label in render changes the key needed
// here.
QString CrashLogView::statText(const QString& label) const {
    auto* value = statsPanel_->findChild<QLabel*>(QStringLiteral("stat_") + label);
    return value ? value->text() : QString();
}

QString CrashLogView::listPlaceholderText() const {
    // isHidden() tells whether the label itself was hidden, not whether it is on screen, so the
    // text is found even while the view is not shown.
    return placeholder_->isHidden() ? QString() : placeholder_->text();
}

namespace {
// Takes a widget out of the tree at once (so lookups no longer see it) and deletes it later.
void discard(QWidget* w) {
    // Deletion waits for the event loop because render can run inside the click of a button on the
    // very card it removes: deleteLog reaches the first render of loadCrashLogs without waiting in
    // between. Deleting at once would destroy the button while it is still emitting clicked.
    w->hide();
    w->setParent(nullptr);
    w->deleteLater();
}
} // namespace

void CrashLogView::render() {
    // Statistics: a fresh body each time.
    if (!statsPanel_->layout()) {
        auto* holder = new QVBoxLayout(statsPanel_);
        holder->setContentsMargins(0, 0, 0, 0);
    }
    // The old body must leave the tree now: statText searches by name, and with two labels of the
    // same name it could return the outdated one.
    if (statsBody_) discard(statsBody_);
    statsBody_ = new QWidget;
    statsPanel_->layout()->addWidget(statsBody_);
    auto* statsCol = new QVBoxLayout(statsBody_);
    statsCol->setContentsMargins(16, 12, 16, 14);
    statsCol->addWidget(makeLabel(QString::fromUtf8("崩溃统计信息"), QStringLiteral("#FFFFFF"), 16, 700));
    auto* statsRow = new QHBoxLayout;
    // A missing, null or empty value reads "未知", while the crash count falls back to 0. Before the
    // first load stats_ is empty, so the panel shows 0 and three times "未知".
    auto text = [this](const char* key) {
        const QVariant v = stats_.value(QString::fromUtf8(key));
        return v.isNull() || v.toString().isEmpty() ? QString::fromUtf8("未知") : v.toString();
    };
    const QList<QPair<QString, QString>> values = {
        {QString::fromUtf8("总崩溃次数"),
         QString::number(stats_.value(QStringLiteral("totalCrashes"), 0).toInt())},
        {QString::fromUtf8("应用版本"), text("appVersion")},
        {QString::fromUtf8("构建号"), text("buildNumber")},
        {QString::fromUtf8("平台"), text("platform")},
    };
    for (const auto& [label, value] : values) {
        auto* cell = new QVBoxLayout;
        cell->addWidget(makeLabel(label, QStringLiteral("#9E9E9E"), 12));
        auto* v = makeLabel(value, QStringLiteral("#FFFFFF"), 16, 600);
        v->setObjectName(QStringLiteral("stat_") + label);
        cell->addWidget(v);
        statsRow->addLayout(cell, 1);
    }
    statsCol->addLayout(statsRow);

    // The list.
    while (QLayoutItem* item = listLayout_->takeAt(0)) {
        if (item->widget() && item->widget() != placeholder_) discard(item->widget());
        delete item;
    }
    // While loading, the placeholder stands in for the cards even if files_ still holds the last
    // result. files_ is not cleared, which lets a failed load bring the old cards back.
    const bool showPlaceholder = loading_ || files_.isEmpty();
    placeholder_->setText(loading_ ? QString::fromUtf8("加载中...") : QString::fromUtf8("暂无崩溃日志"));
    placeholder_->setVisible(showPlaceholder);
    if (showPlaceholder) {
        listLayout_->addWidget(placeholder_);
    } else {
        for (const QFileInfo& f : files_)
            listLayout_->addWidget(buildCard(f));
    }
    listLayout_->addStretch(1);
}

// The button handlers keep their own copy of file, because the reference points into files_, which
// the next load replaces.
QWidget* CrashLogView::buildCard(const QFileInfo& file) {
    auto* card = new QWidget;
    card->setProperty("class", QStringLiteral("crashCard"));
    card->setObjectName(QStringLiteral("crashCard"));
    card->setAttribute(Qt::WA_StyledBackground, true);
    card->setStyleSheet(QStringLiteral("#crashCard { background:#1E1E1E; border-radius:10px; }"));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(14, 10, 10, 10);
    auto* icon = new QLabel;
    icon->setPixmap(KitIcons::pixmap(KitIcon::error, 22, QColor(0xE1, 0x2A, 0x5B)));
    row->addWidget(icon);
    auto* texts = new QVBoxLayout;
    auto* name = makeLabel(file.fileName(), QStringLiteral("#FFFFFF"), 14, 600);
    name->setObjectName(QStringLiteral("crashFileName"));
    texts->addWidget(name);
    texts->addWidget(makeLabel(QString::fromUtf8("修改时间: ") +
                                   file.lastModified().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                               QStringLiteral("#9E9E9E"), 12));
    row->addLayout(texts, 1);
    auto* view = toolButton(KitIcon::view, QString::fromUtf8("查看详情"), card);
    auto* exportOne = toolButton(KitIcon::exportFile, QString::fromUtf8("导出"), card);
    auto* remove = toolButton(KitIcon::remove, QString::fromUtf8("删除"), card);
    row->addWidget(view);
    row->addWidget(exportOne);
    row->addWidget(remove);
    connect(view, &QToolButton::clicked, this,
            [this, file] { spawn(viewLog(file), QString::fromUtf8("查看崩溃日志")); });
    connect(exportOne, &QToolButton::clicked, this,
            [this, file] { spawn(exportLog(file), QString::fromUtf8("导出崩溃日志")); });
    connect(remove, &QToolButton::clicked, this,
            [this, file] { spawn(deleteLog(file), QString::fromUtf8("删除崩溃日志")); });
    return card;
}

// A failed clean-up ends with a message and no reload; a failure of the reload itself is reported
// by loadCrashLogs.
QCoro::Task<void> CrashLogView::cleanOldLogs() {
    QPointer<CrashLogView> self(this);
    bool failed = false;
    QString error;
    try {
        co_await CrashHandler::cleanOldCrashLogs();
    } catch (...) {
        failed = true;
        error = describe(std::current_exception());
    }
    if (!self) co_return;
    if (failed) {
        showMessage(QString::fromUtf8("错误"), QString::fromUtf8("清理旧日志失败: ") + error);
        co_return;
    }
    co_await loadCrashLogs();
}

// Not a coroutine itself: saveAllLogs starts at this call, and an exception it throws is stored in
// its task until sayingFailure awaits it, so no try is needed here. viewLog and exportLog work the
// same way.
QCoro::Task<void> CrashLogView::exportAllLogs() {
    return sayingFailure(saveAllLogs(), QString::fromUtf8("导出所有崩溃日志失败: "));
}

QCoro::Task<void> CrashLogView::saveAllLogs() {
    QPointer<CrashLogView> self(this);
    const std::optional<QString> text = co_await CrashHandler::exportAllCrashLogs();
    if (!self) co_return;
    if (!text) {
        showMessage(QString::fromUtf8("提示"), QString::fromUtf8("没有崩溃日志可导出"));
        co_return;
    }
    // A clock reading of 1700000000000 suggests crash_logs_export_1700000000000.json, so exports
    // made at different milliseconds get different names.
    const QString suggested = QStringLiteral("crash_logs_export_%1.json").arg(Clock::instance().nowMs());
    co_await saveText(*text, suggested, QString::fromUtf8("所有崩溃日志已导出到: "));
}

// The strings are taken by value, so the suspended coroutine owns them while the user chooses a
// path. When the choice is cancelled or the view closes meanwhile, nothing is written.
QCoro::Task<void> CrashLogView::saveText(QString text, QString suggestedName, QString savedTo) {
    QPointer<CrashLogView> self(this);
    const std::optional<QString> path = co_await chooser_(suggestedName);
    if (!self || !path) co_return;
    QString error;
    // The throw passes through saveLog or saveAllLogs to sayingFailure, which puts its own prefix
    // before the reason; a message here as well would report the failure twice.
    if (!writeUtf8(*path, text, &error)) throw std::runtime_error(error.toStdString());
    showMessage(QString::fromUtf8("成功"), savedTo + *path);
}

// Awaiting the task is what rethrows its stored exception. The reason is turned into text inside
// the catch and shown after it; a failure that arrives once the view is gone shows no message.
QCoro::Task<void> CrashLogView::sayingFailure(QCoro::Task<void> action, QString failure) {
    QPointer<CrashLogView> self(this);
    QString error;
    try {
        co_await std::move(action);
        co_return;
    } catch (...) {
        error = describe(std::current_exception());
    }
    if (self) showMessage(QString::fromUtf8("错误"), failure + error);
}

// The exception is really thrown and caught on the spot, so the record gets its message and a
// stack trace while the application runs on. logError is spawned, not awaited, so the reload does
// not wait for the file.
QCoro::Task<void> CrashLogView::triggerTestCrash() {
    QString errorText;
    QString stack;
    try {
        throw std::runtime_error("这是一个测试崩溃，用于验证崩溃处理功能");
    } catch (const std::exception& e) {
        errorText = QString::fromUtf8(e.what());
        stack = GuardedScope::currentStackTrace();
    }
    const QVariantMap info{{QStringLiteral("testType"), QStringLiteral("manual")},
                           {QStringLiteral("triggeredBy"), QStringLiteral("CrashLogView._triggerTestCrash")}};
    spawn(CrashHandler::logError(QString::fromUtf8("测试崩溃"), errorText, stack, info),
          QString::fromUtf8("记录测试崩溃"));
    showMessage(QString::fromUtf8("测试"), QString::fromUtf8("测试崩溃已记录，请刷新查看"));
    co_await loadCrashLogs(); // the new file may not be listed yet
}

// Gives nullptr until a dialog has opened, and again once the overlay is destroyed, because
// detail_ is a QPointer and clears itself.
QWidget* CrashLogView::detailDialog() const {
    return detail_;
}

// When none comes back for an unreadable log, the message has already been shown, so callers just
// stop. A returned text also means the view still existed after the read; saveLog relies on that
// and calls saveText without a test of its own.
QCoro::Task<std::optional<QString>> CrashLogView::readLog(QFileInfo file) {
    QPointer<CrashLogView> self(this);
    std::optional<QString> text = co_await CrashHandler::readCrashLog(file);
    if (!self) co_return std::nullopt;
    if (!text) showMessage(QString::fromUtf8("错误"), QString::fromUtf8("无法读取崩溃日志"));
    co_return text;
}

QCoro::Task<void> CrashLogView::viewLog(QFileInfo file) {
    return sayingFailure(showLog(file), QString::fromUtf8("查看崩溃日志失败: "));
}

QCoro::Task<void> CrashLogView::showLog(QFileInfo file) {
    QPointer<CrashLogView> self(this);
    const std::optional<QString> text = co_await readLog(file);
    if (!self || !text) co_return;
    // Parsing comes before any widget is built, so text that is not valid JSON throws with nothing
    // to tear down, and sayingFailure reports it. ordered_json keeps the keys in the file's order,
    // and dump(2) indents by two spaces.
    const std::string pretty = nlohmann::ordered_json::parse(text->toStdString()).dump(2);

    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("crashDetail"));
    panel->setAttribute(Qt::WA_StyledBackground, true);
    panel->setStyleSheet(QStringLiteral("#crashDetail { background:#1E1E1E; border-radius:10px; }"));
    auto* col = new QVBoxLayout(panel);
    col->setContentsMargins(20, 16, 20, 16);
    col->addWidget(
        makeLabel(QString::fromUtf8("崩溃日志详情: ") + file.fileName(), QStringLiteral("#FFFFFF"), 16, 700));
    auto* body = new QPlainTextEdit;
    body->setObjectName(QStringLiteral("crashDetailText"));
    body->setReadOnly(true);
    body->setPlainText(QString::fromStdString(pretty));
    body->setStyleSheet(QStringLiteral("QPlainTextEdit { color:#E0E0E0; background:#121212; border:none;"
                                       " font-family:monospace; font-size:12px; }"));
    col->addWidget(body, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* close = new QPushButton(QString::fromUtf8("关闭"));
    auto* exportButton = new QPushButton(QString::fromUtf8("导出"));
    for (auto* b : {close, exportButton}) {
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(
            QStringLiteral("QPushButton { color:#FFFFFF; background:#2E2E30; border:none; border-radius:6px;"
                           " padding:6px 18px; font-size:14px; } QPushButton:hover { background:#0082F9; }") +
            PopupKeys::focusFrameRule());
        buttons->addWidget(b);
    }
    col->addLayout(buttons);
    auto* overlay = new ModalOverlay(panel, QColor(0, 0, 0, 138), false);
    // At most 900 by 700, and 40 pixels less than the window in each direction: a 1920 by 1080
    // window gives 900 by 700, an 800 by 600 one gives 760 by 560.
    overlay->setPanelSizer(
        [](const QSize& window) { return QSize(900, 700).boundedTo(window - QSize(40, 40)); });
    QPointer<ModalOverlay> guard(overlay);
    connect(close, &QPushButton::clicked, overlay, [guard] {
        if (guard) guard->close();
    });
    // The export belongs to the view, not to the overlay, so closing the dialog does not stop it.
    // exportLog is called first and takes its own copy of file before the dialog goes.
    connect(exportButton, &QPushButton::clicked, overlay, [this, self, guard, file] {
        if (self) spawn(exportLog(file), QString::fromUtf8("导出崩溃日志"));
        if (guard) guard->close();
    });
    if (!overlay->open()) co_return;
    detail_ = guard;
    // Esc closes it as "关闭" does; Tab moves between the log's text and the two buttons.
    OverlayHost::setEscapeAction(overlay, [guard] {
        if (guard) guard->close();
    });
    PopupKeys::install(overlay);
}

QCoro::Task<void> CrashLogView::exportLog(QFileInfo file) {
    return sayingFailure(saveLog(file), QString::fromUtf8("导出崩溃日志失败: "));
}

QCoro::Task<void> CrashLogView::saveLog(QFileInfo file) {
    // None when the log cannot be read or the view has closed.
    if (const std::optional<QString> text = co_await readLog(file))
        co_await saveText(*text, file.fileName(), QString::fromUtf8("崩溃日志已导出到: "));
}

// The removal runs up to the reload without a wait, so the members can be used directly. When it
// fails, the reason is shown and the list is left as it is.
QCoro::Task<void> CrashLogView::deleteLog(QFileInfo file) {
    QPointer<CrashLogView> self(this);
    QFile f(file.absoluteFilePath());
    if (!f.remove()) {
        showMessage(QString::fromUtf8("错误"), QString::fromUtf8("删除崩溃日志失败: ") + f.errorString());
        co_return;
    }
    showMessage(QString::fromUtf8("成功"), QString::fromUtf8("崩溃日志已删除"));
    co_await loadCrashLogs();
}

// Building this page already starts clearing the stored user data, before any button is pressed,
// so create it only when the session is really over.
AppError::AppError(QString message, AppErrorType, QWidget* parent)
    : QWidget(parent), message_(std::move(message)) {
    setObjectName(QStringLiteral("appError"));
    // Whatever the user does next, the stored sign-in is gone.
    spawn(PrefsManager::clearUserInfo(), QString::fromUtf8("错误页清除登录信息"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new WindowStrip);
    auto* panel = new QWidget;
    panel->setFixedWidth(280);
    auto* col = new QVBoxLayout(panel);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(14);
    auto* logo = new QLabel;
    logo->setPixmap(KitIcons::pixmap(KitIcon::logo, 100, QColor(0x00, 0x82, 0xF9)));
    logo->setFixedSize(100, 100);
    col->addWidget(logo, 0, Qt::AlignHCenter);
    auto* title = makeLabel(QString::fromUtf8("温馨提示"), QStringLiteral("#FFFFFF"), 22, 700);
    title->setAlignment(Qt::AlignCenter);
    col->addWidget(title);
    // Reads the member, because the parameter was moved into it and no longer holds the text. The
    // panel's fixed width of 280 is what makes a long message wrap.
    auto* text = makeLabel(message_, QStringLiteral("#BDBDBD"), 15);
    text->setObjectName(QStringLiteral("errorMessage"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    col->addWidget(text);
    col->addSpacing(10);
    auto* ok = new QPushButton(QString::fromUtf8("确定"));
    ok->setObjectName(QStringLiteral("errorOk"));
    ok->setCursor(Qt::PointingHandCursor);
    ok->setStyleSheet(
        QStringLiteral("QPushButton { color:#FFFFFF; background:#0082F9; border:none; border-radius:8px;"
                       " padding:10px; font-size:15px; }"));
    col->addWidget(ok);
    outer->addWidget(panel, 0, Qt::AlignCenter);
    connect(ok, &QPushButton::clicked, this, [] {
        if (Router* router = Router::instance()) router->replaceAll(routes::login);
    });
}

void AppError::paintEvent(QPaintEvent*) {
    // The page's own background with soft decorations in the corners.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(0x12, 0x12, 0x12));
    // The colour comes by value, so setAlpha changes only this copy. The outer stop keeps the hue
    // and loses just its opacity: the blue with alpha 70 fades to fully clear at the radius
    // without passing through another colour.
    auto glow = [&p](QPointF centre, qreal radius, QColor colour) {
        QRadialGradient g(centre, radius);
        g.setColorAt(0, colour);
        colour.setAlpha(0);
        g.setColorAt(1, colour);
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawEllipse(centre, radius, radius);
    };
    // The first three centres lie in corners, so only a quarter of each circle falls inside the
    // page. The last sits on the left edge and shows its right half, from 30 to 270 pixels down
    // (150 minus and plus 120).
    glow(QPointF(0, height()), 260, QColor(0x00, 0x82, 0xF9, 70));
    glow(QPointF(width(), 0), 240, QColor(0x6A, 0x4C, 0xFF, 60));
    glow(QPointF(width(), height()), 200, QColor(0x00, 0xC2, 0xA8, 45));
    glow(QPointF(0, 150), 120, QColor(0x00, 0x82, 0xF9, 50));
}

} // namespace orvan
