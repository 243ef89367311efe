#pragma once

#include "records/review/pending_item.h"

#include <QStringList>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace velmo {

// The expanded detail of the only selected review item: its fields, the
// conversation it came from and the "Edit & route" button. Built from the
// texts the card already shows; the conversation is handed in once read.
class ReviewItemDetail : public QWidget
{
    Q_OBJECT
public:
    struct Texts
    {
        QString title;
        QString sender;
        double confidence = 0.5;
    };

    ReviewItemDetail(const PendingItem &item, const Texts &texts, QWidget *parent = nullptr);

    const PendingItem &item() const { return m_item; }
    // None while the conversation has not been read.
    void setConversation(const std::optional<QStringList> &lines);
    // The title and sender as later loads have them (an enrichment, a
    // contact's name): the detail follows while it is open.
    void setTexts(const Texts &texts);
    QPushButton *editButton() const { return m_edit; }

    // The label and value texts of every field, top to bottom.
    QList<std::pair<QString, QString>> fields() const;
    // "Loading conversation…" while it shows, else empty.
    QString loadingText() const;
    // The conversation's lines as shown, without their heading.
    QStringList conversationLines() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

signals:
    void editRequested();
    // The detail's height changed with its conversation.
    void heightChanged();

private:
    QWidget *fieldRow(const QString &label, const QString &value, QLabel **valueLabel = nullptr);

    PendingItem m_item;
    QVBoxLayout *m_column;
    QLabel *m_title = nullptr;
    QLabel *m_sender = nullptr;
    QWidget *m_conversation = nullptr;
    QPushButton *m_edit;
};

} // namespace velmo
