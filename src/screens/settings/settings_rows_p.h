#pragma once

#include "screens/common/style/text_styles.h"

#include <QString>

class QBoxLayout;
class QLabel;
class QWidget;

namespace velmo::SettingsRows {

// A wrapping caption in the secondary tone.
QLabel *caption(const QString &text, QWidget *parent, TextStyle style = TextStyle::Caption);
// A symbol and a text in one colour; the text label is named objectName.
QWidget *statusLabel(const QString &symbol, const QString &text, SystemColor colour, const QString &objectName,
                     QWidget *parent, TextStyle style = TextStyle::Caption);
// A row: title at the leading edge, then value at the trailing edge.
QWidget *labelledRow(const QString &title, QWidget *value, QWidget *parent);
// A column of rows with the form's spacing.
QBoxLayout *column(QWidget *owner);

} // namespace velmo::SettingsRows
