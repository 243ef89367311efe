#pragma once

#include <QString>
#include <QWidget>

class QLineEdit;
class QToolButton;

namespace velmo {

// A password field with an eye button that shows or hides the typed text.
// The text is the screen's: typing emits textChanged at once and nothing is
// kept elsewhere. Revealing switches only the echo mode of the one field, so
// the text survives it; the eye works even while the field is disabled.
class RevealableSecureField : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString title READ title WRITE setTitle)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool isNewPassword READ isNewPassword WRITE setNewPassword)
    Q_PROPERTY(bool disabled READ isFieldDisabled WRITE setFieldDisabled)
    Q_PROPERTY(bool revealed READ isRevealed WRITE setRevealed NOTIFY revealedChanged)

public:
    explicit RevealableSecureField(const QString &title = {}, QWidget *parent = nullptr);

    // The placeholder.
    QString title() const;
    void setTitle(const QString &title);

    QString text() const;
    void setText(const QString &text);

    // Where the user chooses a new password. Qt has no password autofill to
    // tell; the field keeps it for the screen and input methods.
    bool isNewPassword() const { return m_newPassword; }
    void setNewPassword(bool newPassword) { m_newPassword = newPassword; }

    // Disables typing; the eye button stays enabled.
    bool isFieldDisabled() const;
    void setFieldDisabled(bool disabled);

    bool isRevealed() const { return m_revealed; }
    void setRevealed(bool revealed);

    QLineEdit *lineEdit() const { return m_edit; }
    QToolButton *eyeButton() const { return m_eye; }

signals:
    void textChanged(const QString &text);
    void revealedChanged(bool revealed);
    // Return or Enter in the field.
    void returnPressed();

protected:
    void changeEvent(QEvent *event) override;

private:
    void updateEye();

    QLineEdit *m_edit;
    QToolButton *m_eye;
    bool m_newPassword = false;
    bool m_revealed = false;
};

} // namespace velmo
