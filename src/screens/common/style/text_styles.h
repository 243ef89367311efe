#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

class QWidget;

namespace velmo {

// The text sizes of every screen, relative to the font a label inherits (body),
// so one text size set on the application or on a window scales them all.
enum class TextStyle {
    Body,
    Title,
    Title2,
    Title3,
    Headline,
    Callout,
    Subheadline,
    Caption,
    Caption2,
};

// Everything a label's font needs besides its style.
struct TextEmphasis
{
    // -1 keeps the style's own weight.
    int weight = -1;
    // Extra space between letters, in points.
    qreal tracking = 0;
};

// The font of a text style built on base (the application font by default;
// painted text whose widget may inherit another passes that widget's font).
QFont textFont(TextStyle style, TextEmphasis emphasis = {});
QFont textFont(TextStyle style, const QFont &base, TextEmphasis emphasis = {});

// Gives widget the style's font, sized relative to the font it inherits, and
// keeps it so when a parent's font changes or the widget moves to another
// parent. A font the widget is given directly afterwards lasts until then.
void applyTextStyle(QWidget *widget, TextStyle style, TextEmphasis emphasis = {});
// Re-applies the text styles of every widget that carries one (after the
// application font changes).
void refreshTextStyles();
// Whether applyTextStyle has given widget a style.
bool hasTextStyle(const QWidget *widget);

// Shades of the text colour for less important text and lines.
enum class TextTone {
    Primary,
    Secondary,
    Tertiary,
    Quaternary,
};

QColor toneColor(TextTone tone, const QPalette &palette);

// Gives widget a tone through the style sheet (the "velmoTone" property).
void applyTone(QWidget *widget, TextTone tone);
// The same with the brand accent as the colour.
void applyAccentTone(QWidget *widget);

// The few named colours that screens use for status.
enum class SystemColor {
    Green,
    Orange,
    Red,
    Gray,
    Purple,
    Blue,
    Yellow,
};

QColor systemColor(SystemColor colour, const QPalette &palette);

// Gives widget a status colour through the style sheet, like applyTone.
void applyColorTone(QWidget *widget, SystemColor colour);
// The "velmoTone" name of a status colour ("blue", ...).
QString colorToneName(SystemColor colour);

} // namespace velmo
