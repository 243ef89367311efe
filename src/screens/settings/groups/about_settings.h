#pragma once

#include <QUrl>
#include <QWidget>

class QLabel;
class QPushButton;

namespace velmo {

class BuildIdentityFooter;
class FontSizeSetting;
class LaunchAtLoginRows;
class SettingsView;

// The About & data group's rows: the version, the product's pages, the
// update check and the log, text size, launch at login, what happens to the
// user's messages, the two exports and the entry to the erase confirmation,
// then the build's identity line.
class AboutSettings : public QWidget
{
    Q_OBJECT
public:
    explicit AboutSettings(SettingsView &view, QWidget *parent = nullptr);

    // "https://" + the product's address + page ("" for the home page).
    static QUrl productPage(const QString &page);

    QLabel *versionLabel() const { return m_version; }
    FontSizeSetting *fontSize() const { return m_fontSize; }
    LaunchAtLoginRows *launchAtLogin() const { return m_launchAtLogin; }
    BuildIdentityFooter *footer() const { return m_footer; }

private:
    // The switch shows the login item's state; the demonstration holds it still.
    void refreshLaunchAtLogin();

    SettingsView &m_view;
    QLabel *m_version;
    FontSizeSetting *m_fontSize;
    LaunchAtLoginRows *m_launchAtLogin;
    BuildIdentityFooter *m_footer;
};

} // namespace velmo
