/*
 * Shows one week's recap: a summary card of counters holding the narrative button, a hidden
 * narrative card, and then either an empty note or the slipped and kept groups. The recap is built
 * once in the constructor from the three ledgers at that moment and is not rebuilt when the sheet
 * shows again. Pressing the button sends the recap's prompt text to an OwnKeyNarrative. Its
 * availability and running signals drive refreshButton, and its finished signal fills the
 * narrative card.
 */
#include "screens/planning/weekly_recap_view.h"

#include "extraction/ledgers/commitment_ledger.h"
#include "extraction/ledgers/waiting_on_ledger.h"
#include "foundation/time/clock.h"
#include "screens/common/style/brand_accent.h"
#include "screens/common/components/symbol_view.h"
#include "screens/planning/narrative_button.h"
#include "screens/planning/own_key_narrative.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// The widget takes over the layout, then its margins are zeroed and its spacing set.
QWidget *box(QBoxLayout *layout, int spacing)
{
    auto *widget = new QWidget;
    widget->setLayout(layout);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return widget;
}

// A counter's colour: the accent, a status colour, or the secondary text
// tone for a count that needs no attention.
struct TileColour
{
    // A status colour wins over muted; an empty TileColour means the accent.
    std::optional<SystemColor> status;
    bool muted = false;

    RoundedPanel::Fill fill(qreal opacity) const
    {
        if (status)
            return PlanningSheet::colorFill(*status, opacity);
        if (muted)
            return [opacity](const QPalette &palette) {
                return withOpacity(toneColor(TextTone::Secondary, palette), opacity);
            };
        return accentFill(opacity);
    }
    void apply(QWidget *widget) const
    {
        if (status)
            applyColorTone(widget, *status);
        else if (muted)
            applyTone(widget, TextTone::Secondary);
        else
            applyAccentTone(widget);
    }
};

// The label serves as both the tile's "counter" property and its caption.
QWidget *counterTile(qint64 number, const TileColour &colour, const QString &label)
{
    auto *tile = new RoundedPanel(colour.fill(0.08), 8, 0, 2);
    tile->setObjectName(u"counterTile"_s);
    tile->setProperty("counter", label);
    tile->layout()->setContentsMargins(0, 6, 0, 6);
    QLabel *figure = PlanningSheet::plainLabel(QString::number(number), TextStyle::Title2, {QFont::Bold});
    figure->setObjectName(u"counterNumber"_s);
    figure->setAlignment(Qt::AlignCenter);
    colour.apply(figure);
    QLabel *caption = PlanningSheet::plainLabel(label, TextStyle::Caption);
    caption->setAlignment(Qt::AlignCenter);
    applyTone(caption, TextTone::Secondary);
    tile->layout()->addWidget(figure);
    tile->layout()->addWidget(caption);
    return tile;
}

} // namespace

const QString WeeklyRecapView::systemPrompt =
    u"You write a short weekly recap for a busy professional, in the voice of a chief of staff. Lead with what "
    "SLIPPED (open loops that went quiet, unmet commitments) \u2014 that's the valuable part \u2014 then velmoly "
    "note what they caught and closed. Be concrete and use the provided items only; no preamble, no markdown "
    "headings. 3\u20135 short sentences or bullets."_s;

WeeklyRecapView::WeeklyRecapView(QWidget *parent)
    : PlanningSheet(u"calendar.badge.clock"_s, u"Weekly recap"_s, QSize(540, 640), DoneKey::returnKey, parent)
    , m_recap(WeeklyRecap::build(Delegation::loadAll(), WaitingOnLedger::loadAll(), CommitmentLedger::loadAll(),
                                 Clock::current().now()))
    , m_narrator(new OwnKeyNarrative(systemPrompt, this))
    , m_button(new NarrativeButton(u"text.append"_s, u"Write the recap"_s, u"Summarizing\u2026"_s))
    , m_narrativeCard(card(accentFill(0.06), 12, 0))
    , m_narrativeText(plainLabel(QString(), TextStyle::Subheadline))
{
    setObjectName(u"weeklyRecapView"_s);
    // summaryCard creates m_buttonRow, so it has to run before refreshButton at the end of the
    // constructor.
    addBlock(summaryCard());

    m_narrativeCard->setObjectName(u"narrativeCard"_s);
    m_narrativeText->setObjectName(u"narrativeText"_s);
    m_narrativeText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_narrativeCard->layout()->addWidget(m_narrativeText);
    m_narrativeCard->hide();
    addBlock(m_narrativeCard);

    // isEmpty ignores kept, but each kept item raises closed, so a recap with kept lines never
    // shows this note.
    if (m_recap.isEmpty()) {
        QLabel *empty = plainLabel(u"Nothing to recap yet this week. As Velmo tracks what you hand off, ask for, and "
                                   "promise, your weekly recap fills in here."_s,
                                   TextStyle::Caption);
        empty->setObjectName(u"emptyText"_s);
        applyTone(empty, TextTone::Secondary);
        addBlock(empty);
    }
    if (!m_recap.slipped.isEmpty()) {
        QWidget *slipped = group(u"What slipped"_s, SystemColor::Orange, m_recap.slipped);
        slipped->setObjectName(u"slippedGroup"_s);
        addBlock(slipped);
    }
    if (!m_recap.kept.isEmpty()) {
        QWidget *kept = group(u"What you closed"_s, SystemColor::Green, m_recap.kept);
        kept->setObjectName(u"keptGroup"_s);
        addBlock(kept);
    }

    connect(m_button, &QPushButton::clicked, this, &WeeklyRecapView::writeRecap);
    connect(m_narrator, &OwnKeyNarrative::availabilityChanged, this, &WeeklyRecapView::refreshButton);
    connect(m_narrator, &OwnKeyNarrative::runningChanged, this, &WeeklyRecapView::refreshButton);
    connect(m_narrator, &OwnKeyNarrative::finished, this, &WeeklyRecapView::showNarrative);
    // The button row stays hidden until the narrator reports itself available or running.
    refreshButton();
}

bool WeeklyRecapView::isNarrating() const
{
    return m_narrator->isRunning();
}

QString WeeklyRecapView::kindSymbol(const QString &kind)
{
    if (kind == u"delegation")
        return u"arrow.turn.up.right"_s;
    if (kind == u"waiting")
        return u"hourglass"_s;
    if (kind == u"commitment")
        return u"hand.raised"_s;
    // Unknown kinds get a plain circle.
    return u"circle"_s;
}

void WeeklyRecapView::showEvent(QShowEvent *event)
{
    PlanningSheet::showEvent(event);
    // Only availability is refreshed; the recap itself stays as it was built.
    m_narrator->refreshAvailability();
}

bool WeeklyRecapView::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate)
        m_narrator->refreshAvailability();
    return PlanningSheet::event(event);
}

void WeeklyRecapView::writeRecap()
{
    if (m_narrator->isRunning())
        return;
    m_narrator->run(WeeklyRecap::promptText(m_recap));
}

void WeeklyRecapView::showNarrative(const std::optional<QString> &narrative)
{
    m_narrative = narrative;
    m_narrativeText->setText(narrative.value_or(QString()));
    m_narrativeCard->setVisible(narrative.has_value());
}

void WeeklyRecapView::refreshButton()
{
    const bool running = m_narrator->isRunning();
    m_buttonRow->setVisible(m_narrator->isAvailable() || running);
    m_button->setBusy(running);
    // There is no loading state here: the button is enabled whenever nothing is running and the
    // recap is not empty.
    m_button->setEnabled(!running && !m_recap.isEmpty());
}

QWidget *WeeklyRecapView::summaryCard()
{
    RoundedPanel *panel = card(accentFill(0.05), 12, 8);
    panel->setObjectName(u"summaryCard"_s);
    QLabel *title = plainLabel(u"Your week at a glance"_s, TextStyle::Subheadline, {QFont::DemiBold});
    panel->layout()->addWidget(title);

    auto *tiles = new QHBoxLayout;
    QWidget *tileRow = box(tiles, 12);
    // The slipped counter is the list's size; caught and closed come from the recap's own counts.
    const qint64 slipped = m_recap.slipped.size();
    tiles->addWidget(counterTile(m_recap.caught, {}, u"caught"_s), 1);
    tiles->addWidget(counterTile(m_recap.closed, {SystemColor::Green}, u"closed"_s), 1);
    // A slipped count of zero uses the muted secondary tone instead of orange.
    const TileColour slippedColour = slipped > 0 ? TileColour{SystemColor::Orange} : TileColour{std::nullopt, true};
    tiles->addWidget(counterTile(slipped, slippedColour, u"slipped"_s), 1);
    panel->layout()->addWidget(tileRow);

    // With autoDefault off, the button does not become the default when focused, leaving Return to
    // the sheet's done key.
    m_button->setAutoDefault(false);
    auto *buttonRow = new QHBoxLayout;
    m_buttonRow = box(buttonRow, 0);
    buttonRow->addWidget(m_button);
    buttonRow->addStretch(1);
    m_buttonRow->hide();
    panel->layout()->addWidget(m_buttonRow);
    return panel;
}

QWidget *WeeklyRecapView::group(const QString &title, SystemColor colour, const QList<RecapItem> &items) const
{
    auto *column = new QVBoxLayout;
    QWidget *groupBox = box(column, 8);
    QLabel *heading = plainLabel(title, TextStyle::Subheadline, {QFont::Bold});
    heading->setObjectName(u"groupTitle"_s);
    applyColorTone(heading, colour);
    column->addWidget(heading);
    for (const RecapItem &item : items)
        column->addWidget(recapRow(item, colour));
    return groupBox;
}

QWidget *WeeklyRecapView::recapRow(const RecapItem &item, SystemColor tint) const
{
    auto *panel = new RoundedPanel(colorFill(tint, 0.06), 8, 8, 0);
    panel->setObjectName(u"recapRow"_s);
    // A widget holds at most one layout, so the panel's own layout is deleted before the
    // horizontal one is installed on it.
    delete panel->layout();
    auto *line = new QHBoxLayout(panel);
    line->setContentsMargins(8, 8, 8, 8);
    line->setSpacing(8);
    line->setAlignment(Qt::AlignTop);

    auto *icon = new SymbolView(kindSymbol(item.kind), 0);
    icon->setObjectName(u"recapSymbol"_s);
    applyTextStyle(icon, TextStyle::Caption);
    applyColorTone(icon, tint);
    line->addWidget(icon, 0, Qt::AlignTop);

    auto *texts = new QVBoxLayout;
    QWidget *textColumn = box(texts, 1);
    QLabel *text = plainLabel(item.text, TextStyle::Subheadline);
    text->setObjectName(u"recapText"_s);
    texts->addWidget(text);
    // The caption shows only for a non-empty name and reads as kind then name, for example
    // "waiting · Someone".
    if (item.who && !item.who->isEmpty()) {
        QLabel *caption = plainLabel(item.kind + u" \u00B7 "_s + *item.who, TextStyle::Caption2);
        caption->setObjectName(u"recapCaption"_s);
        applyTone(caption, TextTone::Secondary);
        texts->addWidget(caption);
    }
    line->addWidget(textColumn, 1);
    return panel;
}

} // namespace velmo
