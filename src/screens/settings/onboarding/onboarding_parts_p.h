#pragma once

#include "screens/common/style/text_styles.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>

#include <optional>

class QBoxLayout;
class QLabel;
class QPushButton;
class QStackedWidget;
class QWidget;

namespace velmo::onboarding {

// A wrapped plain-text label in a text style, optionally toned.
QLabel *label(const QString &text, TextStyle style, TextEmphasis emphasis = {},
              std::optional<TextTone> tone = std::nullopt);
// A label in the accent colour.
QLabel *accentLabel(const QString &text, TextStyle style, TextEmphasis emphasis = {});
// A borderless button in the accent colour that reads like a link.
QPushButton *linkButton(const QString &text, TextStyle style, TextEmphasis emphasis = {});
// A filled button in the accent colour, for the one main action of a form.
void makeProminent(QPushButton *button);
// A button of the large control size.
void makeLarge(QPushButton *button);
// Adds widget to column, centred across it.
void addCentred(QBoxLayout *column, QWidget *widget);
// Adds a label with its lines centred: width wide and centred when a width
// is given, else across the column.
void addCentredText(QBoxLayout *column, QLabel *label, int width = 0);
// Shows page in pages, which then takes only the page's room, not that of
// its largest page.
void showPage(QStackedWidget *pages, QWidget *page);
// A step's bold title.
QLabel *title(const QString &text);

// A box on a soft fill with rounded corners of radius 10, its content
// inset by padding; the fill is asked for at paint time, so it follows
// palette switches.
class TintedBox final : public QWidget
{
public:
    TintedBox(std::function<QColor(const QPalette &)> fill, int padding, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<QColor(const QPalette &)> m_fill;
};

} // namespace velmo::onboarding
