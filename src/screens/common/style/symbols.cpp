/*
 * Maps the dotted symbol names that screens use to a freedesktop theme icon name and a bundled SVG
 * fallback, all kept in one constant table that is searched linearly. symbolIcon looks up a name
 * and asks the current icon theme first. tintedSymbol renders that icon at a device pixel size and
 * recolours the shape. knownSymbols lists the names in table order. A name that is not in the
 * table logs a warning and gives a null icon and a null pixmap.
 */
#include "screens/common/style/symbols.h"

#include "screens/common/logging_p.h"

#include <QPainter>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

namespace {

// One row of the table: three views onto string literals, which have static storage, so every row
// stays valid for the whole run of the program.
struct SymbolEntry
{
    QStringView symbol;
    QStringView themeName; // freedesktop icon naming
    QStringView fallback;  // under :/velmo/symbols/, without ".svg"
};

// Some symbols share a theme name: "xmark" and "xmark.circle.fill" both map to window-close, so
// with a theme that has that icon they look the same, while their fallback drawings differ. Rows
// are matched on the symbol alone.
constexpr SymbolEntry symbolTable[] = {
    {u"xmark.circle.fill", u"window-close", u"xmark-circle-fill"},
    {u"checkmark.circle.fill", u"object-select", u"checkmark-circle-fill"},
    {u"checkmark.circle", u"emblem-ok", u"checkmark-circle"},
    {u"exclamationmark.circle.fill", u"dialog-error", u"exclamationmark-circle-fill"},
    {u"chevron.right", u"go-next", u"chevron-right"},
    {u"chevron.left", u"go-previous", u"chevron-left"},
    {u"chevron.down", u"go-down", u"chevron-down"},
    {u"square.and.pencil", u"document-edit", u"square-and-pencil"},
    {u"sidebar.left", u"sidebar-show", u"sidebar-left"},
    {u"line.3.horizontal", u"open-menu", u"line-3-horizontal"},
    {u"wifi.exclamationmark", u"network-error", u"wifi-exclamationmark"},
    {u"tray.full", u"mail-folder-inbox", u"tray-full"},
    {u"person.crop.circle.badge.exclamationmark", u"avatar-default", u"person-crop-circle-badge-exclamationmark"},
    {u"exclamationmark.lock.fill", u"changes-prevent", u"exclamationmark-lock-fill"},
    {u"doc.text.magnifyingglass", u"edit-find", u"doc-text-magnifyingglass"},
    {u"checklist.unchecked", u"view-list", u"checklist-unchecked"},
    {u"calendar.badge.exclamationmark", u"x-office-calendar", u"calendar-badge-exclamationmark"},
    {u"arrow.down.circle", u"go-bottom", u"arrow-down-circle"},
    {u"arrow.clockwise", u"view-refresh", u"arrow-clockwise"},
    {u"chevron.up", u"go-up", u"chevron-up"},
    {u"airplane.departure", u"airplane-mode", u"airplane-departure"},
    {u"exclamationmark.triangle.fill", u"dialog-warning", u"exclamationmark-triangle-fill"},
    {u"clock.badge.xmark", u"appointment-missed", u"clock-badge-xmark"},
    // Weather: drizzle and rain share the showers icon of the theme.
    {u"sun.max.fill", u"weather-clear", u"sun-max-fill"},
    {u"moon.stars.fill", u"weather-clear-night", u"moon-stars-fill"},
    {u"cloud.sun.fill", u"weather-few-clouds", u"cloud-sun-fill"},
    {u"cloud.moon.fill", u"weather-few-clouds-night", u"cloud-moon-fill"},
    {u"cloud.fill", u"weather-overcast", u"cloud-fill"},
    {u"cloud.fog.fill", u"weather-fog", u"cloud-fog-fill"},
    {u"cloud.drizzle.fill", u"weather-showers", u"cloud-drizzle-fill"},
    {u"cloud.rain.fill", u"weather-showers", u"cloud-rain-fill"},
    {u"cloud.snow.fill", u"weather-snow", u"cloud-snow-fill"},
    {u"cloud.bolt.rain.fill", u"weather-storm", u"cloud-bolt-rain-fill"},
    {u"sparkles", u"starred", u"sparkles"},
    {u"key", u"dialog-password", u"key"},
    {u"key.fill", u"dialog-password", u"key-fill"},
    {u"plus.circle", u"list-add", u"plus-circle"},
    {u"plus.circle.fill", u"list-add", u"plus-circle-fill"},
    {u"trash", u"edit-delete", u"trash"},
    {u"eye", u"view-visible", u"eye"},
    {u"eye.slash", u"view-hidden", u"eye-slash"},
    // Home screen and digest viewer.
    {u"arrow.up.right", u"go-jump", u"arrow-up-right"},
    {u"xmark", u"window-close", u"xmark"},
    {u"sun.max", u"weather-clear", u"sun-max"},
    {u"checklist", u"view-list-details", u"checklist"},
    {u"calendar", u"x-office-calendar", u"calendar"},
    {u"tray.full.fill", u"mail-folder-inbox", u"tray-full-fill"},
    {u"desktopcomputer.trianglebadge.exclamationmark", u"computer", u"desktopcomputer-trianglebadge-exclamationmark"},
    {u"person.badge.clock", u"user-available", u"person-badge-clock"},
    {u"bolt.fill", u"weather-storm", u"bolt-fill"},
    {u"person.2.badge.gearshape", u"system-users", u"person-2-badge-gearshape"},
    {u"calendar.badge.clock", u"appointment-new", u"calendar-badge-clock"},
    {u"questionmark.bubble", u"help-about", u"questionmark-bubble"},
    {u"tablecells", u"x-office-spreadsheet", u"tablecells"},
    // The tray, its popover and the main window's tabs.
    {u"checkmark.seal", u"emblem-default", u"checkmark-seal"},
    {u"checkmark.seal.fill", u"emblem-default", u"checkmark-seal-fill"},
    {u"arrow.triangle.2.circlepath", u"view-refresh", u"arrow-triangle-2-circlepath"},
    {u"airplane", u"airplane-mode", u"airplane"},
    {u"macwindow", u"window-new", u"macwindow"},
    {u"gearshape", u"preferences-system", u"gearshape"},
    {u"power", u"application-exit", u"power"},
    {u"lock.shield.fill", u"security-high", u"lock-shield-fill"},
    {u"arrow.up.forward.app", u"document-open", u"arrow-up-forward-app"},
    // The review queue's chips.
    {u"checkmark", u"dialog-ok", u"checkmark"},
    {u"ellipsis", u"view-more-horizontal", u"ellipsis"},
    // The planning sheets' rows and actions.
    {u"hand.raised", u"hand", u"hand-raised"},
    {u"hourglass", u"chronometer", u"hourglass"},
    {u"text.append", u"format-justify-left", u"text-append"},
    {u"arrow.turn.up.right", u"mail-forward", u"arrow-turn-up-right"},
    {u"circle", u"media-record", u"circle"},
    // The tasks tab.
    {u"plus", u"list-add", u"plus"},
    // The settings window.
    {u"person.crop.circle", u"avatar-default", u"person-crop-circle"},
    {u"line.3.horizontal.decrease.circle", u"view-filter", u"line-3-horizontal-decrease-circle"},
    {u"tray.and.arrow.down", u"document-import", u"tray-and-arrow-down"},
    {u"sun.horizon", u"daytime-sunrise", u"sun-horizon"},
    {u"info.circle", u"dialog-information", u"info-circle"},
    {u"bolt.circle", u"ac-adapter", u"bolt-circle"},
    {u"text.bubble.fill", u"mail-message-new", u"text-bubble-fill"},
    {u"person.3.fill", u"system-users", u"person-3-fill"},
    // Onboarding.
    {u"envelope.badge", u"mail-unread", u"envelope-badge"},
};

// Compares whole names exactly and with case, and returns the first matching row; nullptr means
// the name is not in the table.
const SymbolEntry *findSymbol(QStringView symbol)
{
    for (const SymbolEntry &entry : symbolTable) {
        if (entry.symbol == symbol)
            return &entry;
    }
    return nullptr;
}

} // namespace

// Gives one owned QString per row, in table order.
QStringList knownSymbols()
{
    QStringList names;
    for (const SymbolEntry &entry : symbolTable)
        names.append(entry.symbol.toString());
    return names;
}

QIcon symbolIcon(QStringView symbol)
{
    const SymbolEntry *entry = findSymbol(symbol);
    // An unknown name gives a null QIcon, which tintedSymbol in turn treats as nothing to draw.
    if (!entry) {
        qCWarning(lcScreensCommon) << "no icon for the symbol" << symbol;
        return {};
    }
    // Built from the row's fallback: "chevron.right" gives ":/velmo/symbols/chevron-right.svg".
    const QString fallback = u":/velmo/symbols/%1.svg"_s.arg(entry->fallback);
    // QIcon::fromTheme returns the theme's icon when the current theme has the name, and the
    // bundled SVG icon otherwise.
    return QIcon::fromTheme(entry->themeName.toString(), QIcon(fallback));
}

QPixmap tintedSymbol(QStringView symbol, const QColor &colour, int size, qreal devicePixelRatio)
{
    const QIcon icon = symbolIcon(symbol);
    // A size of zero or less also gives a null pixmap, so callers need to check only isNull.
    if (icon.isNull() || size <= 0)
        return {};
    // Converts logical to device pixels: size 16 at ratio 1.5 gives 24 by 24, because QSize times
    // a qreal rounds each side.
    const QSize pixels = QSize(size, size) * devicePixelRatio;
    // QIcon may hand back a pixmap smaller than the one asked for, though never larger, which is
    // why the shape is centred below.
    QPixmap shape = icon.pixmap(pixels);
    QPixmap result(pixels);
    result.fill(Qt::transparent);
    {
        // The painter lives in its own scope, so it has finished with the pixmap before the ratio
        // is set and the pixmap is returned.
        QPainter painter(&result);
        // Centres the shape: a 20-pixel shape in a 24-pixel square is drawn at 2,2.
        const QPoint origin((pixels.width() - shape.width()) / 2, (pixels.height() - shape.height()) / 2);
        painter.drawPixmap(origin, shape);
        // SourceIn keeps the destination's alpha and takes the fill's colour, so the shape's
        // outline and antialiasing survive, transparent pixels stay transparent, and the colour's
        // own alpha scales the result further.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(result.rect(), colour);
    }
    // With the ratio set, the pixmap reports size logical pixels and is drawn at the intended size
    // on a dense screen.
    result.setDevicePixelRatio(devicePixelRatio);
    return result;
}

} // namespace velmo
