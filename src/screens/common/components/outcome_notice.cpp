/*
 * A label that starts hidden and shows an outcome in the red or secondary tone, depending on
 * failure. follow hides it once its text stops matching.
 */
#include "screens/common/components/outcome_notice.h"

#include "screens/common/style/text_styles.h"

namespace velmo {

OutcomeNotice::OutcomeNotice(QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    applyTextStyle(this, TextStyle::Caption);
    applyTone(this, TextTone::Secondary);
    hide();
}

void OutcomeNotice::showOutcome(const std::optional<QString> &text, bool failed)
{
    m_failed = failed;
    if (failed)
        applyColorTone(this, SystemColor::Red);
    else
        applyTone(this, TextTone::Secondary);
    setText(text.value_or(QString()));
    // An absent or empty text hides the line, but the tone and the flag are still updated.
    setVisible(text.has_value() && !text->isEmpty());
}

void OutcomeNotice::follow(const std::optional<QString> &current)
{
    // An empty optional never equals the text, so it always hides a visible line.
    if (!isHidden() && current != text())
        hide();
}

} // namespace velmo
