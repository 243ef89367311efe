/*
 * Builds the notifications step as one column: a bold title, three example notices and a trailing
 * stretch that keeps them at the top. Each notice is a tinted rounded box from the shared
 * onboarding parts, with an emoji mark beside a title and a secondary-toned time line. All text is
 * fixed and translated; the step reads no state and keeps none.
 */
#include "screens/settings/onboarding/onboarding_notifications_step.h"

#include "screens/common/style/brand_accent.h"
#include "screens/settings/onboarding/onboarding_parts_p.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

using namespace onboarding;

OnboardingNotificationsStep::OnboardingNotificationsStep(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"notificationsStep"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(title(tr("Stay on top of it")));
    column->addWidget(notificationExample(u"\u2600\uFE0F"_s, tr("Your morning velmo is ready"), tr("7:00 AM")));
    column->addWidget(notificationExample(u"\U0001F4CB"_s, tr("Velmoed 3 new items"), tr("after each scan")));
    column->addWidget(
        notificationExample(u"\U0001F514"_s, tr("Don't forget to review today's items"), tr("8:00 PM")));
    column->addStretch(1);
}

QWidget *OnboardingNotificationsStep::notificationExample(const QString &emoji, const QString &title,
                                                          const QString &time)
{
    // The fill is a lambda, so the box asks for it at every paint and follows palette switches; it
    // is the quaternary text colour at 40% opacity, with 10 points of padding on every side.
    auto *box = new TintedBox(
        [](const QPalette &palette) { return withOpacity(toneColor(TextTone::Quaternary, palette), 0.4); }, 10);
    box->setObjectName(u"notificationExample"_s);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    // The emoji does not wrap and sits in a fixed 36-wide, centred column, so the text of every
    // example starts at the same x whatever the emoji's width.
    QLabel *mark = label(emoji, TextStyle::Title2);
    mark->setWordWrap(false);
    mark->setAlignment(Qt::AlignCenter);
    mark->setFixedWidth(36);
    row->addWidget(mark, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(label(title, TextStyle::Subheadline, {QFont::Medium}));
    texts->addWidget(label(time, TextStyle::Caption, {}, TextTone::Secondary));
    // Stretch 1 gives the two text lines all the width the mark leaves.
    row->addLayout(texts, 1);
    return box;
}

} // namespace velmo
