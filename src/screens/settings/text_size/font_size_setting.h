#pragma once

#include <QWidget>

class QLabel;
class QToolButton;

namespace velmo {

class FontScale;

// The text-size stepper of the settings: "Text size", the step's name and
// stored number, minus and plus over 1 to 6, and a help line. Only this
// control writes the step; a value stored from outside (0, 9) shows as it
// is and is not written back until the user steps.
class FontSizeSetting : public QWidget
{
    Q_OBJECT
public:
    explicit FontSizeSetting(FontScale &scale, QWidget *parent = nullptr);
    explicit FontSizeSetting(QWidget *parent = nullptr);

    // "Default (3)", "Largest (9)", ...
    static QString valueText(int storedStep);

    QLabel *valueLabel() const { return m_value; }
    QToolButton *minusButton() const { return m_minus; }
    QToolButton *plusButton() const { return m_plus; }

private:
    void step(int by);
    void refresh();

    FontScale &m_scale;
    QLabel *m_value;
    QToolButton *m_minus;
    QToolButton *m_plus;
};

} // namespace velmo
