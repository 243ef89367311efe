#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

class QWidget;

namespace velmo {

// The text sizes of every screen, relative to the application font (body), so
// one text-size setting scales them all.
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

// The font of a text style built on base (the application font by default).
QFont textFont(TextStyle style, TextEmphasis emphasis = {});
QFont textFont(TextStyle style, const QFont &base, TextEmphasis emphasis = {});

// Gives widget the style's font and keeps it in step with later changes of
// the application font.
void applyTextStyle(QWidget *widget, TextStyle style, TextEmphasis emphasis = {});
// Re-applies the text styles of every widget that carries one.
void refreshTextStyles();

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
};

QColor systemColor(SystemColor colour, const QPalette &palette);

// Gives widget a status colour through the style sheet, like applyTone.
void applyColorTone(QWidget *widget, SystemColor colour);
// The "velmoTone" name of a status colour ("blue", ...).
QString colorToneName(SystemColor colour);

} // namespace velmo
