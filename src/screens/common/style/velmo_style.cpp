/*
 * Builds the application's one style sheet from colour rules keyed by the "velmoTone" property and
 * keeps it current. install adds at most one VelmoStyle, as a direct child of the application, and
 * filters the application object's own events. A palette change rebuilds the sheet from
 * QApplication::palette(), and a font change re-applies the text styles. rebuild sets the sheet
 * only when its text differs and ignores calls that nest inside it.
 */
#include "screens/common/style/velmo_style.h"

#include "screens/common/style/brand_accent.h"
#include "screens/common/style/text_styles.h"

#include <QApplication>
#include <QEvent>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

namespace {

QString cssColour(const QColor &colour)
{
    // Alpha is written as a fraction with three decimals: black at half opacity gives "rgba(0, 0,
    // 0, 0.500)".
    return u"rgba(%1, %2, %3, %4)"_s.arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(QString::number(colour.alphaF(), 'f', 3));
}

} // namespace

QString velmoStyleSheet(const QPalette &palette)
{
    struct Rule
    {
        QString tone;
        QColor colour;
    };
    // The accent rule uses the brand accent and the four text tones use toneColor; one rule for
    // each status colour follows these five.
    const Rule rules[] = {
        {u"accent"_s, brandAccent(palette)},
        {u"primary"_s, toneColor(TextTone::Primary, palette)},
        {u"secondary"_s, toneColor(TextTone::Secondary, palette)},
        {u"tertiary"_s, toneColor(TextTone::Tertiary, palette)},
        {u"quaternary"_s, toneColor(TextTone::Quaternary, palette)},
    };
    QString sheet;
    for (const Rule &rule : rules)
        sheet += u"*[velmoTone=\"%1\"] { color: %2; }\n"_s.arg(rule.tone, cssColour(rule.colour));
    // Only the colours named in this list get a rule, so a SystemColor left out of it stays
    // uncoloured by the sheet.
    for (const SystemColor colour : {SystemColor::Green, SystemColor::Orange, SystemColor::Red, SystemColor::Gray,
                                     SystemColor::Purple, SystemColor::Blue, SystemColor::Yellow}) {
        sheet += u"*[velmoTone=\"%1\"] { color: %2; }\n"_s.arg(colorToneName(colour),
                                                                   cssColour(systemColor(colour, palette)));
    }
    return sheet;
}

VelmoStyle::VelmoStyle(QApplication *app)
    : QObject(app)
    , m_app(app)
{
}

void VelmoStyle::install(QApplication *app)
{
    // An application that already has a VelmoStyle child is left as it is, so a second call does
    // nothing.
    if (app->findChild<VelmoStyle *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    auto *style = new VelmoStyle(app);
    app->installEventFilter(style);
    style->rebuild();
}

bool VelmoStyle::eventFilter(QObject *watched, QEvent *event)
{
    // Only events sent to the application object itself are handled, and every event goes on
    // unfiltered.
    if (watched == m_app) {
        if (event->type() == QEvent::ApplicationPaletteChange)
            rebuild();
        else if (event->type() == QEvent::ApplicationFontChange)
            refreshTextStyles();
    }
    return QObject::eventFilter(watched, event);
}

void VelmoStyle::rebuild()
{
    // Setting a style sheet can resend the palette change.
    if (m_rebuilding)
        return;
    // The flag is set only while the sheet is being applied, so a palette change that arrives
    // later rebuilds again.
    m_rebuilding = true;
    const QString sheet = velmoStyleSheet(QApplication::palette());
    // An identical sheet is not set again, which spares the application a full restyle.
    if (sheet != m_app->styleSheet())
        m_app->setStyleSheet(sheet);
    m_rebuilding = false;
}

} // namespace velmo
