/*
 * A sheet where the user types a question and gets a short answer from OwnKeyNarrative, with the
 * open items it drew on listed beneath it. ask gathers and matches the items, keeps them in
 * m_asking and starts a run. When the narrator finishes it calls applyAnswer, which moves those
 * items into m_matched, or records an error if there was no reply. refresh then copies this state
 * into the widgets; it runs after every field edit and every narrator signal. Availability is
 * checked again when the sheet is shown and when its window is activated.
 */
#include "screens/planning/status_query_view.h"

#include "app_state/state/app_state.h"
#include "foundation/text/unicode_text.h"
#include "screens/common/components/symbol_view.h"
#include "screens/planning/narrative_button.h"
#include "screens/planning/own_key_narrative.h"
#include "screens/planning/status_item_list.h"
#include "screens/planning/status_item_model.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// The question field grows up to this many lines.
constexpr int fieldMaxLines = 3;

} // namespace

// Sent as the system prompt on every run; each question's user prompt comes from
// StatusItem::promptContext.
const QString StatusQueryView::systemPrompt =
    u"You answer the user's question about where things stand, using ONLY the open items provided (their tasks, "
    "hand-offs they're waiting on, and commitments). Never invent items or state. Be concise and concrete: lead "
    "with what's waiting on whom and what's owed, then what's next. If nothing is provided, say there's nothing "
    "tracked on that topic. No preamble, no markdown headings \u2014 2\u20135 short sentences or bullets."_s;

const QString StatusQueryView::failureText = u"Couldn't answer \u2014 check your key/connection."_s;

// The item model is parented to the sheet, while the list only points at it.
StatusQueryView::StatusQueryView(AppState &state, QWidget *parent)
    : PlanningSheet(u"questionmark.bubble"_s, u"Status"_s, QSize(540, 640), DoneKey::escapeKey, parent)
    , m_state(state)
    , m_narrator(new OwnKeyNarrative(systemPrompt, this))
    , m_keyNote(new QWidget)
    , m_field(new QPlainTextEdit)
    , m_button(new NarrativeButton(u"questionmark.bubble"_s, u"Ask"_s, u"Checking\u2026"_s))
    , m_errorLabel(plainLabel(QString(), TextStyle::Caption))
    , m_answerCard(card(accentFill(0.06), 12, 0))
    , m_answerText(plainLabel(QString(), TextStyle::Subheadline))
    , m_matchedBlock(column(6))
    , m_matchedHeading(plainLabel(QString(), TextStyle::Caption2, {QFont::Bold}))
    , m_matchedList(new StatusItemList(new StatusItemModel(this)))
{
    setObjectName(u"statusQueryView"_s);

    RoundedPanel *intro = card(accentFill(0.05), 12, 4);
    intro->setObjectName(u"introCard"_s);
    intro->layout()->addWidget(plainLabel(u"Where do things stand?"_s, TextStyle::Subheadline, {QFont::DemiBold}));
    QLabel *explain = plainLabel(u"Ask about a person or topic \u2014 Velmo answers from your open tasks and the "
                                 "things you're waiting on others for."_s,
                                 TextStyle::Caption);
    applyTone(explain, TextTone::Secondary);
    intro->layout()->addWidget(explain);
    m_keyNote->setObjectName(u"keyNote"_s);
    auto *noteRow = new QHBoxLayout(m_keyNote);
    noteRow->setContentsMargins(0, 2, 0, 0);
    noteRow->setSpacing(4);
    auto *key = new SymbolView(u"key"_s, 0);
    applyTextStyle(key, TextStyle::Caption);
    applyColorTone(key, SystemColor::Orange);
    noteRow->addWidget(key, 0, Qt::AlignTop);
    // The demonstration account is signed in yet has no model to ask.
    const QString keyNote = m_state.isDemoAccount()
                                ? u"The demo account has no AI model, so Ask can't answer here. Turn on \"Advanced: "
                                  "use your own API key\" in Settings and add one to try it."_s
                                : u"Asking runs on your own API key. Turn on \"Advanced: use your own API key\" in "
                                  "Settings and add one."_s;
    QLabel *note = plainLabel(keyNote, TextStyle::Caption);
    note->setObjectName(u"keyNoteText"_s);
    applyColorTone(note, SystemColor::Orange);
    noteRow->addWidget(note, 1);
    intro->layout()->addWidget(m_keyNote);
    addBlock(intro);

    QWidget *question = column(8);
    m_field->setObjectName(u"questionField"_s);
    m_field->setPlaceholderText(u"Where do things stand with Noor? / the Larkspur job?"_s);
    // Tab moves focus instead of typing a tab character.
    m_field->setTabChangesFocus(true);
    // The caret keeps itself in view past three lines; a bar would crowd one.
    m_field->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The filter sees Return before the editor can insert a line break.
    m_field->installEventFilter(this);
    question->layout()->addWidget(m_field);
    m_button->setProminent();
    auto *buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->addWidget(m_button);
    buttonRow->addStretch(1);
    static_cast<QVBoxLayout *>(question->layout())->addLayout(buttonRow);
    m_errorLabel->setObjectName(u"errorText"_s);
    applyColorTone(m_errorLabel, SystemColor::Orange);
    question->layout()->addWidget(m_errorLabel);
    addBlock(question);

    m_answerCard->setObjectName(u"answerCard"_s);
    m_answerText->setObjectName(u"answerText"_s);
    m_answerText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_answerCard->layout()->addWidget(m_answerText);
    addBlock(m_answerCard);
    m_matchedBlock->setObjectName(u"matchedItems"_s);
    m_matchedHeading->setObjectName(u"matchedHeading"_s);
    applyTone(m_matchedHeading, TextTone::Tertiary);
    m_matchedBlock->layout()->addWidget(m_matchedHeading);
    m_matchedList->setObjectName(u"matchedList"_s);
    m_matchedBlock->layout()->addWidget(m_matchedList);
    addBlock(m_matchedBlock);

    // Each edit refits the field's height and re-checks whether Ask can be pressed.
    connect(m_field, &QPlainTextEdit::textChanged, this, [this] {
        fitField();
        refresh();
    });
    connect(m_button, &QPushButton::clicked, this, &StatusQueryView::ask);
    // Changes in availability and running state redraw the sheet, which updates the key note and
    // the busy button.
    connect(m_narrator, &OwnKeyNarrative::availabilityChanged, this, &StatusQueryView::refresh);
    connect(m_narrator, &OwnKeyNarrative::runningChanged, this, &StatusQueryView::refresh);
    connect(m_narrator, &OwnKeyNarrative::finished, this, &StatusQueryView::applyAnswer);
    // Run once now, so the field height, button and note are right before the first show.
    fitField();
    refresh();
    // The question is what the sheet is for.
    m_field->setFocus();
}

QString StatusQueryView::query() const
{
    return m_field->toPlainText();
}

bool StatusQueryView::isRunning() const
{
    return m_narrator->isRunning();
}

void StatusQueryView::ask()
{
    // A question in flight keeps the field's later submissions: its answer
    // would land under another question.
    if (!m_narrator->isAvailable() || m_narrator->isRunning())
        return;
    // A question of only spaces is ignored, just as the disabled button suggests.
    const QString question = query();
    if (text::trimmedOfSpaces(question).isEmpty())
        return;
    // The earlier answer stays until this one lands: a run that finds no
    // key after all ends with no outcome and so changes nothing.
    m_asking = StatusItem::matching(StatusItem::gatherOpen(m_state), question);
    m_narrator->run(StatusItem::promptContext(question, m_asking));
    refresh();
}

void StatusQueryView::applyAnswer(const std::optional<QString> &reply)
{
    // All three are cleared first, so an answer removes an earlier error and a failure removes an
    // earlier answer and its items.
    m_error.reset();
    m_answer.reset();
    m_matched.clear();
    if (reply) {
        m_answer = reply;
        m_matched = m_asking;
    } else {
        m_error = failureText;
    }
    // Bumped even when m_matched stays empty, so rebuildMatched still clears rows left by an
    // earlier answer.
    ++m_matchedVersion;
    // Emptied so the next ask starts from its own items.
    m_asking.clear();
    refresh();
}

void StatusQueryView::showEvent(QShowEvent *event)
{
    PlanningSheet::showEvent(event);
    // Availability is checked again each time the sheet is shown; availabilityChanged then calls
    // refresh.
    m_narrator->refreshAvailability();
}

bool StatusQueryView::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate)
        m_narrator->refreshAvailability();
    // The event always goes on to the base class as well.
    return PlanningSheet::event(event);
}

bool StatusQueryView::eventFilter(QObject *watched, QEvent *event)
{
    // Plain Return or Enter asks and consumes the key even when ask does nothing; with Shift, the
    // line break is inserted here by hand.
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool isReturn = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (isReturn && !(key->modifiers() & Qt::ShiftModifier)) {
            ask();
            return true;
        }
        if (isReturn) {
            // Shift+Return breaks the line.
            m_field->insertPlainText(u"\n"_s);
            return true;
        }
    }
    return PlanningSheet::eventFilter(watched, event);
}

void StatusQueryView::refresh()
{
    const bool running = m_narrator->isRunning();
    // The note appears only once the lookup has finished and found no key, and it hides during a
    // run.
    m_keyNote->setVisible(m_narrator->hasLookedUp() && !m_narrator->isAvailable() && !running);
    m_button->setBusy(running);
    // Ask needs a key, no run in progress and a question that is not blank.
    m_button->setEnabled(m_narrator->isAvailable() && !running && !text::trimmedOfSpaces(query()).isEmpty());
    m_errorLabel->setText(m_error.value_or(QString()));
    // The error label is hidden whenever there is no error, even though its text was just set.
    m_errorLabel->setVisible(m_error.has_value());
    m_answerText->setText(m_answer.value_or(QString()));
    m_answerCard->setVisible(m_answer.has_value());
    rebuildMatched();
}

void StatusQueryView::fitField()
{
    // One to three lines tall, scrolling past that.
    fitToLines(m_field, fieldMaxLines);
}

void StatusQueryView::rebuildMatched()
{
    // Typing redraws the sheet at every key; the rows stay unless they changed.
    if (m_builtVersion == m_matchedVersion)
        return;
    m_builtVersion = m_matchedVersion;
    // One painted list: a thousand rows of widgets would each lay the
    // column out again.
    m_matchedList->itemModel()->setItems(m_matched);
    // Hidden when nothing matched, so zero never appears in the heading below.
    m_matchedBlock->setVisible(!m_matched.isEmpty());
    const qsizetype count = m_matched.size();
    // For example, "From 1 open item" or "From 12 open items".
    m_matchedHeading->setText(u"From %1 open item%2"_s.arg(count).arg(count == 1 ? u""_s : u"s"_s));
}

} // namespace velmo
