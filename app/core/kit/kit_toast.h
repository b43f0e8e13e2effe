#pragma once
#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

namespace orvan {

// The UI kit's own toasts, separate from MessageManager's stack: a warning, a plain text with
// duration, width and line cap, and a loading indicator. Each is an overlay of the window that
// lets pointer events through and closes itself; it sits in the window's centre unless that
// covers a text field of the window, which it then leaves in sight.
class KitToast {
public:
    static QWidget* showWarning(const QString& text, int durationMs = 2000);
    static QWidget* showText(const QString& text, int durationMs = 2000, int maxWidth = 350,
                             int maxLines = 5);
    // One loading toast at a time; it ends after maxMs at the latest.
    static QWidget* showLoading(const QString& text = QString::fromUtf8("加载中..."), int maxMs = 10000);
    static void dismissLoading();
    // A snackbar with a title and a text at the bottom of the window.
    static QWidget* showSnackbar(const QString& title, const QString& text, int durationMs = 3000);
    static QWidget* currentLoading();
    // Where a toast of this size goes in the area: its centre, unless that covers one of the text
    // fields (inputs; edited, the one being typed in) or comes within 16 px of one. Then just
    // below the edited field (above it when there is no room below), else the free place just
    // below or above a field nearest the centre; where every place covers a field, by the edited
    // field all the same (the centre when none is edited).
    static QRect placeFor(const QSize& panel, const QRect& area, const QList<QRect>& inputs,
                          const QRect& edited = {});
};

} // namespace orvan
