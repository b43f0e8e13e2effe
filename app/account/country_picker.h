#pragma once
#include "account/country.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;

namespace orvan {

class ModalOverlay;

// "+" and the chosen calling code in front of a phone field; a tap opens a searchable list of
// countries in a bottom sheet.
class CountryPicker : public QWidget {
    Q_OBJECT
public:
    CountryPicker(QList<Country> countries, std::function<void(const Country&)> onSelected,
                  std::optional<Country> initial = std::nullopt, QWidget* parent = nullptr);

    const Country& selected() const { return selected_; }
    QString collapsedText() const;
    const QList<Country>& visible() const { return visible_; }
    QString searchText() const { return searchText_; }
    QWidget* sheet() const;
    QLineEdit* searchField() const { return search_; }
    QListWidget* list() const { return list_; }
    // Shown in place of the list while a search finds no country.
    QWidget* emptyState() const { return empty_; }

    // Every entry whose Chinese name or code (lower-cased) or calling code contains the trimmed,
    // lower-cased text; the whole table for a blank text.
    static QList<Country> search(const QList<Country>& countries, const QString& text);

    void showCountryPicker();
    void onSearchTextChanged(const QString& text);
    // The search symbol: filters again by the stored text and focuses the field.
    void onSearchSymbolTap();
    void choose(const Country& country);
    // Shows another country as chosen without telling the owner (who chose it).
    void setSelected(const Country& country);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void refreshCollapsed();
    void fillList();

    QList<Country> countries_;
    std::function<void(const Country&)> onSelected_;
    Country selected_;
    QList<Country> visible_;
    QString searchText_;
    QLabel* code_;
    QPointer<ModalOverlay> sheet_;
    QLineEdit* search_ = nullptr;
    QListWidget* list_ = nullptr;
    QWidget* empty_ = nullptr;
};

} // namespace orvan
