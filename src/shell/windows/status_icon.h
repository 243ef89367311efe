#pragma once

#include <QHash>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace velmo {

// What the tray shows: a symbol and a short title ("" , " Away", " 3").
struct StatusIcon
{
    QString symbol;
    QString title;

    bool operator==(const StatusIcon &) const = default;
};

// Scanning wins over away, away over the pending count; a count of 0 or less
// shows the plain seal.
StatusIcon statusIconFor(bool scanning, bool away, qint64 pendingCount);

// The tray icons, drawn once per (symbol, title). Trays here have no title
// beside the icon, so the title's text is drawn onto it. The cache stays
// small: a long-running tray that sees many counts must not grow.
class StatusIconCache
{
public:
    static constexpr int capacity = 16;
    static constexpr int side = 32;

    QIcon icon(const StatusIcon &status);
    qsizetype size() const { return m_icons.size(); }
    // Forgets every drawing, for a palette change: the symbols are tinted
    // with the palette's text colour.
    void clear();

private:
    QHash<QString, QIcon> m_icons;
    QHash<QString, QPixmap> m_symbols;
};

} // namespace velmo
