#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace velmo {

class SymbolView;

// The full-screen state of a screen with nothing to show (failed, no access,
// empty): a large symbol, a title, a description and at most one button.
class ContentUnavailableView : public QWidget
{
    Q_OBJECT
public:
    ContentUnavailableView(const QString &symbol, const QString &title, const QString &description,
                           std::optional<QString> actionText = std::nullopt, QWidget *parent = nullptr);

    QLabel *titleLabel() const { return m_title; }
    QLabel *descriptionLabel() const { return m_description; }
    // Null when the view has no action.
    QPushButton *actionButton() const { return m_action; }

signals:
    void actionTriggered();

private:
    SymbolView *m_symbol;
    QLabel *m_title;
    QLabel *m_description;
    QPushButton *m_action = nullptr;
};

} // namespace velmo
