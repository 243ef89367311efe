#pragma once

#include <QString>

namespace velmo {

// A screen text with words between double asterisks shown bold, as rich text
// for a label: everything else is escaped, so a stray "<" or "&" shows as
// typed. An asterisk pair without its partner stays as it stands.
QString boldMarkupToHtml(const QString &text);

} // namespace velmo
