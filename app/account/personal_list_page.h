#pragma once
#include <QWidget>

class QStackedWidget;

#include <exception>

namespace orvan {

class RecordCardView;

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

Q_SIGNALS:
    // An answer was taken in (or a load failed); tests wait on it.
    void loadFinished();

protected:
    // The list's body: "暂无数据" or the cards, made once by the page's constructor.
    QWidget* makeBody();
    void showCards(bool any);
    // Shows what the page holds now.
    virtual void refresh() = 0;
    // A load failed after the connection had shown its message. The newest load logs it under the
    // list's name and ends, so later loads can run and the page shows what it still holds; an
    // older load's failure changes nothing.
    void endFailedLoad(quint64 generation, const QString& list, const std::exception& error);

    QStackedWidget* body_ = nullptr;
    QWidget* empty_ = nullptr;
    RecordCardView* cards_ = nullptr;
    bool loading_ = false;
    quint64 generation_ = 0;
};

} // namespace orvan
