/*
 * Lays out the About group as one column: the version, links to the product's web pages, a note on
 * updates, a log button, text size, launch at login, a privacy statement, three actions each with
 * an OutcomeNotice under it, and the build footer. The work stays in SettingsView: the buttons
 * call its openLogs, openEraseConfirm and runAction, and every notice is passed to followNotice.
 * The launch-at-login rows read the view's login item and are refreshed each time the view emits
 * changed, and once at the end of the constructor.
 */
#include "screens/settings/groups/about_settings.h"

#include "app_state/state/app_state.h"
#include "foundation/build/build_settings.h"
#include "foundation/detached_task.h"
#include "platform/access_steps.h"
#include "platform/autostart_entry.h"
#include "platform/desktop_opener.h"
#include "screens/common/components/build_identity_footer.h"
#include "screens/common/components/outcome_notice.h"
#include "screens/common/style/text_styles.h"
#include "screens/settings/controls/leading_button_style.h"
#include "screens/settings/text_size/font_size_setting.h"
#include "screens/settings/groups/launch_at_login_rows.h"
#include "screens/settings/settings_rows_p.h"
#include "screens/settings/settings_texts.h"
#include "screens/settings/settings_view.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QUrl>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

namespace {

QPushButton *button(const QString &text, const QString &objectName, QWidget *parent)
{
    auto *made = new QPushButton(text, parent);
    made->setObjectName(objectName);
    return made;
}

// Makes a flat button that acts as a link: accent tone, pointing cursor, the URL as its tooltip,
// and a click that hands the URL to DesktopOpener.
QPushButton *link(const QString &text, const QUrl &url, const QString &objectName, QWidget *parent)
{
    QPushButton *made = button(text, objectName, parent);
    made->setFlat(true);
    made->setCursor(Qt::PointingHandCursor);
    // A short label would sit centred in the style's least button width;
    // links line up at the leading edge.
    made->setStyleSheet(u"text-align: left;"_s);
    made->setToolTip(url.toString());
    applyAccentTone(made);
    // The lambda holds its own copy of url, and the button is the connection's context, so the
    // connection ends when the button is destroyed.
    QObject::connect(made, &QPushButton::clicked, made, [url] { DesktopOpener::instance().openUrl(url); });
    return made;
}

// The privacy text shown as a caption between the launch-at-login rows and the data actions.
const auto privacyStatement =
    u"Velmo reads your iMessages on this computer. Contact names are resolved on-device — your contact list is never "
    "uploaded and is never sent to the AI provider; the matched name appears in the item's title, which syncs so "
    "your phone can show it. Only the extracted action — a short title and summary — plus the sender's number are "
    "stored in your private account; Velmo's servers never receive your message text. With the on-device engine "
    "or the keyword filter, judging a message runs entirely on this computer. With the cloud engine, the candidate "
    "message and a few surrounding lines are sent to the AI provider for the judgment — used only for that "
    "request, never stored by us, never used to train models."_s;

} // namespace

// The launch-at-login callback captures the view by reference, so the view must outlive these
// rows.
AboutSettings::AboutSettings(SettingsView &view, QWidget *parent)
    : QWidget(parent)
    , m_view(view)
    , m_version(new QLabel(SettingsTexts::versionText(), this))
    , m_fontSize(new FontSizeSetting(this))
    , m_launchAtLogin(new LaunchAtLoginRows(view.loginItem(), [&view](bool on) { view.setLaunchAtLogin(on); }, this))
    , m_footer(new BuildIdentityFooter(this))
{
    setObjectName(u"aboutSettings"_s);
    m_version->setObjectName(u"versionValue"_s);
    m_version->setTextFormat(Qt::PlainText);
    m_fontSize->setObjectName(u"fontSizeSetting"_s);

    QBoxLayout *column = SettingsRows::column(this);
    column->addWidget(SettingsRows::labelledRow(u"Version"_s, m_version, this));
    // Each link goes through LeadingButtonStyle::apply before it is added, so all links line up at
    // the leading edge.
    const auto addLink = [&](const QString &text, const QUrl &url, const QString &objectName) {
        column->addWidget(LeadingButtonStyle::apply(link(text, url, objectName, this), this));
    };
    addLink(u"Privacy Policy"_s, productPage(u"/privacy"_s), u"privacyLink"_s);
    addLink(u"Terms of Service"_s, productPage(u"/terms"_s), u"termsLink"_s);
    addLink(u"Support"_s, productPage(u"/support"_s), u"supportLink"_s);
    const QUrl home = productPage({});
    addLink(home.host(), home, u"siteLink"_s);
    QLabel *updates = SettingsRows::caption(u"Updates come from your package manager."_s, this);
    updates->setObjectName(u"updatesNote"_s);
    column->addWidget(updates);
    // The log button is only created here; its click is connected further down, to the view's
    // openLogs.
    QPushButton *logs = button(u"View logs"_s, u"viewLogsButton"_s, this);
    column->addWidget(LeadingButtonStyle::apply(logs, this));
    column->addWidget(m_fontSize);
    column->addWidget(m_launchAtLogin);
    QLabel *statement = SettingsRows::caption(privacyStatement, this);
    statement->setObjectName(u"privacyStatement"_s);
    column->addWidget(statement);
    QPushButton *exportData = button(u"Export my data"_s, u"exportDataButton"_s, this);
    QPushButton *erase = button(u"Delete all my Velmo data"_s, u"deleteAllDataButton"_s, this);
    applyColorTone(erase, SystemColor::Red);
    QPushButton *exportUsage = button(u"Export usage (.csv)"_s, u"exportUsageButton"_s, this);
    // Each action's outcome shows under its button.
    const auto withNotice = [&](QPushButton *action, const QString &name) {
        column->addWidget(LeadingButtonStyle::apply(action, this));
        auto *notice = new OutcomeNotice(this);
        notice->setObjectName(name);
        view.followNotice(notice);
        column->addWidget(notice);
        return notice;
    };
    // Called in this order, so each button is followed directly by its notice: export data, erase,
    // then export usage.
    OutcomeNotice *exportDataNotice = withNotice(exportData, u"exportDataNotice"_s);
    OutcomeNotice *eraseNotice = withNotice(erase, u"aboutEraseNotice"_s);
    OutcomeNotice *exportUsageNotice = withNotice(exportUsage, u"exportUsageNotice"_s);
    m_footer->setObjectName(u"aboutFooter"_s);
    column->addWidget(m_footer);

    connect(logs, &QPushButton::clicked, &view, &SettingsView::openLogs);
    // The confirmation is handed this group's erase notice to report into.
    connect(erase, &QPushButton::clicked, this, [this, eraseNotice] { m_view.openEraseConfirm(eraseNotice); });
    connect(exportData, &QPushButton::clicked, this, [this, exportDataNotice] {
        // The two exports differ only in name, success text and the AppState call they run;
        // runAction receives the task name, the notice, the success text and that call.
        m_view.runAction(u"settings data export"_s, exportDataNotice, {u"Exported to "_s},
                         [](AppState &state) { return state.exportUserData(); });
    });
    connect(exportUsage, &QPushButton::clicked, this, [this, exportUsageNotice] {
        m_view.runAction(u"settings usage export"_s, exportUsageNotice, {u"Usage exported to "_s},
                         [](AppState &state) { return state.exportCloudUsage(); });
    });
    // Refreshes on each view change and once now, so the rows start out in the current state.
    connect(&view, &SettingsView::changed, this, &AboutSettings::refreshLaunchAtLogin);
    refreshLaunchAtLogin();
}

void AboutSettings::refreshLaunchAtLogin()
{
    // In the demonstration, the reason names the autostart folder through
    // AccessSteps::displayPath; otherwise an empty string is passed.
    m_launchAtLogin->setState(m_view.loginItem());
    // Trying Velmo leaves the user's own start-up as it was.
    m_launchAtLogin->setDisabledReason(
        m_view.appState().isDemonstration()
            ? u"The demo leaves launch at login to your own account: it neither adds nor removes the entry in %1."_s
                  .arg(AccessSteps::displayPath(AutostartEntry::folderPath()))
            : QString());
}

QUrl AboutSettings::productPage(const QString &page)
{
    // Plain concatenation: page has to start with a slash, as "/terms" does, or be empty for the
    // home page.
    return QUrl(u"https://"_s + productWebAddress() + page);
}

} // namespace velmo
