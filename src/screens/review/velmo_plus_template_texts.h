#pragma once

#include "records/digest/velmo_plus_template.h"

#include <QString>

namespace velmo {

// The custom-section editor's words for each template.

// The plain name, as the Add module menu lists it ("Stocks", …, "Fun Facts").
QString menuTitle(VelmoPlusTemplate kind);
// The caption above a section's text field.
QString hint(VelmoPlusTemplate kind);
// The text a new section starts with and its field's placeholder: the
// template's filler, empty for the horoscope and the free instruction.
QString defaultText(VelmoPlusTemplate kind);

} // namespace velmo
