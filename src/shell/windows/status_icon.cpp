/*
 * Chooses the tray's symbol and title from the state and renders them. The cache keeps one tinted
 * pixmap per symbol and one finished icon per symbol-and-title pair, and paints the title as a red
 * badge on a copy of the symbol.
 */
#include "shell/windows/status_icon.h"

#include "screens/common/style/symbols.h"
#include "screens/common/style/text_styles.h"

#include <QGuiApplication>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace velmo {

StatusIcon statusIconFor(bool scanning, bool away, qint64 pendingCount)
{
    // Away takes the title even while scanning, and the count appears only when the program is
    // neither scanning nor away. Example: scanning and away together give
    // "arrow.triangle.2.circlepath" with " Away".
    const QString title = away ? u" Away"_s
        : (!scanning && pendingCount >= 1) ? u" "_s + QString::number(pendingCount)
                                           : QString();
    if (scanning)
        return {u"arrow.triangle.2.circlepath"_s, title};
    if (away)
        return {u"airplane"_s, title};
    if (pendingCount >= 1)
        return {u"checkmark.seal.fill"_s, title};
    return {u"checkmark.seal"_s, title};
}

namespace {

QIcon drawIcon(const StatusIcon &status, QPixmap pixmap)
{
    const QPalette palette = QGuiApplication::palette();
    // A symbol that failed to render yields an empty icon.
    if (pixmap.isNull())
        return {};
    const QString text = status.title.trimmed();
    if (!text.isEmpty()) {
        // "Away" is drawn as "A" so the mark stays readable at tray size.
        const QString mark = text.front().isDigit() ? (text.size() > 3 ? u"999+"_s : text) : text.left(1);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        QFont font = textFont(TextStyle::Caption2);
        font.setBold(true);
        // Marks longer than two characters get the smaller size, so "999+" is drawn at 10 px.
        font.setPixelSize(mark.size() > 2 ? 10 : 13);
        painter.setFont(font);
        const QRect box = QFontMetrics(font).boundingRect(mark).adjusted(-3, -1, 3, 1);
        // The badge is at least as wide as it is tall, so a single character sits in a circle. It
        // is anchored to the bottom-right corner of the 32 px square.
        QRect badge(QPoint(0, 0), box.size().expandedTo(QSize(box.height(), 0)));
        badge.moveBottomRight(QPoint(StatusIconCache::side - 1, StatusIconCache::side - 1));
        painter.setPen(Qt::NoPen);
        painter.setBrush(systemColor(SystemColor::Red, palette));
        painter.drawRoundedRect(badge, badge.height() / 2.0, badge.height() / 2.0);
        painter.setPen(Qt::white);
        painter.drawText(badge, Qt::AlignCenter, mark);
    }
    return QIcon(pixmap);
}

} // namespace

QIcon StatusIconCache::icon(const StatusIcon &status)
{
    const QString key = status.symbol + u'\n' + status.title;
    if (auto found = m_icons.constFind(key); found != m_icons.cend())
        return *found;
    // A full cache is emptied wholesale, not trimmed: the seventeenth distinct pair leaves one
    // entry. The symbol table has no cap.
    if (m_icons.size() >= capacity)
        m_icons.clear();
    // The few symbols are rendered once; each title draws on a copy.
    auto symbol = m_symbols.constFind(status.symbol);
    if (symbol == m_symbols.cend()) {
        const QColor ink = QGuiApplication::palette().color(QPalette::WindowText);
        symbol = m_symbols.insert(status.symbol, tintedSymbol(status.symbol, ink, side, 1.0));
    }
    const QIcon drawn = drawIcon(status, *symbol);
    m_icons.insert(key, drawn);
    return drawn;
}

void StatusIconCache::clear()
{
    m_icons.clear();
    m_symbols.clear();
}

} // namespace velmo
