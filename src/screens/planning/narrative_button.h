#pragma once

#include <QPushButton>

class QLabel;
class QProgressBar;

namespace velmo {

class SymbolView;

// The button that asks for a narrative: a symbol and a label while idle, a
// small spinner and a busy label, 6 points apart, while its request runs.
class NarrativeButton : public QPushButton
{
    Q_OBJECT

public:
    NarrativeButton(const QString &symbol, const QString &idleText, const QString &busyText,
                    QWidget *parent = nullptr);

    void setBusy(bool busy);
    // The idle label, shown now unless busy.
    void setIdleText(const QString &text);
    bool isBusy() const { return m_busy; }
    // The label on show.
    QString label() const;
    // Filled with the accent colour, as a sheet's main action.
    void setProminent();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyProminentPalette();

    QString m_idleText;
    QString m_busyText;
    SymbolView *m_symbol;
    QProgressBar *m_spinner;
    QLabel *m_label;
    bool m_busy = false;
    bool m_prominent = false;
};

} // namespace velmo
