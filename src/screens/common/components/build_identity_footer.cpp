/*
 * Builds the identity label once, at construction: the text from buildIdentityText is set then and
 * not refreshed, and it is shown centred and selectable by mouse and keyboard.
 */
#include "screens/common/components/build_identity_footer.h"

#include "foundation/build/app_version.h"
#include "screens/common/style/text_styles.h"

using namespace Qt::StringLiterals;

namespace velmo {

BuildIdentityFooter::BuildIdentityFooter(QWidget *parent)
    : QLabel(parent)
{
    setObjectName(u"buildIdentityFooter"_s);
    // Plain text, so characters in the identity are never read as rich-text markup.
    setTextFormat(Qt::PlainText);
    setText(buildIdentityText());
    setAlignment(Qt::AlignCenter);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    applyTextStyle(this, TextStyle::Caption2);
    applyTone(this, TextTone::Tertiary);
}

} // namespace velmo
