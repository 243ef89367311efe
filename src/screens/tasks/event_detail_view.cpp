/*
 * Builds a read-only dialog for one calendar entry. Its column holds a source line with the Done
 * button, then the title, then caption-and-value fields. Optional fields are added only when the
 * entry carries them, and the closing stretch keeps everything at the top.
 */
#include "screens/tasks/event_detail_view.h"

#include "screens/common/style/text_styles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace velmo {

EventDetailView::EventDetailView(CalEvent event, QWidget *parent)
    : QDialog(parent)
    , m_event(std::move(event))
{
    setObjectName(u"EventDetailView"_s);
    setWindowTitle(m_event.title);
    setMinimumSize(320, 240);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    // "Done" is the sheet's one close control; Escape closes it as well.
    auto *sourceRow = new QHBoxLayout;
    auto *source = new QLabel(m_event.isVelmo ? u"Velmoed by Velmo"_s : u"Calendar"_s, this);
    source->setObjectName(u"eventDetailSource"_s);
    applyTextStyle(source, TextStyle::Caption, {.weight = QFont::DemiBold});
    if (m_event.isVelmo)
        applyAccentTone(source);
    else
        applyTone(source, TextTone::Secondary);
    sourceRow->addWidget(source);
    sourceRow->addStretch(1);
    auto *done = new QPushButton(u"Done"_s, this);
    done->setObjectName(u"eventDetailDone"_s);
    // As the default button, Done takes Return and accepts the dialog.
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    sourceRow->addWidget(done);
    column->addLayout(sourceRow);

    auto *title = new QLabel(m_event.title, this);
    title->setObjectName(u"eventDetailTitle"_s);
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    applyTextStyle(title, TextStyle::Title2, {.weight = QFont::Bold});
    column->addWidget(title);

    addField(u"eventDetailDate"_s, u"Date"_s, dateText(m_event.day));
    // Time and notes appear only when they are set, and empty notes count as absent.
    if (m_event.timeLabel)
        addField(u"eventDetailTime"_s, u"Time"_s, *m_event.timeLabel);
    if (m_event.notes && !m_event.notes->isEmpty())
        addField(u"eventDetailNotes"_s, u"Notes"_s, *m_event.notes);
    column->addStretch(1);
}

QString EventDetailView::dateText(const QDateTime &day)
{
    // Only the date part is used; the time and zone of the QDateTime are ignored.
    return QLocale::c().toString(day.date(), u"dddd, MMMM d, yyyy"_s);
}

// Adds an upper-cased caption over a selectable plain-text value. name becomes the value's object
// name and, with Label appended, the caption's, as in eventDetailDate and eventDetailDateLabel,
// with Date shown as DATE.
void EventDetailView::addField(const QString &name, const QString &label, const QString &value)
{
    auto *field = new QVBoxLayout;
    field->setSpacing(2);
    auto *caption = new QLabel(label.toUpper(), this);
    caption->setObjectName(name + u"Label"_s);
    applyTextStyle(caption, TextStyle::Caption2, {.weight = QFont::DemiBold});
    applyTone(caption, TextTone::Secondary);
    auto *text = new QLabel(value, this);
    text->setObjectName(name);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    field->addWidget(caption);
    field->addWidget(text);
    // Relies on the constructor having set a QVBoxLayout on the dialog before any field is added.
    static_cast<QVBoxLayout *>(layout())->addLayout(field);
}

} // namespace velmo
