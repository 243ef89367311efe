#pragma once

#include <QStringList>
#include <QWidget>

class QVBoxLayout;

namespace velmo {

// The suggestions under a chip editor's field, on a faint rounded panel,
// each a full-width row with a divider under it. Hidden while empty.
class SuggestionList : public QWidget
{
    Q_OBJECT
public:
    explicit SuggestionList(QWidget *parent = nullptr);

    QStringList suggestions() const { return m_suggestions; }
    void setSuggestions(const QStringList &suggestions);

signals:
    void chosen(const QString &suggestion);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QStringList m_suggestions;
    QVBoxLayout *m_column;
};

} // namespace velmo
