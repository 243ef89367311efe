#pragma once

#include "ai/filter_fallback_reason.h"

#include <QWidget>

#include <optional>

class QLabel;

namespace velmo {

// The orange card that says why the message filter runs on the device and
// lets the user dismiss that reason. It decides by itself whether it shows:
// it reads the stored reason when shown and whenever the degraded state
// changes, and takes no space while there is none to show.
class DegradedFilterBanner : public QWidget
{
    Q_OBJECT

public:
    explicit DegradedFilterBanner(QWidget *parent = nullptr);

    std::optional<FilterFallbackReason> reason() const { return m_reason; }
    QLabel *textLabel() const { return m_text; }

    // Reads the visible reason again and redraws.
    void refresh();

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<FilterFallbackReason> m_reason;
    QWidget *m_row;
    QLabel *m_text;
};

} // namespace velmo
