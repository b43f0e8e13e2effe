#pragma once
#include <QString>
#include <QtGlobal>

namespace orvan {

// Texts the players show or store for numbers and times.
class PlayerText {
public:
    // The shortest decimal text that reads back as the same number, with at least one decimal
    // place: 0.5 -> "0.5", 1 -> "1.0", 1.25 -> "1.25", 35 -> "35.0". Speeds are shown and real
    // settings stored this way.
    static QString decimal(double value);
    // A play time: "mm:ss" below one hour, "hh:mm:ss" from one hour on; every field two digits,
    // truncated. Negative times show as 00:00.
    static QString time(qint64 milliseconds);
    // The reason in a player's failure text ("播放失败: 无法识别的文件格式" -> "无法识别的文件格式"),
    // for a page that says in its own words what failed.
    static QString failureReason(const QString& failure);
};

} // namespace orvan
