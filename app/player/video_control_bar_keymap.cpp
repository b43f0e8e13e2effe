/*
 * Holds the one table of default keys and turns it into rows for the help picture. The bar makes a
 * binding from each key of an entry, while helpRows joins the entry's keys into one caption, so a
 * key added to the table both acts and shows. Captions come from capText, except in the road rows,
 * which are appended as given.
 */
#include "video_control_bar_keymap.h"

#include <QKeySequence>

namespace orvan {

const QList<BarKeyBinding>& VideoControlBarKeymap::defaults() {
    static const QList<BarKeyBinding> keymap{
        {VideoAction::prevSentence,
         {LogicalKey(Qt::Key_Left), LogicalKey(Qt::Key_A)},
         QString::fromUtf8("上一句")},
        {VideoAction::nextSentence,
         {LogicalKey(Qt::Key_Right), LogicalKey(Qt::Key_D)},
         QString::fromUtf8("下一句")},
        {VideoAction::playPause, {LogicalKey(Qt::Key_Space)}, QString::fromUtf8("播放 / 暂停")},
        {VideoAction::resetSpeed, {LogicalKey(Qt::Key_0)}, QString::fromUtf8("恢复正常语速")},
        {VideoAction::fromSlowToFast,
         {LogicalKey(Qt::Key_S), LogicalKey(Qt::Key_Down)},
         QString::fromUtf8("从慢到快 开 / 关")},
        {VideoAction::circle,
         {LogicalKey(Qt::Key_W), LogicalKey(Qt::Key_Up)},
         QString::fromUtf8("单句循环 开 / 关")},
        // Esc first closes what is open over the video (a popup, the file panel).
        {VideoAction::exitFullScreen, {LogicalKey(Qt::Key_Escape)}, QString::fromUtf8("关闭弹窗 / 退出全屏")},
    };
    return keymap;
}

QString VideoControlBarKeymap::capText(const LogicalKey& key) {
    switch (key.key) {
    case Qt::Key_Left:
        return QString::fromUtf8("←");
    case Qt::Key_Right:
        return QString::fromUtf8("→");
    case Qt::Key_Up:
        return QString::fromUtf8("↑");
    case Qt::Key_Down:
        return QString::fromUtf8("↓");
    case Qt::Key_Space:
        return QString::fromUtf8("空格");
    case Qt::Key_Escape:
        return QStringLiteral("Esc");
    default:
        // Other keys take Qt's own name in the platform's native form, such as "A" for Key_A.
        return QKeySequence(key.key).toString(QKeySequence::NativeText);
    }
}

KeyHelpPicture::Keys VideoControlBarKeymap::helpRows(const QList<ShortcutConfig>& pageKeys,
                                                     const KeyHelpPicture::Keys& roadRows) {
    auto caps = [](const QList<LogicalKey>& keys) {
        QStringList texts;
        for (const LogicalKey& key : keys)
            texts << capText(key);
        return texts.join(QStringLiteral(" / "));
    };
    KeyHelpPicture::Keys rows;
    // Road rows bring their own Esc row, so the bar's is dropped when there are any. The first row
    // reads "← / A" beside its meaning.
    for (const BarKeyBinding& binding : defaults())
        if (roadRows.isEmpty() || binding.action != VideoAction::exitFullScreen)
            rows.append({caps(binding.keys), binding.meaning});
    // Joined with " / ", the keys of a combination would read as alternatives, so combinations are
    // left out, as are shortcuts without a meaning.
    for (const ShortcutConfig& shortcut : pageKeys)
        if (!shortcut.isCombination && !shortcut.meaning.isEmpty())
            rows.append({caps(shortcut.keys), shortcut.meaning});
    rows += roadRows;
    return rows;
}

} // namespace orvan
