#pragma once

#include <QString>
#include <QWidget>

class QCheckBox;
class QLabel;

namespace velmo {

// An on/off row for one part of the morning digest: an emoji, a title and a
// one-line description, with the switch at the trailing edge. A click
// anywhere on the row switches it; each change emits isOnChanged at once.
class VelmoSectionToggleRow : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool isOn READ isOn WRITE setOn NOTIFY isOnChanged)

public:
    VelmoSectionToggleRow(const QString &emoji, const QString &title, const QString &description,
                          bool isOn = false, QWidget *parent = nullptr);

    bool isOn() const;
    void setOn(bool on);

    QCheckBox *toggle() const { return m_toggle; }
    QLabel *emojiLabel() const { return m_emoji; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *descriptionLabel() const { return m_description; }

signals:
    void isOnChanged(bool isOn);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void tint();

    QLabel *m_emoji;
    QLabel *m_title;
    QLabel *m_description;
    QCheckBox *m_toggle;
};

} // namespace velmo
