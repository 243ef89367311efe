#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QLabel;

namespace velmo {

// A four-step meter of how strong a password being chosen is, with a word
// for the step. While the password is empty the row is invisible but keeps
// its height, so a form does not jump when typing starts.
class PasswordStrengthBar : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString password READ password WRITE setPassword)

public:
    explicit PasswordStrengthBar(QWidget *parent = nullptr);

    QString password() const { return m_password; }
    void setPassword(const QString &password);

    // 0 to 4: one each for 8 and for 12 characters (graphemes), a decimal
    // digit, and a punctuation mark or symbol. Case and letters add nothing.
    static int score(const QString &password);
    // "", "Weak", "Fair", "Good", "Strong".
    static QString label(int score);
    static QColor color(int score, const QPalette &palette);

    int score() const { return m_score; }
    // The part of the track the fill covers, score / 4.
    qreal fillFraction() const { return m_score / 4.0; }
    QWidget *track() const { return m_track; }
    QLabel *scoreLabel() const { return m_label; }

private:
    QString m_password;
    int m_score = 0;
    QWidget *m_track;
    QLabel *m_label;
};

} // namespace velmo
