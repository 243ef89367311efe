/*
 * Turns text between pairs of double asterisks into HTML bold and escapes all the other text.
 */
#include "screens/common/style/inline_markup.h"

using namespace Qt::Literals::StringLiterals;

namespace velmo {

QString boldMarkupToHtml(const QString &text)
{
    QString html;
    qsizetype from = 0;
    while (from < text.size()) {
        const qsizetype open = text.indexOf(u"**"_s, from);
        const qsizetype close = open < 0 ? -1 : text.indexOf(u"**"_s, open + 2);
        // When no closing pair follows, the loop stops and the rest of the text is escaped below,
        // its asterisks included.
        if (close < 0)
            break;
        html += text.mid(from, open - from).toHtmlEscaped();
        // "a **b** c" gives "a <b>b</b> c", and an empty pair "****" gives "<b></b>".
        html += u"<b>"_s + text.mid(open + 2, close - open - 2).toHtmlEscaped() + u"</b>"_s;
        from = close + 2;
    }
    html += text.mid(from).toHtmlEscaped();
    return html;
}

} // namespace velmo
