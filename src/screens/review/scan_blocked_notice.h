#pragma once

#include <QString>
#include <QWidget>

#include <optional>

namespace velmo {

class ContentUnavailableView;

// Takes the place of an empty list's "all caught up" when the last scan could
// not read Messages or failed: an empty list then says nothing about what is
// left to do. Without access it offers to open the folder that holds the
// Messages database, where read access is granted. Holds no state; callers
// rebuild it when the application state changes.
class ScanBlockedNotice : public QWidget
{
    Q_OBJECT
public:
    // error: the last scan's error message, shown as is (even when empty)
    // unless access is missing.
    ScanBlockedNotice(bool needsFDA, const std::optional<QString> &error, QWidget *parent = nullptr);

    ContentUnavailableView *content() const { return m_content; }

    // Opens the folder that should hold the Messages database; nothing
    // happens when no folder can be named.
    static void openFullDiskAccessSettings();

private:
    ContentUnavailableView *m_content;
};

} // namespace velmo
