#pragma once

class QProgressBar;
class QWidget;

namespace velmo {

// The small indeterminate spinner shown beside a running action's text.
QProgressBar *busyIndicator(QWidget *parent = nullptr);

} // namespace velmo
