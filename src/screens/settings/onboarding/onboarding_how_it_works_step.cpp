/*
 * Builds a fixed page: a title, four rows each pairing an emoji with a sentence, and a tinted tip
 * about force-capturing; it holds no state and connects no signals.
 */
#include "screens/settings/onboarding/onboarding_how_it_works_step.h"

#include "screens/common/style/brand_accent.h"
#include "screens/common/components/symbol_view.h"
#include "screens/settings/onboarding/onboarding_parts_p.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

using namespace onboarding;

OnboardingHowItWorksStep::OnboardingHowItWorksStep(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"howItWorksStep"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(22);
    column->addWidget(title(tr("How Velmo works")));
    // The emoji strings are not translated; only the sentences go through tr.
    const std::pair<QString, QString> features[] = {
        {u"\U0001F4F1"_s, tr("Your computer scans iMessages every night")},
        {u"\u2705"_s, tr("Velmo velmos you on what actually matters")},
        {u"\u2600\uFE0F"_s, tr("You wake up to a morning velmo + a clean action queue")},
        {u"\U0001F4CC"_s, tr("Velmo stays running in your tray and starts up with your computer")},
    };
    // Rows appear in the array's order.
    for (const auto &[emoji, sentence] : features)
        column->addWidget(featureRow(emoji, sentence));
    column->addWidget(forceCaptureTip());
    column->addStretch(1);
}

QWidget *OnboardingHowItWorksStep::featureRow(const QString &emoji, const QString &sentence)
{
    auto *row = new QWidget;
    row->setObjectName(u"featureRow"_s);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    auto *mark = new QLabel(emoji);
    // Plain text, so the emoji is never taken as markup.
    mark->setTextFormat(Qt::PlainText);
    // Emoji differ in width; the sentences start in one column.
    mark->setAlignment(Qt::AlignCenter);
    mark->setFixedWidth(40);
    QFont font = mark->font();
    // A pixel size, so the mark keeps one size inside its fixed 40-wide cell.
    font.setPixelSize(30);
    mark->setFont(font);
    layout->addWidget(mark, 0, Qt::AlignVCenter);
    // The sentence takes stretch 1, all the width left after the mark.
    layout->addWidget(label(sentence, TextStyle::Headline), 1, Qt::AlignVCenter);
    return row;
}

QWidget *OnboardingHowItWorksStep::forceCaptureTip()
{
    // The fill is given as a function of a palette: the brand accent at 8 % opacity.
    auto *box = new TintedBox([](const QPalette &palette) { return withOpacity(brandAccent(palette), 0.08); }, 12);
    box->setObjectName(u"forceCaptureTip"_s);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    auto *heading = new QHBoxLayout;
    heading->setSpacing(6);
    auto *symbol = new SymbolView(u"text.bubble.fill"_s, 0);
    applyTextStyle(symbol, TextStyle::Subheadline);
    applyAccentTone(symbol);
    heading->addWidget(symbol);
    // Stretch on the heading text keeps the symbol at its own width on the left.
    heading->addWidget(accentLabel(tr("Velmo anything, instantly"), TextStyle::Subheadline, {QFont::DemiBold}), 1);
    column->addLayout(heading);
    column->addWidget(label(tr("Text yourself \u2014 or have anyone text you \u2014 starting with \u201Cvelmo -\u201D to "
                               "force-capture something no matter what. e.g. \u201Cvelmo - pick me up at 3 "
                               "tomorrow.\u201D"),
                            TextStyle::Callout, {}, TextTone::Secondary));
    return box;
}

} // namespace velmo
