#pragma once
#include <QWidget>

class QStackedWidget;

#include <exception>

namespace orvan {

class RecordCardView;
class ReloadPanel;

// What the personal lists ("我的收藏", "学习记录") share about their loads: every load carries a
// generation, so that an answer of an older one changes nothing, and the loading flag belongs to
// the newest load.
class PersonalListPage : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    bool isLoading() const { return loading_; }
    RecordCardView* cardView() const { return cards_; }
    QWidget* emptyView() const { return empty_; }
    // "加载失败" with "重新加载", shown instead of "暂无数据" when the newest load failed.
    ReloadPanel* reloadPanel() const { return reload_; }

Q_SIGNALS:
    // An answer was taken in (or a load failed); tests wait on it.
    void loadFinished();

protected:
    // The list's body: "暂无数据", the cards, or the failure with its way to load again, made
    // once by the page's constructor.
    QWidget* makeBody();
    void showCards(bool any);
    // Shows what the page holds now.
    virtual void refresh() = 0;
    // Loads the list again from its start ("重新加载").
    virtual void reload() = 0;
    // A new load begins: a failure shown before is over.
    void loadStarted() { failed_ = false; }
    // A load failed after the connection had shown its message. The newest load logs it under the
    // list's name and ends, so later loads can run, and the page says that it failed (not that
    // there is nothing) with the way to load again; an older load's failure changes nothing.
    // firstPage: the failed load was to fill the list from its start (a later page's failure keeps
    // the records shown, and a scroll asks for that page again).
    void endFailedLoad(quint64 generation, const QString& list, const std::exception& error,
                       bool firstPage = true);

    QStackedWidget* body_ = nullptr;
    QWidget* empty_ = nullptr;
    RecordCardView* cards_ = nullptr;
    QWidget* failedView_ = nullptr;
    ReloadPanel* reload_ = nullptr;
    bool loading_ = false;
    bool failed_ = false;
    quint64 generation_ = 0;
};

} // namespace orvan
