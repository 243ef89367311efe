/*
 * Scores a password from 0 to 4 and shows the score as a rounded track plus a fixed-width word.
 * setPassword computes the score once and stores it. The track's paint reads it back through
 * fillFraction and score, filling score / 4 of its width, while label and color map the same score
 * to the word and the fill color. Both parts stay hidden while the password is empty.
 */
#include "screens/settings/controls/password_strength_bar.h"

#include "foundation/text/unicode_text.h"
#include "screens/common/style/brand_accent.h"
#include "screens/common/style/text_styles.h"

#include <QChar>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

namespace {

constexpr int trackHeight = 6;
// Fixed, so the track's width does not change as the word switches between "Weak" and "Strong".
constexpr int labelWidth = 44;

// Covers the seven Unicode punctuation categories and the four symbol categories; letters, digits,
// marks and spaces return false.
bool isPunctuationOrSymbol(char32_t codePoint)
{
    switch (QChar::category(codePoint)) {
    case QChar::Punctuation_Connector:
    case QChar::Punctuation_Dash:
    case QChar::Punctuation_Open:
    case QChar::Punctuation_Close:
    case QChar::Punctuation_InitialQuote:
    case QChar::Punctuation_FinalQuote:
    case QChar::Punctuation_Other:
    case QChar::Symbol_Math:
    case QChar::Symbol_Currency:
    case QChar::Symbol_Modifier:
    case QChar::Symbol_Other:
        return true;
    default:
        return false;
    }
}

// The track and, over it from the leading edge, the fill of the score.
class StrengthTrack final : public QWidget
{
public:
    explicit StrengthTrack(const PasswordStrengthBar *bar, QWidget *parent)
        : QWidget(parent)
        , m_bar(bar)
    {
        setFixedHeight(trackHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half the height, 3, so each end of the track is a semicircle.
        const qreal radius = trackHeight / 2.0;
        QPainterPath track;
        track.addRoundedRect(QRectF(rect()), radius, radius);
        painter.fillPath(track, withOpacity(systemColor(SystemColor::Gray, palette()), 0.2));
        // Example: a 200-wide track at score 3 fills 150. At score 0 the fill is 0 and only the
        // gray track is drawn.
        const qreal fill = width() * m_bar->fillFraction();
        if (fill <= 0)
            return;
        QRectF filled(0, 0, fill, height());
        // In a right-to-left layout the fill grows from the right edge instead.
        if (layoutDirection() == Qt::RightToLeft)
            filled.moveRight(width());
        QPainterPath path;
        path.addRoundedRect(filled, radius, radius);
        painter.fillPath(path, PasswordStrengthBar::color(m_bar->score(), palette()));
    }

private:
    // Owned by the bar it points to, because the bar is its parent.
    const PasswordStrengthBar *m_bar;
};

// The score's word, one line high even while it is empty, so the row keeps
// its height from a score of 0 to 4.
class StrengthLabel final : public QLabel
{
public:
    using QLabel::QLabel;

    // The width follows the text; the height is always one line of the current font.
    QSize sizeHint() const override { return {QLabel::sizeHint().width(), fontMetrics().height()}; }
    QSize minimumSizeHint() const override { return sizeHint(); }
};

} // namespace

PasswordStrengthBar::PasswordStrengthBar(QWidget *parent)
    : QWidget(parent)
    , m_track(new StrengthTrack(this, this))
    , m_label(new StrengthLabel(this))
{
    m_track->setObjectName(u"strengthTrack"_s);
    m_label->setObjectName(u"strengthLabel"_s);
    applyTextStyle(m_label, TextStyle::Caption2);
    applyTone(m_label, TextTone::Secondary);
    m_label->setFixedWidth(labelWidth);
    m_label->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(m_track, 1, Qt::AlignVCenter);
    row->addWidget(m_label, 0, Qt::AlignVCenter);

    // Hidden parts keep their room, so the empty row has its usual height.
    for (QWidget *part : {m_track, static_cast<QWidget *>(m_label)}) {
        QSizePolicy policy = part->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        part->setSizePolicy(policy);
        part->setVisible(false);
    }
}

void PasswordStrengthBar::setPassword(const QString &password)
{
    // Unchanged text skips rescoring and repainting.
    if (password == m_password)
        return;
    m_password = password;
    m_score = score(password);
    m_label->setText(label(m_score));
    m_track->setVisible(!password.isEmpty());
    m_label->setVisible(!password.isEmpty());
    m_track->update();
    // An empty password clears the accessible name, matching the hidden row.
    setAccessibleName(password.isEmpty() ? QString() : u"Password strength: %1"_s.arg(label(m_score)));
}

int PasswordStrengthBar::score(const QString &password)
{
    if (password.isEmpty())
        return 0;
    // Counted by text::characterCount, not in UTF-16 units.
    const qsizetype length = text::characterCount(password);
    bool digit = false;
    bool mark = false;
    // Walks code points, with nextCodePoint advancing index, and stops as soon as both a digit and
    // a mark have been found.
    for (qsizetype index = 0; index < password.size() && !(digit && mark);) {
        const char32_t codePoint = text::nextCodePoint(password, index);
        digit = digit || QChar::category(codePoint) == QChar::Number_DecimalDigit;
        mark = mark || isPunctuationOrSymbol(codePoint);
    }
    // Example: "hello123!" is 9 long and has a digit and a "!", so it scores 1 + 0 + 1 + 1 = 3,
    // "Good". "password" scores 1.
    return int(length >= 8) + int(length >= 12) + int(digit) + int(mark);
}

QString PasswordStrengthBar::label(int score)
{
    switch (score) {
    case 1: return u"Weak"_s;
    case 2: return u"Fair"_s;
    case 3: return u"Good"_s;
    case 4: return u"Strong"_s;
    // Score 0, or any value outside 1 to 4, gives an empty word.
    default: return {};
    }
}

QColor PasswordStrengthBar::color(int score, const QPalette &palette)
{
    switch (score) {
    case 1: return systemColor(SystemColor::Red, palette);
    case 2: return systemColor(SystemColor::Orange, palette);
    case 3: return systemColor(SystemColor::Yellow, palette);
    case 4: return systemColor(SystemColor::Green, palette);
    // Same range rule as label: anything but 1 to 4 falls to gray.
    default: return systemColor(SystemColor::Gray, palette);
    }
}

} // namespace velmo
