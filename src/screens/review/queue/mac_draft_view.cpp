/*
 * Builds the draft sheet from a pending item, keeps the chosen moment in `m_when`, and hands the
 * user's choices to the state's `createInAppleApp` through `ItemSheet::run`. The constructor asks
 * the draft rules for the date, the kind, the title and the notes. Both pickers rebuild `m_when`
 * through `wallClockInstant` and `setWhen`, and `showWhen` then writes the result back into them
 * with their signals blocked, so the two never feed each other. `updateAddButton` and
 * `updateDateRows` keep the button's text and enabled state, and which rows show, in line with the
 * controls. Each change of rows refits the sheet's height.
 */
#include "screens/review/queue/mac_draft_view.h"

#include "app_state/state/app_state.h"
#include "foundation/time/clock.h"
#include "mac/calendar/item_draft.h"
#include "platform/calendar/calendar_store.h"
#include "screens/common/components/segmented_control.h"
#include "screens/common/components/stroked_border_overlay.h"
#include "screens/common/style/text_styles.h"
#include "screens/review/queue/sheet_text_edit_p.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTextLayout>
#include <QTimeEdit>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// The reference message below the notes is cut to this many lines by `ClampedLabel`.
constexpr int messageLines = 3;
// The title grows up to this many lines; past that it keeps this height and scrolls.
constexpr int titleLinesShown = 6;

// The lines text takes at width in font, wrapped as a text edit wraps it.
QStringList wrappedLines(const QString &text, const QFont &font, int width)
{
    // Splits on '\n' and lays each paragraph out with `QTextLayout`, taking each line's substring.
    // For example, "a\n\nb" at a wide width gives ["a", "", "b"], three lines.
    QStringList lines;
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    for (const QString &paragraph : text.split(u'\n')) {
        QTextLayout layout(paragraph, font);
        layout.setTextOption(option);
        layout.beginLayout();
        bool any = false;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // A width of zero or less, as a viewport not yet sized can give, is taken as one
            // pixel.
            line.setLineWidth(qMax(1, width));
            lines.append(paragraph.mid(line.textStart(), line.textLength()));
            any = true;
        }
        layout.endLayout();
        // A paragraph that yields no line still counts as one empty line, so blank lines keep
        // their place in the count.
        if (!any)
            lines.append(QString());
    }
    return lines;
}

// The title: one line that grows with what it holds. Return (without Shift
// or Alt) goes to the sheet, which adds; Shift+Return types a line break.
class TitleField final : public QPlainTextEdit
{
public:
    // Tab moves the focus instead of typing a tab. The scroll bars start off and only `relayout`
    // turns the vertical one on. The fixed vertical policy makes the height come from `sizeHint`
    // alone.
    TitleField()
    {
        setPlaceholderText(u"Title"_s);
        setAccessibleName(u"Title"_s);
        setTabChangesFocus(true);
        setLineWrapMode(QPlainTextEdit::WidgetWidth);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(this, &QPlainTextEdit::textChanged, this, [this] { relayout(); });
    }

    int lineCount() const
    {
        // The width the text wraps at: the viewport less the document margin on both sides.
        const int width = viewport()->width() - 2 * int(document()->documentMargin());
        return int(wrappedLines(toPlainText(), font(), width).size());
    }

    QSize sizeHint() const override
    {
        // With a line spacing of 16, a margin of 4 and a frame of 1, one line gives 17 + 8 + 2 + 2
        // = 29 pixels and six lines give 114. Any longer title also stays at 114.
        const int lines = qMin(lineCount(), titleLinesShown);
        // A pixel of slack per line: the editor lays lines out a little
        // taller than the font's spacing.
        const int height = lines * (fontMetrics().lineSpacing() + 1) + 2 * int(document()->documentMargin())
            + 2 * frameWidth() + 2;
        return {QPlainTextEdit::sizeHint().width(), height};
    }
    // The minimum height equals the hint, so the layout cannot squeeze the title below its lines.
    QSize minimumSizeHint() const override { return {QPlainTextEdit::minimumSizeHint().width(), sizeHint().height()}; }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        // Ignored, the key goes on to the dialog, which presses its default button, the add
        // button.
        if (enter && !(event->modifiers() & (Qt::ShiftModifier | Qt::AltModifier))) {
            event->ignore();
            return;
        }
        if (enter) {
            // A plain line break, not the editor's soft one.
            insertPlainText(u"\n"_s);
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }

    // A new width changes where lines wrap, so the line count is taken again.
    void resizeEvent(QResizeEvent *event) override
    {
        QPlainTextEdit::resizeEvent(event);
        relayout();
    }

private:
    // Acts only when the count changes, not on every keystroke. `updateGeometry` leads to a layout
    // request, which `ItemSheet::event` answers with `fitHeight`.
    void relayout()
    {
        const int lines = lineCount();
        if (lines == m_lines)
            return;
        m_lines = lines;
        // Past the lines it shows, the title scrolls.
        setVerticalScrollBarPolicy(lines > titleLinesShown ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        // The sheet follows its layout.
        updateGeometry();
    }

    // -1 matches no count, so the first `relayout` always runs.
    int m_lines = -1;
};

// A text cut to its first lines at the label's width, the last one ending in
// an ellipsis when more was cut.
class ClampedLabel final : public QLabel
{
public:
    // The ignored horizontal policy lets the label take the width it is given, so a long message
    // never widens the sheet. The tooltip holds the whole text.
    ClampedLabel(QString text, int maxLines)
        : m_full(std::move(text))
        , m_maxLines(maxLines)
    {
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setToolTip(m_full);
    }

    const QString &fullText() const { return m_full; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        clamp();
    }
    void changeEvent(QEvent *event) override
    {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange)
            clamp();
    }

private:
    void clamp()
    {
        QStringList lines = wrappedLines(m_full, font(), width());
        if (lines.size() > m_maxLines) {
            QStringList rest = lines.mid(m_maxLines - 1);
            for (QString &line : rest)
                line = line.trimmed();
            lines = lines.mid(0, m_maxLines - 1);
            lines.append(fontMetrics().elidedText(rest.join(u' ') + u" …"_s, Qt::ElideRight, width()));
        }
        const QString shown = lines.join(u'\n');
        // Setting the same text again would ask for a new layout at every resize.
        if (shown != text())
            setText(shown);
    }

    QString m_full;
    int m_maxLines;
};

// A label tied to its field, with a stretch keeping the field at its own width. The whole row is
// what `updateDateRows` hides.
QWidget *labelledRow(const QString &label, QWidget *field)
{
    auto *row = new QWidget;
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto *name = new QLabel(label);
    name->setBuddy(field);
    line->addWidget(name);
    line->addWidget(field);
    line->addStretch();
    return row;
}

} // namespace

// The sheet's width is fixed at 440; only its height follows the content.
MacDraftView::MacDraftView(AppState &state, PendingItem item, QWidget *parent)
    : ItemSheet(state, std::move(item), 440, parent)
{
    setObjectName(u"macDraftView"_s);
    setWindowTitle(u"Draft"_s);
    const PendingItem &draft = this->item();
    // Each draft rule once, as the sheet opens.
    const DraftDate date = resolveDraftDate(draft);
    // `m_when` holds a moment even when no date is set, so turning the date on shows the proposed
    // one.
    m_when = date.when;

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    m_addAs = new SegmentedControl({u"Reminder"_s, u"Calendar Event"_s});
    m_addAs->setObjectName(u"addAs"_s);
    m_addAs->setAccessibleName(u"Add as"_s);
    // Index 1 is "Calendar Event"; `asEvent` reads the same index.
    m_addAs->setCurrentIndex(prefersCalendarEvent(draft) ? 1 : 0);
    auto *addAsRow = new QHBoxLayout;
    addAsRow->setSpacing(8);
    auto *addAsLabel = new QLabel(u"Add as"_s);
    addAsLabel->setBuddy(m_addAs);
    addAsRow->addWidget(addAsLabel);
    // Leaves room at the right for the close button.
    addAsRow->addWidget(m_addAs, 1);
    addAsRow->addSpacing(24);
    column->addLayout(addAsRow);

    m_title = new TitleField;
    m_title->setObjectName(u"titleField"_s);
    m_title->setPlainText(draftTitle(draft));
    column->addWidget(m_title);

    m_hasDate = new QCheckBox(u"Set a date"_s);
    m_hasDate->setObjectName(u"hasDate"_s);
    m_hasDate->setChecked(date.hasDate);
    column->addWidget(m_hasDate);

    // Fixed English patterns, whatever the user's language.
    m_date = new QDateEdit;
    m_date->setObjectName(u"datePicker"_s);
    m_date->setLocale(QLocale::c());
    m_date->setDisplayFormat(u"MMM d, yyyy"_s);
    m_date->setCalendarPopup(true);
    // Cleared so a proposed date is not clamped to the editor's default range.
    m_date->clearMinimumDate();
    m_date->clearMaximumDate();
    m_dateRow = labelledRow(u"Date"_s, m_date);
    column->addWidget(m_dateRow);

    m_hasTime = new QCheckBox(u"Set a time"_s);
    m_hasTime->setObjectName(u"hasTime"_s);
    m_hasTime->setChecked(date.hasTime);
    column->addWidget(m_hasTime);

    m_time = new QTimeEdit;
    m_time->setObjectName(u"timePicker"_s);
    m_time->setLocale(QLocale::c());
    // No seconds are shown, and `showWhen` drops them too.
    m_time->setDisplayFormat(u"h:mm AP"_s);
    m_timeRow = labelledRow(u"Time"_s, m_time);
    column->addWidget(m_timeRow);

    auto *notesLabel = new QLabel(u"Notes"_s);
    applyTextStyle(notesLabel, TextStyle::Caption);
    applyTone(notesLabel, TextTone::Secondary);
    column->addWidget(notesLabel);
    m_notes = new SheetTextEdit(50);
    m_notes->setObjectName(u"notesField"_s);
    m_notes->setPlainText(draftNotes(draft));
    notesLabel->setBuddy(m_notes);
    m_notes->setAccessibleName(u"Notes"_s);
    strokedBorderOverlay(m_notes, TextTone::Quaternary, 1);
    column->addWidget(m_notes);

    // The message itself, for reference.
    m_message = new ClampedLabel(draft.rawContent, messageLines);
    m_message->setObjectName(u"messageText"_s);
    applyTextStyle(m_message, TextStyle::Caption);
    applyTone(m_message, TextTone::Secondary);
    // An item without raw content shows no message line at all.
    m_message->setVisible(!draft.rawContent.isEmpty());
    column->addWidget(m_message);

    auto *buttons = new QHBoxLayout;
    auto *cancel = new QPushButton(u"Cancel"_s);
    cancel->setObjectName(u"cancelButton"_s);
    m_add = new QPushButton;
    m_add->setObjectName(u"addButton"_s);
    // With auto-default off on both buttons, only the add button is default, so Return from any
    // focused button or from the title reaches `add`.
    for (QPushButton *button : {cancel, m_add})
        button->setAutoDefault(false);
    m_add->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addStretch();
    buttons->addWidget(m_add);
    column->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_add, &QPushButton::clicked, this, &MacDraftView::add);
    connect(m_addAs, &SegmentedControl::currentIndexChanged, this, &MacDraftView::updateAddButton);
    connect(m_title, &QPlainTextEdit::textChanged, this, &MacDraftView::updateAddButton);
    connect(m_hasDate, &QCheckBox::toggled, this, &MacDraftView::updateDateRows);
    connect(m_hasTime, &QCheckBox::toggled, this, &MacDraftView::updateDateRows);
    // Keeps the wall-clock time and takes the new day, in the clock's current zone. If
    // `wallClockInstant` gives nothing, `m_when` stays as it was and `showWhen` puts the pickers
    // back.
    connect(m_date, &QDateEdit::dateChanged, this, [this](QDate day) {
        const QTimeZone zone = Clock::current().timeZone();
        setWhen(wallClockInstant(day, m_when.toTimeZone(zone).time(), zone).value_or(m_when));
    });
    // The same for the time: the day of `m_when` stays and the new time joins it.
    connect(m_time, &QTimeEdit::timeChanged, this, [this](QTime time) {
        const QTimeZone zone = Clock::current().timeZone();
        setWhen(wallClockInstant(m_when.toTimeZone(zone).date(), time, zone).value_or(m_when));
    });

    // Fills the pickers and the button before `updateDateRows`, whose `fitHeight` then measures
    // the finished column.
    showWhen();
    updateAddButton();
    updateDateRows();
    m_title->setFocus();
    m_title->moveCursor(QTextCursor::End);
}

bool MacDraftView::asEvent() const
{
    return m_addAs->currentIndex() == 1;
}

QString MacDraftView::title() const
{
    return m_title->toPlainText();
}

bool MacDraftView::hasDate() const
{
    return m_hasDate->isChecked();
}

bool MacDraftView::hasTime() const
{
    return m_hasTime->isChecked();
}

QString MacDraftView::notes() const
{
    return m_notes->toPlainText();
}

QString MacDraftView::addButtonText() const
{
    return m_add->text();
}

// An empty title counts as blank too, so it disables Add. "  \t" is blank; " \n" is not.
bool MacDraftView::isBlankTitle(const QString &title)
{
    return std::all_of(title.cbegin(), title.cend(), [](QChar c) { return c == u' ' || c == u'\t'; });
}

void MacDraftView::setWhen(const QDateTime &when)
{
    m_when = when;
    // A time the day skips shows as the one it became.
    showWhen();
}

void MacDraftView::showWhen()
{
    // Shown in the clock's current zone. The blockers keep `setDate` and `setTime` from running
    // the picker lambdas, which would rebuild `m_when` from the minute-rounded time.
    const QDateTime local = m_when.toTimeZone(Clock::current().timeZone());
    const QSignalBlocker dateQuiet(m_date);
    const QSignalBlocker timeQuiet(m_time);
    if (m_date->date() != local.date())
        m_date->setDate(local.date());
    // The seconds are dropped only for display; `m_when` keeps them.
    const QTime shown(local.time().hour(), local.time().minute());
    if (m_time->time() != shown)
        m_time->setTime(shown);
}

void MacDraftView::updateAddButton()
{
    // The label follows the segmented control, and `updateAddButton` runs again each time it
    // changes.
    m_add->setText(asEvent() ? u"Add to Calendar"_s : u"Add to Reminders"_s);
    // A disabled default button leaves Return doing nothing.
    m_add->setEnabled(!isBlankTitle(title()));
}

void MacDraftView::updateDateRows()
{
    // Hiding the pickers keeps the moment they show.
    m_dateRow->setVisible(hasDate());
    // The time checkbox hides with the date, since a time alone is never offered.
    m_hasTime->setVisible(hasDate());
    m_timeRow->setVisible(hasDate() && hasTime());
    // Refits at once rather than waiting for the layout request to arrive.
    fitHeight();
}

void MacDraftView::add()
{
    // Makes a direct call with a blank title do nothing too.
    if (!m_add->isEnabled())
        return;
    // The time of day in when goes along even with "Set a time" off.
    const std::optional<QDateTime> date = hasDate() ? std::optional(m_when) : std::nullopt;
    // `run` ignores this while an earlier call runs. `date` is captured now; the title, the kind
    // and the notes are read when `run` calls the lambda, which is at once.
    run([this, date] { return appState().createInAppleApp(item(), asEvent(), title(), date, notes()); });
}

} // namespace velmo
