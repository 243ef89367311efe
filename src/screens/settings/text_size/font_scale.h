#pragma once

#include <QObject>

namespace velmo {

// The text-size step of the main window, kept under "ui.fontScale": 3 is the
// desktop's own size, 1 and 2 smaller, 4 to 6 larger. The defaults store
// announces no changes, so the stepper writes through this one object and
// the window's wrapper listens to it.
class FontScale : public QObject
{
    Q_OBJECT
public:
    static constexpr int defaultStep = 3;
    static constexpr int smallestStep = 1;
    static constexpr int largestStep = 6;

    explicit FontScale(QObject *parent = nullptr);

    // The process-wide one.
    static FontScale &shared();

    // The stored step as stored, even outside 1 to 6; 3 when nothing, or
    // anything but an integer, is stored.
    int storedStep() const;
    // Stores step and announces it.
    void setStep(int step);

    // The step kept within 1 to 6, and its distance from 3.
    static int offset(int storedStep);
    // "Smallest" for 1 or less through "Largest" for 6 or more.
    static QString stepName(int storedStep);

signals:
    void stepChanged(int step);
};

} // namespace velmo
