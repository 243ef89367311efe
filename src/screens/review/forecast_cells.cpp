/*
 * Builds the widgets of the forecast panel: a day row that is a button drawn by its child labels,
 * a stacked hourly cell, and a busy row with text, plus two text helpers. Every label is plain
 * text styled through the local label() helper. Fixed widths and the placeholder space keep
 * columns and cells aligned from row to row.
 */
#include "screens/review/forecast_cells_p.h"

#include "screens/common/components/symbol_view.h"
#include "screens/common/style/text_styles.h"
#include "screens/review/weather_forecast_section.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// Plain text keeps forecast strings from being read as rich text; emphasis defaults to none.
QLabel *label(const QString &text, const QString &name, TextStyle style, QWidget *parent,
              TextEmphasis emphasis = {})
{
    auto *result = new QLabel(text, parent);
    result->setObjectName(name);
    result->setTextFormat(Qt::PlainText);
    applyTextStyle(result, style, emphasis);
    return result;
}

} // namespace

QString degreesText(qint64 degrees)
{
    // Negative values keep the minus sign from QString::number: -3 gives "-3°".
    return QString::number(degrees) + u'°';
}

QString chanceText(std::optional<qint64> chance)
{
    // A null chance, or any chance below 1, gives an empty string: 0 gives "", 40 gives "40%".
    return chance && *chance >= 1 ? QString::number(*chance) + u'%' : QString();
}

ForecastDayRow::ForecastDayRow(const WeatherService::DayForecast &day, bool today, bool expanded, QWidget *parent)
    : QAbstractButton(parent)
{
    setObjectName(u"forecastDayRow"_s);
    // Every day but today is disabled, so only today's row takes clicks; the cursor matches.
    setEnabled(today);
    setCursor(today ? Qt::PointingHandCursor : Qt::ArrowCursor);

    QLabel *name = label(WeatherForecastSection::dayLabel(day.date), u"dayLabel"_s, TextStyle::Subheadline, this);
    // The fixed name width keeps the symbols of all day rows in one column.
    name->setFixedWidth(96);

    auto *symbol = new SymbolView(WeatherForecastSection::symbolName(day.weatherCode, false), 0, this);
    symbol->setObjectName(u"daySymbol"_s);
    symbol->setFixedWidth(24);
    applyTextStyle(symbol, TextStyle::Body);
    applyAccentTone(symbol);

    // The slot keeps its width when empty, so highs and lows line up.
    QLabel *chance = label(chanceText(day.precipChance), u"dayPrecip"_s, TextStyle::Caption, this);
    chance->setFixedWidth(38);
    applyColorTone(chance, SystemColor::Blue);

    QLabel *high = label(degreesText(day.highF), u"dayHigh"_s, TextStyle::Subheadline, this, {QFont::DemiBold});
    QLabel *low = label(degreesText(day.lowF), u"dayLow"_s, TextStyle::Subheadline, this);
    applyTone(low, TextTone::Secondary);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 1, 0, 1);
    row->setSpacing(12);
    row->addWidget(name, 0, Qt::AlignVCenter);
    row->addWidget(symbol, 0, Qt::AlignVCenter);
    row->addWidget(chance, 0, Qt::AlignVCenter);
    // The stretch pushes high and low to the trailing edge, after the fixed-width columns.
    row->addStretch(1);
    row->addWidget(high, 0, Qt::AlignVCenter);
    row->addWidget(low, 0, Qt::AlignVCenter);
    if (today) {
        // Only today's row gets the chevron, pointing up when expanded and down when not.
        auto *chevron = new SymbolView(expanded ? u"chevron.up"_s : u"chevron.down"_s, 0, this);
        chevron->setObjectName(u"dayChevron"_s);
        applyTextStyle(chevron, TextStyle::Caption2, {QFont::Bold});
        applyTone(chevron, TextTone::Tertiary);
        row->addWidget(chevron, 0, Qt::AlignVCenter);
    }
}

QSize ForecastDayRow::sizeHint() const
{
    // The row is sized by its layout of labels and symbol.
    return layout()->sizeHint();
}

// QAbstractButton declares paintEvent pure virtual, so an empty override is needed for the class
// to be instantiable.
void ForecastDayRow::paintEvent(QPaintEvent *)
{
    // A plain button: its children draw the row.
}

QWidget *forecastHourCell(const WeatherService::HourForecast &hour, QWidget *parent)
{
    auto *cell = new QWidget(parent);
    cell->setObjectName(u"hourCell"_s);

    QLabel *time = label(WeatherForecastSection::hourLabel(hour.time), u"hourLabel"_s, TextStyle::Caption2, cell);
    applyTone(time, TextTone::Secondary);
    // A night symbol is used for hours that are not daytime.
    auto *symbol = new SymbolView(WeatherForecastSection::symbolName(hour.weatherCode, !hour.isDay), 0, cell);
    symbol->setObjectName(u"hourSymbol"_s);
    applyTextStyle(symbol, TextStyle::Caption);
    applyAccentTone(symbol);
    QLabel *temperature = label(degreesText(hour.tempF), u"hourTemp"_s, TextStyle::Caption, cell, {QFont::DemiBold});
    // One space keeps every cell the same height.
    const QString chance = chanceText(hour.precipChance);
    QLabel *rain = label(chance.isEmpty() ? u" "_s : chance, u"hourPrecip"_s, TextStyle::Caption2, cell);
    applyColorTone(rain, SystemColor::Blue);

    auto *column = new QVBoxLayout(cell);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    for (QWidget *item : {static_cast<QWidget *>(time), static_cast<QWidget *>(symbol),
                          static_cast<QWidget *>(temperature), static_cast<QWidget *>(rain)})
        column->addWidget(item, 0, Qt::AlignHCenter);
    return cell;
}

QWidget *forecastLoadingRow(const QString &text, bool smaller, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *busy = new QProgressBar(row);
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    // A fixed 28 by 6 size keeps the busy bar a small pill next to the text.
    busy->setFixedSize(28, 6);
    // smaller selects Caption2 instead of Caption.
    QLabel *words = label(text, u"loadingText"_s, smaller ? TextStyle::Caption2 : TextStyle::Caption, row);
    applyTone(words, TextTone::Secondary);

    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(busy, 0, Qt::AlignVCenter);
    line->addWidget(words, 0, Qt::AlignVCenter);
    line->addStretch(1);
    return row;
}

} // namespace velmo
