/*
 * Builds the label over one day of a week-view section: the day's title, a Today badge and the
 * number of its tasks, in a row closed by a stretch. The constructor only lays out the three
 * widgets and then hands over to setDay. setDay holds all the styling that depends on the day, so
 * a later setDay restyles the label in the same way.
 */
#include "screens/tasks/day_sub_label.h"

#include "screens/common/components/capsule_label.h"
#include "screens/common/style/text_styles.h"

#include <QHBoxLayout>
#include <QLabel>

using namespace Qt::StringLiterals;

namespace velmo {

DaySubLabel::DaySubLabel(const DaySubsection &day, QWidget *parent)
    : QWidget(parent)
    , m_title(new QLabel(this))
    , m_todayBadge(new CapsuleLabel(u"Today"_s, this))
    , m_count(new QLabel(this))
{
    setObjectName(u"daySubLabel"_s);
    m_title->setObjectName(u"daySubLabelTitle"_s);
    m_title->setTextFormat(Qt::PlainText);
    m_todayBadge->setObjectName(u"daySubLabelToday"_s);
    m_todayBadge->setInsets(QMargins(6, 1, 6, 1));
    applyTextStyle(m_todayBadge, TextStyle::Caption2, {QFont::Bold});
    m_count->setObjectName(u"daySubLabelCount"_s);
    m_count->setTextFormat(Qt::PlainText);
    applyTextStyle(m_count, TextStyle::Caption2);
    applyTone(m_count, TextTone::Tertiary);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 1, 0, 1);
    row->setSpacing(6);
    row->addWidget(m_title, 0, Qt::AlignVCenter);
    row->addWidget(m_todayBadge, 0, Qt::AlignVCenter);
    row->addWidget(m_count, 0, Qt::AlignVCenter);
    row->addStretch();

    setDay(day);
}

void DaySubLabel::setDay(const DaySubsection &day)
{
    m_day = day;
    // The title as written: day labels are not upper-cased like headers.
    m_title->setText(day.title);
    // Today's title is heavier and takes the accent colour; every other day is semi-bold in the
    // secondary tone.
    if (day.isToday) {
        applyTextStyle(m_title, TextStyle::Caption, {QFont::ExtraBold});
        applyAccentTone(m_title);
    } else {
        applyTextStyle(m_title, TextStyle::Caption, {QFont::DemiBold});
        applyTone(m_title, TextTone::Secondary);
    }
    m_todayBadge->setVisible(day.isToday);
    m_count->setText(QString::number(day.tasks.size()));
    // A day with no tasks shows no count, rather than 0.
    m_count->setVisible(!day.tasks.isEmpty());
}

} // namespace velmo
