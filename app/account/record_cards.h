#pragma once
// The card grids of the study history and the collections: groups of square cards (a day of the
// history with its title, or the one untitled group of a collection) painted by one widget in a
// scroll area. A card asks for its cover only when it is painted, so only the cards in view load
// pictures.
#include <QColor>
#include <QHash>
#include <QPixmap>
#include <QScrollArea>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace orvan {

struct RecordCard {
    QString coverUrl; // "" or not loadable: the drawn logo
    double progress = 0.0;
    QString name;
    int nameLines = 2;
    // The grey row under the name (the history): views and the learning time.
    std::optional<qint64> browseNum;
    QString timeText;
    // At the top left: the type badge on its colour, and a dark "已复习n次" badge beside it.
    QString typeBadge;
    QColor typeColor;
    QString reviewBadge;
    enum class ClassMark { none, music, study } classMark = ClassMark::none;
};

struct RecordGroup {
    QString title; // "" for none
    std::vector<RecordCard> cards;
};

class RecordCardSheet;
class TapArea;

// A mode button of the personal pages (a PersonalIcon and a label), a tap area that Tab reaches;
// blue while selected.
QWidget* personalModeButton(int icon, const QString& label, std::function<void()> onTap, TapArea** tapOut);
void setModeSelected(QWidget* button, bool selected);

class RecordCardView : public QScrollArea {
    Q_OBJECT
public:
    explicit RecordCardView(QWidget* parent = nullptr);

    void setGroups(std::vector<RecordGroup> groups);
    const std::vector<RecordGroup>& groups() const;
    // Cards per row for a page: the window's width over 230, at least 1.
    static int columnsFor(const QWidget* page);
    // Cards per row (at least 1); the same number again changes nothing.
    void setColumns(int columns);
    int columns() const;
    // The rectangle of a card in the view's viewport (empty when it has none), for tests.
    QRect cardRect(int group, int index) const;
    // Where the keyboard is (group, index), none before the first arrow key or Tab.
    std::optional<std::pair<int, int>> current() const;
    // Cover addresses asked for so far.
    int coverRequests() const;

Q_SIGNALS:
    // A card was tapped (a click that was no drag, through the tap throttle) or chosen with Enter.
    void cardTapped(int group, int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    RecordCardSheet* sheet_;
};

} // namespace orvan
