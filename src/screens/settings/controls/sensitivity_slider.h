#pragma once

#include "foundation/settings/velmo_settings.h"

#include <QList>
#include <QWidget>

class QLabel;
class QSlider;
class QVBoxLayout;

namespace velmo {

class SymbolView;

// The three-stop control over how much the smart filter lets through:
// permissive, balanced and conservative from left to right, with the names
// of the stops, a description of the current one and worked examples of what
// it catches and skips. Moving it emits sensitivityChanged at once.
class SensitivitySlider : public QWidget
{
    Q_OBJECT

public:
    explicit SensitivitySlider(FilterSensitivity sensitivity = FilterSensitivity::balanced,
                               QWidget *parent = nullptr);

    FilterSensitivity sensitivity() const { return m_sensitivity; }
    void setSensitivity(FilterSensitivity sensitivity);

    // The stop of a sensitivity, 0 to 2.
    static double position(FilterSensitivity sensitivity);
    // The sensitivity a slider value writes: rounded, halves away from zero,
    // then kept within the three stops.
    static FilterSensitivity sensitivityAt(double value);

    QSlider *slider() const { return m_slider; }
    // "Less", "Standard" and "More", left to right.
    QList<QLabel *> nameLabels() const { return m_names; }
    QLabel *descriptionLabel() const { return m_description; }
    // The example rows in the order shown, each with its symbol and text.
    struct ExampleRow
    {
        QWidget *row;
        SymbolView *symbol;
        QLabel *text;
    };
    QList<ExampleRow> exampleRows() const { return m_examples; }

signals:
    void sensitivityChanged(velmo::FilterSensitivity sensitivity);

protected:
    void changeEvent(QEvent *event) override;

private:
    void showPosition();
    void tintSlider();

    FilterSensitivity m_sensitivity;
    QSlider *m_slider;
    QList<QLabel *> m_names;
    QLabel *m_description;
    // One row per example, in the table's order.
    QList<ExampleRow> m_rows;
    QList<ExampleRow> m_examples;
    QVBoxLayout *m_exampleColumn;
};

} // namespace velmo
