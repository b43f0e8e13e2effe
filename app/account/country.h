#pragma once
#include <QList>
#include <QString>

namespace orvan {

// A country or region with its calling code, as the phone fields offer them.
struct Country {
    QString name;  // Chinese name, shown and searched
    QString en;    // English name, in the text form only
    QString code;  // two-letter code
    QString phone; // calling code, digits only

    QString toString() const;
    bool operator==(const Country& o) const { return code == o.code; }

    // The built-in table of 218 entries.
    static const QList<Country>& countries();
    // The first entry with this calling code, or nullptr.
    static const Country* byPhone(const QString& phone);
};

} // namespace orvan
