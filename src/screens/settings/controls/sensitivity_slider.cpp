/*
 * Maps the three filter sensitivities onto a three-stop slider and shows the current stop's
 * description and five sample messages, each marked caught or skipped. The slider's value flows
 * through sensitivityAt into setSensitivity, which stores the value, calls showPosition and emits.
 * showPosition sets the slider back with its signals blocked, bolds the stop's name and reorders
 * the example rows. The stops table, the name labels and the slider values all share one index,
 * the order of positions.
 */
#include "screens/settings/controls/sensitivity_slider.h"

#include "screens/common/style/brand_accent.h"
#include "screens/common/components/symbol_view.h"
#include "screens/common/style/text_styles.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

#include <array>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

namespace {

// Left to right; the reverse of the order the sensitivities are declared in.
constexpr std::array positions = {FilterSensitivity::permissive, FilterSensitivity::balanced,
                                  FilterSensitivity::conservative};

// Sample messages; stops refer to them by index, and the rows are built in this order.
constexpr std::array<QStringView, 5> examples = {
    u"“Can you call the dentist tomorrow at 2pm?”",
    u"“Hey can you fix the sink this week?”",
    u"“We should grab dinner soon”",
    u"“thanks! 🙏”",
    u"“lol same”",
};

struct Stop
{
    QStringView name;
    QStringView description;
    // Indexes into examples: what this stop catches; the rest it skips.
    std::initializer_list<int> caught;
};

// The table index is the slider index: 0 is Less for permissive, 1 Standard for balanced, 2 More
// for conservative. There is no range check, so callers pass 0 to 2.
const Stop &stopAt(int index)
{
    static const Stop stops[] = {
        {u"Less", u"Catches almost everything — expect some noise.", {0, 1, 2, 3}},
        {u"Standard", u"Catches real requests, filters casual chat. Recommended.", {0, 1}},
        {u"More", u"Only the clearest action items.", {0}},
    };
    return stops[index];
}

int indexOf(FilterSensitivity sensitivity)
{
    for (int index = 0; index < int(positions.size()); ++index) {
        if (positions[index] == sensitivity)
            return index;
    }
    // A value not in positions falls to the middle stop, balanced.
    return 1;
}

} // namespace

SensitivitySlider::SensitivitySlider(FilterSensitivity sensitivity, QWidget *parent)
    : QWidget(parent)
    , m_sensitivity(sensitivity)
    , m_slider(new QSlider(Qt::Horizontal, this))
    , m_description(new QLabel(this))
    , m_exampleColumn(new QVBoxLayout)
{
    m_slider->setObjectName(u"sensitivitySlider"_s);
    // Range 0 to 2, moving one stop per step for arrow and page keys alike.
    m_slider->setRange(0, int(positions.size()) - 1);
    m_slider->setSingleStep(1);
    m_slider->setPageStep(1);
    m_slider->setTickInterval(1);
    m_slider->setTickPosition(QSlider::TicksBelow);
    m_slider->setAccessibleName(u"Filter sensitivity"_s);
    tintSlider();

    auto *names = new QHBoxLayout;
    names->setContentsMargins(0, 0, 0, 0);
    for (int index = 0; index < int(positions.size()); ++index) {
        if (index > 0)
            names->addStretch();
        auto *name = new QLabel(stopAt(index).name.toString(), this);
        name->setObjectName(u"sensitivityName"_s);
        applyTone(name, TextTone::Secondary);
        names->addWidget(name);
        m_names.append(name);
    }

    m_description->setObjectName(u"sensitivityDescription"_s);
    m_description->setWordWrap(true);
    applyTextStyle(m_description, TextStyle::Caption);
    applyTone(m_description, TextTone::Secondary);

    auto *heading = new QLabel(u"Examples at this setting"_s, this);
    applyTextStyle(heading, TextStyle::Caption2, {QFont::DemiBold});
    applyTone(heading, TextTone::Secondary);
    m_exampleColumn->setContentsMargins(0, 2, 0, 0);
    m_exampleColumn->setSpacing(4);
    m_exampleColumn->addWidget(heading);
    for (const QStringView example : examples) {
        auto *row = new QWidget(this);
        // Starts with no symbol; showPosition sets the check or the cross.
        auto *symbol = new SymbolView(QString(), 0, row);
        auto *text = new QLabel(example.toString(), row);
        text->setTextFormat(Qt::PlainText);
        applyTextStyle(symbol, TextStyle::Caption2);
        applyTextStyle(text, TextStyle::Caption2);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        line->addWidget(symbol, 0, Qt::AlignVCenter);
        line->addWidget(text, 1, Qt::AlignVCenter);
        // The rows exist but are not yet in the column; showPosition inserts them, which is why
        // the constructor ends by calling it.
        m_rows.append({row, symbol, text});
    }

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(m_slider);
    column->addLayout(names);
    column->addWidget(m_description);
    column->addLayout(m_exampleColumn);

    connect(m_slider, &QSlider::valueChanged, this,
            [this](int value) { setSensitivity(sensitivityAt(value)); });
    showPosition();
}

void SensitivitySlider::setSensitivity(FilterSensitivity sensitivity)
{
    if (sensitivity == m_sensitivity)
        return;
    m_sensitivity = sensitivity;
    showPosition();
    emit sensitivityChanged(sensitivity);
}

double SensitivitySlider::position(FilterSensitivity sensitivity)
{
    // The stop index as a slider value: permissive 0, balanced 1, conservative 2.
    return indexOf(sensitivity);
}

FilterSensitivity SensitivitySlider::sensitivityAt(double value)
{
    // std::round rounds halves away from zero; NaN falls to the first stop.
    const double rounded = std::round(value);
    const int last = int(positions.size()) - 1;
    // Example: 1.5 rounds to 2, conservative. -0.7 rounds to -1 and clamps to 0, permissive. 7
    // clamps to 2. NaN fails rounded >= 0 and gives 0.
    const int index = !(rounded >= 0) ? 0 : rounded > last ? last : int(rounded);
    return positions[index];
}

void SensitivitySlider::showPosition()
{
    const int index = indexOf(m_sensitivity);
    {
        // Blocked so that setting the slider does not call back into setSensitivity through
        // valueChanged.
        const QSignalBlocker blocker(m_slider);
        m_slider->setValue(index);
    }
    for (int stop = 0; stop < m_names.size(); ++stop)
        applyTextStyle(m_names[stop], TextStyle::Caption2, {stop == index ? QFont::Bold : QFont::Normal});
    const Stop &current = stopAt(index);
    m_description->setText(current.description.toString());

    // What the stop catches first, then what it skips, each in the table's order.
    QList<int> order(current.caught);
    for (int example = 0; example < int(examples.size()); ++example) {
        if (!order.contains(example))
            order.append(example);
    }
    m_examples.clear();
    for (int shown = 0; shown < order.size(); ++shown) {
        const ExampleRow &row = m_rows[order[shown]];
        // Relies on the caught entries coming first in order. Example: at Standard, examples 0 and
        // 1 get a green check and 2 to 4 a gray cross.
        const bool caught = shown < int(current.caught.size());
        row.symbol->setSymbol(caught ? u"checkmark.circle.fill"_s : u"xmark.circle.fill"_s);
        for (QWidget *part : {static_cast<QWidget *>(row.symbol), static_cast<QWidget *>(row.text)}) {
            if (caught)
                applyColorTone(part, SystemColor::Green);
            else
                applyTone(part, TextTone::Secondary);
        }
        // Below the heading, in the order shown.
        m_exampleColumn->removeWidget(row.row);
        // Index 0 is the heading, so the rows fill from 1.
        m_exampleColumn->insertWidget(1 + shown, row.row);
        // m_examples is rebuilt from empty, in display order.
        m_examples.append(row);
    }
}

void SensitivitySlider::tintSlider()
{
    QPalette palette = m_slider->palette();
    // Takes the accent from this widget's palette and sets it on the slider's own palette, so a
    // palette change on this widget re-tints through changeEvent.
    palette.setColor(QPalette::Highlight, brandAccent(this->palette()));
    m_slider->setPalette(palette);
}

void SensitivitySlider::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        tintSlider();
    QWidget::changeEvent(event);
}

} // namespace velmo
