/*
 * Builds the first onboarding step: a column, centred by stretches, that holds the badge, the
 * title, the tagline and a fixed-width account area stacking the account form and the verification
 * panel. refresh sets the title from the user's display name, hides the whole area while a session
 * exists and shows the panel only while the state awaits verification. It runs at construction and
 * on every session or verification change. The panel reads the address from the form through a
 * lambda, and the form's emailChanged makes the panel refresh.
 */
#include "screens/settings/onboarding/onboarding_welcome_step.h"

#include "app_state/state/app_state.h"
#include "screens/settings/onboarding/onboarding_account_form.h"
#include "screens/settings/onboarding/onboarding_parts_p.h"
#include "screens/settings/onboarding/onboarding_verification_panel.h"

#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

using namespace onboarding;

namespace {

// Side of the square badge; the widget is fixed to this size.
constexpr int badgeSize = 76;

// The program's badge image, drawn afresh for the screen's pixel ratio.
class BadgeImage final : public QWidget
{
public:
    BadgeImage() { setFixedSize(badgeSize, badgeSize); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QIcon(u":/velmo/VelmoBadge.svg"_s).paint(&painter, rect(), Qt::AlignCenter);
    }
};

} // namespace

OnboardingWelcomeStep::OnboardingWelcomeStep(AppState &state, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
{
    setObjectName(u"welcomeStep"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addStretch(1);
    auto *badge = new BadgeImage;
    badge->setObjectName(u"welcomeBadge"_s);
    addCentred(column, badge);
    // Created empty; refresh sets the welcome text.
    m_title = title(QString());
    m_title->setObjectName(u"welcomeTitle"_s);
    addCentredText(column, m_title);
    QLabel *tagline = label(tr("Velmo catches the things worth acting on from your messages \u2014 and velmos you "
                               "every morning."),
                            TextStyle::Body, {}, TextTone::Secondary);
    // At a fixed 420 the tagline wraps at the same width whatever the window size, centred by the
    // row that addCentredText builds.
    addCentredText(column, tagline, 420);

    m_area = new QWidget;
    m_area->setObjectName(u"accountArea"_s);
    // Fixed at 360; the panel's lines are laid out for this width.
    m_area->setFixedWidth(360);
    auto *areaColumn = new QVBoxLayout(m_area);
    areaColumn->setContentsMargins(0, 0, 0, 0);
    m_areaPages = new QStackedWidget;
    m_form = new OnboardingAccountForm(m_state);
    // The panel calls this lambda at each refresh, so it always shows the form's current address.
    m_panel = new OnboardingVerificationPanel(m_state, [form = m_form] { return form->email(); });
    m_areaPages->addWidget(m_form);
    m_areaPages->addWidget(m_panel);
    areaColumn->addWidget(m_areaPages);
    column->addWidget(m_area, 0, Qt::AlignHCenter);
    column->addStretch(1);

    connect(m_form, &OnboardingAccountForm::emailChanged, m_panel, &OnboardingVerificationPanel::refresh);
    connect(&m_state, &AppState::sessionChanged, this, &OnboardingWelcomeStep::refresh);
    connect(&m_state, &AppState::awaitingVerificationChanged, this, &OnboardingWelcomeStep::refresh);
    refresh();
}

QString OnboardingWelcomeStep::titleText(const QString &displayName)
{
    QString text = tr("Welcome to Velmo");
    if (!displayName.isEmpty())
        text += u", "_s + displayName;
    return text;
}

void OnboardingWelcomeStep::refresh()
{
    m_title->setText(titleText(m_state.userDisplayName()));
    m_area->setVisible(!m_state.session().has_value());
    // showPage also sizes the stack to the shown page, so the short panel does not keep the form's
    // height; the cast gives both branches one type.
    showPage(m_areaPages, m_state.awaitingVerification() ? static_cast<QWidget *>(m_panel) : m_form);
}

} // namespace velmo
