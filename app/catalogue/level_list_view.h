#pragma once
// The shared design of the level lists (三千词, Orvan学, 大阅读): a header with the mode's
// title, one horizontal row of large level cards that scrolls by dragging, the current level
// that grows and turns from grey to colour with its first two folder entries and "更多", one
// highlighted entry for the whole row, and the last position marked when it is known.
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

class QHBoxLayout;
class QLabel;
class QScrollArea;
class QSpacerItem;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;

namespace orvan {

class LevelCard;
class ReloadPanel;

// One level as the row shows it.
struct LevelEntry {
    struct Folder {
        QString id;
        QString name;
        QString coverUrl; // "" when the folder has no cover
    };
    QString id;
    QString name;
    std::vector<Folder> folders;
};

struct LevelListLook {
    QString title;
    QString tagline;
    QSize cardSize;
    QSize currentCardSize;
    // 三千词: the name split into its first and last word, the badge on the current card, only
    // the fill of an entry shows the highlight. Otherwise the whole name under the cover, and a
    // highlighted entry is blue in border and fill.
    bool splitName = false;
    // 三千词: an always visible blue scrollbar thumb, 8 thick.
    bool accentScrollBar = false;
};

class LevelListView : public QWidget {
    Q_OBJECT
public:
    // The mark of the "更多" entry as the highlighted entry.
    static inline const QString kMore = QStringLiteral("\x01more");

    explicit LevelListView(const LevelListLook& look, QWidget* parent = nullptr);
    ~LevelListView() override;

    // The centred progress indicator alone, or the header and the row.
    void setLoading(bool loading);
    bool loading() const { return loading_; }
    // The list could not be loaded: "加载失败" with "重新加载" beside the indicator while it
    // shows, else in place of the row under the header. Cleared when "重新加载" is pressed.
    void setFailed(bool failed);
    bool failed() const { return failed_; }
    ReloadPanel* reloadPanel() const;
    void setEntries(std::vector<LevelEntry> entries);
    const std::vector<LevelEntry>& entries() const { return entries_; }
    void setCurrentLevel(const std::optional<QString>& levelId);
    std::optional<QString> currentLevel() const { return current_; }
    void setHighlighted(const std::optional<QString>& entry);
    std::optional<QString> highlighted() const { return highlighted_; }
    // The header's import button ("一键导入到本地词联"), shown while true.
    void setImportVisible(bool visible);
    QToolButton* importButton() const { return import_; }

    QScrollArea* row() const { return scroll_; }
    LevelCard* card(const QString& levelId) const;
    // "返回" for tests and keyboard: a tap on an entry of a level (folder id, or kMore).
    void tapEntry(const QString& levelId, const QString& entry);

    // Splits a level name at single spaces: its first and its last part ("" when there is one).
    static std::pair<QString, QString> splitName(const QString& name);
    // The grey-scale form of a picture (luminance weights 0.2126, 0.7152, 0.0722).
    static QImage grayscale(const QImage& image);

    // The pointer entered a folder entry or "更多": it becomes the one highlighted entry.
    void pointerEnteredEntry(const QString& entry);

    // The height a card may take in the row: the row's height, never more than the look's.
    int cardHeightFor(int lookHeight) const;

Q_SIGNALS:
    // A folder entry (its id) or "更多" (kMore) of a level was tapped.
    void entryTapped(int levelIndex, QString entry);
    void importTapped();
    // "重新加载" was pressed: the owner loads the list again.
    void reloadRequested();

private:
    friend class LevelCard;
    void rebuildRow();
    void rowResized();
    void pointerEnteredCard(const QString& levelId, const QPoint& globalPosition);

    LevelListLook look_;
    bool loading_ = true;
    bool failed_ = false;
    ReloadPanel* reloadOnSpinner_ = nullptr;
    ReloadPanel* reloadOnRow_ = nullptr;
    std::vector<LevelEntry> entries_;
    std::optional<QString> current_;
    std::optional<QString> highlighted_;
    QStackedLayout* stack_ = nullptr;
    QWidget* content_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* rowWidget_ = nullptr;
    QHBoxLayout* rowLayout_ = nullptr;
    QToolButton* import_ = nullptr;
    std::vector<QPointer<LevelCard>> cards_;
    int rowHeight_ = 0; // the row's visible height; 0 before it is laid out
};

// One level card of the row.
class LevelCard : public QWidget {
    Q_OBJECT
public:
    LevelCard(LevelListView* list, int index);
    void refresh();
    bool isCurrent() const;
    int index() const { return index_; }
    QWidget* entryWidget(const QString& entry) const;
    bool coverShownInColour() const { return coverColour_; }
    bool badgeShown() const;

protected:
    void enterEvent(QEnterEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void loadCover();
    const LevelEntry& entry() const;

    LevelListView* list_;
    int index_;
    QVBoxLayout* column_ = nullptr;
    QSpacerItem* nameGap_ = nullptr;
    QWidget* coverBox_ = nullptr;
    QLabel* cover_ = nullptr;
    QWidget* entries_ = nullptr;
    QLabel* bigFirst_ = nullptr;
    QLabel* bigLast_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* badge_ = nullptr;
    std::optional<QPixmap> picture_;
    bool coverFailed_ = false;
    bool coverColour_ = false;
};

} // namespace orvan
