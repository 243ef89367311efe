#pragma once

#include <QLabel>

namespace velmo {

// The running build's identity line ("Velmo 0.1.0 (0) · abc1234"), centred
// across the full width in the smallest caption and the faintest text tone,
// selectable so the user can copy it into a support request.
class BuildIdentityFooter : public QLabel
{
    Q_OBJECT
public:
    explicit BuildIdentityFooter(QWidget *parent = nullptr);
};

} // namespace velmo
