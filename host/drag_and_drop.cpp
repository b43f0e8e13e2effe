/*
 * Answers channel calls by method name, turning a {files, text} map into Qt mime data for a drag
 * or the clipboard, and clipboard data back into such a map. Both outgoing paths build their data
 * in one place, so they accept and refuse the same files. A drag is a coroutine that sets
 * everything up, lets the event loop run the drag, and resumes on a signal carrying the drop
 * action. Failures, unknown methods included, reach the caller as a ChannelError with a code and a
 * message.
 */
#include "drag_and_drop.h"

#include "host_api.h"

#include <QClipboard>
#include <QDrag>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <QWindow>

#include <qcoro/qcorosignal.h>

namespace orvan::host {
namespace {

ChannelError invalid(const QString& what) {
    return ChannelError(QStringLiteral("invalid_argument"), what);
}

// {files, text} as the data of a drag or of the clipboard. Files must exist and be named by
// absolute paths: a drop target receives them as file addresses.
QMimeData* contentOf(const QVariantMap& content) {
    QList<QUrl> urls;
    for (const QVariant& v : content.value(QStringLiteral("files")).toList()) {
        const QString path = v.toString();
        const QFileInfo info(path);
        // One bad path refuses the whole call. The check comes before the mime data is allocated,
        // so this throw leaks nothing.
        if (path.isEmpty() || !info.isAbsolute() || !info.exists())
            throw ChannelError(QStringLiteral("not_found"), QStringLiteral("文件不存在: ") + path);
        urls << QUrl::fromLocalFile(info.absoluteFilePath());
    }
    const QString text = content.value(QStringLiteral("text")).toString();
    auto* mime = new QMimeData;
    // Empty parts are not set, so a map with neither files nor text gives data without formats,
    // which startDrag tests for.
    if (!urls.isEmpty()) mime->setUrls(urls);
    if (!text.isEmpty()) mime->setText(text);
    return mime;
}

// What follows the pointer: the number of files, or the start of the text, on a dark pill.
QPixmap dragPicture(const QVariantMap& content, qreal ratio) {
    const int files = int(content.value(QStringLiteral("files")).toList().size());
    QFont font;
    font.setPixelSize(13);
    const QFontMetrics metrics(font);
    // Files win over text when both are present. Text is cut with an ellipsis at 220 pixels, which
    // keeps the pill narrow.
    const QString label =
        files > 0 ? QStringLiteral("%1 个文件").arg(files)
                  : metrics.elidedText(content.value(QStringLiteral("text")).toString(), Qt::ElideRight, 220);
    const QSize size(metrics.horizontalAdvance(label) + 24, 28);
    // The size is in logical pixels and the pixmap in device pixels: a label 76 wide gives 100 x
    // 28, so 200 x 56 at ratio 2. With the ratio set on the pixmap, the painting below uses
    // logical coordinates.
    QPixmap picture(size * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath pill;
    pill.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), 8, 8);
    p.fillPath(pill, QColor(0x1B, 0x1B, 0x1C, 220));
    p.setPen(Qt::white);
    p.setFont(font);
    p.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter, label);
    return picture;
}

QString actionName(Qt::DropAction action) {
    switch (action) {
    case Qt::CopyAction:
        return QStringLiteral("copy");
    case Qt::MoveAction:
        return QStringLiteral("move");
    case Qt::LinkAction:
        return QStringLiteral("link");
    // A cancelled drag reports Qt::IgnoreAction and ends up here.
    default:
        return QStringLiteral("none");
    }
}

// Carries the result from the timer callback to the waiting coroutine as a signal. Being declared
// in a source file, it needs the moc include at the end.
class DragEnd : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void ended(int action);
};

QCoro::Task<QVariant> startDrag(QWidget* window, QVariantMap content) {
    if (!window) throw ChannelError(QStringLiteral("unavailable"), QStringLiteral("没有主窗口"));
    QMimeData* mime = contentOf(content);
    if (mime->formats().isEmpty()) {
        // No QDrag owns the data yet, so it is deleted by hand; from setMimeData on, the drag owns
        // it.
        delete mime;
        throw invalid(QStringLiteral("没有可拖动的内容"));
    }
    auto* drag = new QDrag(window);
    drag->setMimeData(mime);
    drag->setPixmap(dragPicture(content, window->devicePixelRatioF()));
    // A negative hot spot puts the picture 12 pixels right of and below the pointer, so the
    // pointer does not cover it.
    drag->setHotSpot(QPoint(-12, -12));
    // Qt runs a drag in a loop of its own until the drop: it starts on the loop's next turn, so
    // this task waits for its end like for any other answer.
    DragEnd end;
    // The signal object lives in the coroutine's frame. If the task is destroyed during the drag,
    // this pointer turns null and the callback emits nothing.
    QPointer<DragEnd> endGuard(&end);
    QTimer::singleShot(0, window, [drag, endGuard] {
        const Qt::DropAction action =
            drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction);
        drag->deleteLater();
        if (endGuard) Q_EMIT endGuard->ended(int(action));
    });
    // The wait connects to the signal in the same loop turn, before the zero timer can fire, so
    // the end cannot be missed.
    const int action = co_await qCoro(&end, &DragEnd::ended);
    co_return actionName(Qt::DropAction(action));
}

} // namespace

QCoro::Task<QVariant> dragAndDropChannel(QWidget* window, QString method, QVariantList args) {
    if (method == QLatin1String("startDrag")) {
        const QVariantMap content = args.value(0).toMap(); // not a temporary in the awaited call
        co_return co_await startDrag(window, content);
    }
    if (method == QLatin1String("readClipboard")) {
        // Both keys are filled in first, so the answer has the same shape when the clipboard
        // offers no data.
        QVariantMap out{{QStringLiteral("text"), QString()}, {QStringLiteral("files"), QStringList()}};
        if (const QMimeData* mime = QGuiApplication::clipboard()->mimeData()) {
            out[QStringLiteral("text")] = mime->text();
            QStringList files;
            for (const QUrl& url : mime->urls())
                if (url.isLocalFile()) files << url.toLocalFile();
            out[QStringLiteral("files")] = files;
        }
        co_return out;
    }
    if (method == QLatin1String("writeClipboard")) {
        // The clipboard takes ownership of the data. A missing file throws before it is touched,
        // so its old content stays.
        QGuiApplication::clipboard()->setMimeData(contentOf(args.value(0).toMap()));
        co_return QVariant();
    }
    throw ChannelError(QStringLiteral("unknown_method"),
                       QStringLiteral("插件 drag_and_drop 不支持 ") + method);
}

QCoro::Task<QVariant> engineContextChannel(QWidget* window, QString method, QVariantList) {
    if (method == QLatin1String("getWindow")) {
        if (!window) throw ChannelError(QStringLiteral("unavailable"), QStringLiteral("没有主窗口"));
        co_return QVariantMap{{QStringLiteral("windowId"), qulonglong(window->winId())},
                              {QStringLiteral("title"), window->windowTitle()},
                              {QStringLiteral("devicePixelRatio"), window->devicePixelRatioF()}};
    }
    throw ChannelError(QStringLiteral("unknown_method"),
                       QStringLiteral("插件 engine_context 不支持 ") + method);
}

} // namespace orvan::host

#include "drag_and_drop.moc"
