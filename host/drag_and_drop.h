#pragma once
// The drag-and-drop and clipboard plug-in, and the engine-context bridge it works through (the
// main window a drag starts from).
//
// "drag_and_drop":
//   startDrag({files: [absolute paths], text}) -> "copy", "move", "link" or "none": a drag of
//     the files (as file addresses) and the text from the main window, with the mouse button that
//     is down; the answer comes when the drop or the cancel has ended it
//   readClipboard -> {text, files}: the clipboard's text and the local files it holds
//   writeClipboard({files, text}) -> null
// "engine_context":
//   getWindow -> {windowId, title, devicePixelRatio}: the native window the drags start from
#include <QVariant>
#include <qcoro/qcorotask.h>

class QWidget;

namespace orvan::host {

QCoro::Task<QVariant> dragAndDropChannel(QWidget* window, QString method, QVariantList args);
QCoro::Task<QVariant> engineContextChannel(QWidget* window, QString method, QVariantList args);

} // namespace orvan::host
