/*
 * Sizes fonts for named text styles relative to the font a widget inherits, and marks widgets with
 * tone names that the application style sheet colours. applyTextStyle stores the style, weight and
 * tracking as dynamic properties on the widget. A single application-wide event filter watches
 * each styled widget and its parent, and it rebuilds the font from those properties when the
 * parent's font changes or the widget gets a new parent. refreshTextStyles does the same for all
 * widgets at once. Tones work only through the "velmoTone" property, whose colours toneColor and
 * systemColor supply when the sheet is built.
 */
#include "screens/common/style/text_styles.h"

#include "screens/common/style/brand_accent.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QStyle>
#include <QWidget>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

namespace {

// One row of the size table; textFont scales points by the real base size divided by 13.
struct StyleEntry
{
    TextStyle style;
    qreal points; // at a body size of 13
    int weight;
};

// Caption and Caption2 have identical rows, so they give the same font.
constexpr StyleEntry styleTable[] = {
    {TextStyle::Body, 13, QFont::Normal},
    {TextStyle::Title, 22, QFont::Normal},
    {TextStyle::Title2, 17, QFont::Normal},
    {TextStyle::Title3, 15, QFont::Normal},
    {TextStyle::Headline, 13, QFont::DemiBold},
    {TextStyle::Callout, 12, QFont::Normal},
    {TextStyle::Subheadline, 11, QFont::Normal},
    {TextStyle::Caption, 10, QFont::Normal},
    {TextStyle::Caption2, 10, QFont::Normal},
};

// A style that is missing from the table falls back to the first row, Body.
const StyleEntry &entryFor(TextStyle style)
{
    for (const StyleEntry &entry : styleTable) {
        if (entry.style == style)
            return entry;
    }
    return styleTable[0];
}

// A status colour's value for a light and for a dark palette; systemColor picks the column with
// isDarkPalette.
struct ColourEntry
{
    SystemColor colour;
    QRgb light;
    QRgb dark;
};

constexpr ColourEntry colourTable[] = {
    {SystemColor::Green, qRgb(0x2e, 0x9b, 0x4f), qRgb(0x4a, 0xc9, 0x6e)},
    {SystemColor::Orange, qRgb(0xe0, 0x7b, 0x10), qRgb(0xf5, 0x9e, 0x3c)},
    {SystemColor::Red, qRgb(0xd9, 0x3a, 0x30), qRgb(0xf2, 0x5f, 0x55)},
    {SystemColor::Gray, qRgb(0x86, 0x86, 0x8c), qRgb(0x9a, 0x9a, 0xa0)},
    {SystemColor::Purple, qRgb(0x8e, 0x4b, 0xc9), qRgb(0xb3, 0x7b, 0xeb)},
    {SystemColor::Blue, qRgb(0x1f, 0x6f, 0xe0), qRgb(0x4d, 0x95, 0xfa)},
    {SystemColor::Yellow, qRgb(0xe0, 0xb0, 0x00), qRgb(0xff, 0xd6, 0x0a)},
};

// Dynamic property names kept on widgets. The style property marks a widget as styled; without it,
// reapplyTextStyle does nothing.
constexpr auto styleProperty = "velmoTextStyle";
constexpr auto weightProperty = "velmoTextWeight";
constexpr auto trackingProperty = "velmoTextTracking";
constexpr auto toneProperty = "velmoTone";

void setToneProperty(QWidget *widget, const QString &tone)
{
    // An unchanged tone returns early, so a repeated call does not re-polish the widget.
    if (widget->property(toneProperty).toString() == tone)
        return;
    widget->setProperty(toneProperty, tone);
    // Property selectors are matched at polish time.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

// The font a widget would have without one of its own: what its parent set
// or was given over the application font, or the application font alone for
// a window that takes nothing from its parent. Resolved against the current
// application font, so it is right even while a change of that font has not
// reached the parent yet.
QFont inheritedFont(const QWidget *widget)
{
    // QApplication::font(widget) gives the application font for the widget's class, so a font set
    // for that class name is respected.
    const QFont application = QApplication::font(widget);
    const QWidget *parent = widget->parentWidget();
    // A window without WA_WindowPropagation takes nothing from its parent, so only the application
    // font applies.
    if (!parent || (widget->isWindow() && !widget->testAttribute(Qt::WA_WindowPropagation)))
        return application;
    // resolve fills each attribute the parent did not set from the application font: a parent that
    // sets only a size of 16 keeps the application's family.
    return parent->font().resolve(application);
}

void reapplyTextStyle(QWidget *widget)
{
    // A widget that was never styled has no such property and is left alone, which is what lets
    // refreshTextStyles visit every widget.
    const QVariant style = widget->property(styleProperty);
    if (!style.isValid())
        return;
    // Rebuilt from the stored properties, so a stored weight of -1 still means the style's own
    // weight.
    const TextEmphasis emphasis{widget->property(weightProperty).toInt(),
                                widget->property(trackingProperty).toReal()};
    const QFont font = textFont(static_cast<TextStyle>(style.toInt()), inheritedFont(widget), emphasis);
    // Comparing first avoids a needless FontChange, which the filter would answer by re-styling
    // this widget's children.
    if (font != widget->font())
        widget->setFont(font);
}

// A styled widget sets its own size, so Qt no longer passes it a size set on
// a parent. This filter, one for the application, does instead: a parent's
// FontChange re-applies the styles of its styled children, and a styled
// widget's ParentChange moves the watch to its new parent.
class TextStyleFollower final : public QObject
{
public:
    // The widget is watched for a change of parent, and the parent for font changes. Installing
    // the filter again on an object that already has it only moves it, so a shared parent still
    // gets just one.
    static void follow(QWidget *widget)
    {
        TextStyleFollower *follower = instance();
        widget->installEventFilter(follower);
        if (QWidget *parent = widget->parentWidget())
            parent->installEventFilter(follower);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A font change on any watched object re-styles each direct child widget; children without
        // a style return early in reapplyTextStyle.
        if (event->type() == QEvent::FontChange) {
            for (QObject *child : watched->children()) {
                if (child->isWidgetType())
                    reapplyTextStyle(static_cast<QWidget *>(child));
            }
        } else if (event->type() == QEvent::ParentChange && watched->isWidgetType()) {
            // After a move, the new parent is watched too and the widget is sized against what
            // that parent passes down.
            auto *widget = static_cast<QWidget *>(watched);
            if (QWidget *parent = widget->parentWidget())
                parent->installEventFilter(this);
            reapplyTextStyle(widget);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    using QObject::QObject;

    // Made on first use as a child of the application object; if it is destroyed, the QPointer
    // goes null and the next call makes a new one.
    static TextStyleFollower *instance()
    {
        static QPointer<TextStyleFollower> follower;
        if (!follower)
            follower = new TextStyleFollower(QCoreApplication::instance());
        return follower;
    }
};

} // namespace

// Built on the application font, not on the font some widget inherits.
QFont textFont(TextStyle style, TextEmphasis emphasis)
{
    return textFont(style, QApplication::font(), emphasis);
}

QFont textFont(TextStyle style, const QFont &base, TextEmphasis emphasis)
{
    const StyleEntry &entry = entryFor(style);
    QFont font = base;
    // A point-sized base scales by points/13, so a 15-point base makes Title 15*22/13 ≈ 25.4
    // points. A pixel-sized base (pointSizeF of -1) scales the pixel size and rounds it, never
    // below 1: 12 pixels at Caption gives round(9.23) = 9.
    if (base.pointSizeF() > 0)
        font.setPointSizeF(base.pointSizeF() * entry.points / 13.0);
    else
        font.setPixelSize(qMax(1, qRound(base.pixelSize() * entry.points / 13.0)));
    // A negative weight keeps the row's weight, so only Headline comes out DemiBold without an
    // explicit weight.
    font.setWeight(static_cast<QFont::Weight>(emphasis.weight >= 0 ? emphasis.weight : entry.weight));
    // A tracking of 0 leaves the base's letter spacing as it is, rather than setting it to zero.
    if (emphasis.tracking != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, emphasis.tracking);
    return font;
}

void applyTextStyle(QWidget *widget, TextStyle style, TextEmphasis emphasis)
{
    widget->setProperty(styleProperty, static_cast<int>(style));
    // These stored values are what reapplyTextStyle reads later, so re-styling after a parent or
    // font change keeps the same emphasis.
    widget->setProperty(weightProperty, emphasis.weight);
    widget->setProperty(trackingProperty, emphasis.tracking);
    TextStyleFollower::follow(widget);
    // Applied now, because the follower reacts only to later events.
    reapplyTextStyle(widget);
}

void refreshTextStyles()
{
    const QWidgetList widgets = QApplication::allWidgets();
    for (QWidget *widget : widgets)
        reapplyTextStyle(widget);
}

bool hasTextStyle(const QWidget *widget)
{
    return widget->property(styleProperty).isValid();
}

QColor toneColor(TextTone tone, const QPalette &palette)
{
    // Tones are alpha shades of the active window text colour: Secondary halves the alpha, so
    // opaque black becomes black at 0.5.
    const QColor text = palette.color(QPalette::Active, QPalette::WindowText);
    switch (tone) {
    case TextTone::Primary:
        return text;
    case TextTone::Secondary:
        return withOpacity(text, 0.5);
    case TextTone::Tertiary:
        return withOpacity(text, 0.26);
    case TextTone::Quaternary:
        return withOpacity(text, 0.1);
    }
    return text;
}

void applyTone(QWidget *widget, TextTone tone)
{
    // Indexed by the enum's value, so this order must match the declaration from Primary to
    // Quaternary.
    static const QString names[] = {u"primary"_s, u"secondary"_s, u"tertiary"_s, u"quaternary"_s};
    setToneProperty(widget, names[static_cast<int>(tone)]);
}

void applyAccentTone(QWidget *widget)
{
    setToneProperty(widget, u"accent"_s);
}

QString colorToneName(SystemColor colour)
{
    switch (colour) {
    case SystemColor::Green: return u"green"_s;
    case SystemColor::Orange: return u"orange"_s;
    case SystemColor::Red: return u"red"_s;
    case SystemColor::Gray: return u"gray"_s;
    case SystemColor::Purple: return u"purple"_s;
    case SystemColor::Blue: return u"blue"_s;
    case SystemColor::Yellow: return u"yellow"_s;
    }
    return u"gray"_s;
}

void applyColorTone(QWidget *widget, SystemColor colour)
{
    setToneProperty(widget, colorToneName(colour));
}

QColor systemColor(SystemColor colour, const QPalette &palette)
{
    // The palette is classed as light or dark once per call, and that picks the table column.
    const bool dark = isDarkPalette(palette);
    for (const ColourEntry &entry : colourTable) {
        if (entry.colour == colour)
            return QColor(dark ? entry.dark : entry.light);
    }
    // A colour missing from the table falls back to the palette's window text colour.
    return palette.color(QPalette::WindowText);
}

} // namespace velmo
