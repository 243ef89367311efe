#include "screens/settings/groups/filtering_settings.h"

#include "ai/cloud_budget.h"
#include "app_state/state/app_state.h"
#include "foundation/build/build_settings.h"
#include "foundation/debug_log.h"
#include "foundation/detached_task.h"
#include "foundation/keychain/keychain_store.h"
#include "foundation/settings/velmo_settings.h"
#include "platform/defaults_store.h"
#include "screens/common/style/velmo_style.h"
#include "screens/settings/groups/own_key_settings.h"
#include "screens/settings/controls/sensitivity_slider.h"
#include "screens/settings/settings_group.h"
#include "screens/settings/settings_view.h"

#include "app_state_harness.h"
#include "closed_port.h"
#include "fake_secret_store.h"
#include "manual_clock.h"
#include "test_case.h"
#include "widget_artifact.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QStandardItemModel>
#include <QTest>
#include <QThread>

using namespace velmo;
using namespace velmo::test;
using namespace Qt::StringLiterals;
using Kind = CloudProviderKit::ValidationResult::Kind;

// The Filtering group and its own-key section over a signed-in state whose
// backend, model vendors and keychain are local stand-ins.
class FilteringSettingsTest : public TestCase
{
    Q_OBJECT

    std::unique_ptr<AppStateHarness> m_harness;
    std::unique_ptr<SettingsView> m_view;

    FilteringSettings *filtering() { return m_view->findChild<FilteringSettings *>(); }
    OwnKeySettings *ownKey() { return m_view->findChild<OwnKeySettings *>(); }
    void makeView(bool signedIn = true)
    {
        m_harness = std::make_unique<AppStateHarness>(signedIn);
        m_view = std::make_unique<SettingsView>(*m_harness->state);
    }
    QStringList engineItems()
    {
        QStringList items;
        for (int i = 0; i < filtering()->enginePicker()->count(); ++i)
            items << filtering()->enginePicker()->itemText(i);
        return items;
    }
    // Types key with provider chosen, presses the button and waits for the
    // check and the store to end.
    void saveKey(AIProvider provider, const QString &key)
    {
        VelmoSettings s = VelmoSettings::load();
        s.useByokAdvanced = true;
        s.provider = provider;
        VelmoSettings::save(s);
        m_view->reloadSettings();
        ownKey()->keyField()->setText(key);
        QSignalSpy finished(ownKey(), &OwnKeySettings::validationFinished);
        QVERIFY(ownKey()->saveButton()->isEnabled());
        ownKey()->saveButton()->click();
        // A check that sends nothing ends within the click.
        QVERIFY(!finished.isEmpty() || finished.wait(10000));
    }
    std::optional<QByteArray> storedKey(AIProvider provider)
    {
        return secrets().item(Keychain::Legacy, QLatin1String(KeychainStore::serviceName), keychainAccount(provider));
    }

protected:
    void setUp() override
    {
        VelmoStyle::install(qApp);
        VelmoSettings::save(VelmoSettings::defaults());
        DefaultsStore::standard().remove(QLatin1String(CloudBudget::dailyCapKey));
    }
    void tearDown() override
    {
        // Profile saves and key reads end before what they use goes.
        QVERIFY(QTest::qWaitFor([] { return detachedTasksRunning() == 0; }, 10000));
        m_view.reset();
        m_harness.reset();
    }

private slots:
    void engineChoicesAndSummary()
    {
        makeView();
        SettingsGroup *group = m_view->group(SettingsView::Group::filtering);
        QCOMPARE(group->summary(), u"Cloud AI · smart filter"_s);
        // No on-device model here: its choice shows, disabled, saying so.
        const QStringList items{u"On-device model — Not available on this computer"_s, u"Cloud AI"_s,
                                u"Smart Filter"_s};
        QCOMPARE(engineItems(), items);
        const auto *model = qobject_cast<QStandardItemModel *>(filtering()->enginePicker()->model());
        QVERIFY(!model->item(0)->isEnabled());
        QVERIFY(model->item(1)->isEnabled() && model->item(2)->isEnabled());
        QCOMPARE(filtering()->findChild<QLabel *>(u"activeFilter"_s)->text(), u"Claude · sonnet-5 · Velmo's key"_s);
        // The cap's fall-back is the keyword rules.
        QVERIFY(!filtering()->findChild<QLabel *>(u"capCaption"_s)->text().contains(u"Apple"_s));
        QVERIFY(filtering()->findChild<QLabel *>(u"capCaption"_s)->text().contains(
            u"falls back to the keyword rules for the rest of the day"_s));

        VelmoSettings s = VelmoSettings::defaults();
        s.filterTier = AIFilterTier::appleIntelligence;
        s.filterSensitivity = FilterSensitivity::conservative;
        VelmoSettings::save(s);
        m_view->reloadSettings();
        // Chosen on another device: the choice shows, and the keyword rules run.
        QCOMPARE(engineItems(), items);
        QCOMPARE(filtering()->enginePicker()->currentIndex(), 0);
        QCOMPARE(group->summary(), u"On-device model · essential only"_s);
        QCOMPARE(filtering()->findChild<QLabel *>(u"engineCaption"_s)->text(),
                 u"On-device model — not available on this computer, so the keyword rules judge instead."_s);
        QCOMPARE(filtering()->findChild<QLabel *>(u"activeFilter"_s)->text(), u"Smart Filter · keyword"_s);
        QVERIFY(filtering()->cloudBlock()->isHidden());
        group->setExpanded(true);
        group->resize(SettingsView::formWidth, group->sizeHint().height());
        saveWidgetArtifact(group, u"settings_filtering_on_device_unavailable"_s);
    }

    // The demonstration has no account behind it: the cloud lines say that no
    // model answers there without the user's own key, and what such a key
    // then does.
    void theDemonstrationSaysNoModelIsReachable()
    {
        m_harness = std::make_unique<AppStateHarness>(false);
        m_harness->auth.addUser(demoEmail(), AppStateHarness::password);
        QCoro::waitFor(m_harness->state->signIn(demoEmail(), AppStateHarness::password));
        QVERIFY(m_harness->state->isDemonstration());
        m_view = std::make_unique<SettingsView>(*m_harness->state);
        const auto text = [this](const QString &name) { return filtering()->findChild<QLabel *>(name)->text(); };

        QVERIFY(!filtering()->findChild<QLabel *>(u"cloudIncluded"_s)->isVisibleTo(filtering()));
        QVERIFY(filtering()->findChild<QLabel *>(u"cloudInDemo"_s)->isVisibleTo(filtering()));
        QCOMPARE(text(u"cloudInDemo"_s), u"Cloud AI — no model in the demo"_s);
        QCOMPARE(text(u"cloudCaption"_s), u"The demo's answers come from its fixtures — no model without your own key."_s);
        QVERIFY(filtering()->findChild<QLabel *>(u"demoKeyNote"_s)->isVisibleTo(filtering()));
        QCOMPARE(text(u"demoKeyNote"_s),
                 u"A key saved here is the demo's own keyring item; with it, Save & validate checks it with that "
                 u"provider, and the review summaries and the planners send the demo's made-up messages there under "
                 u"that key."_s);
        QCOMPARE(text(u"engineCaption"_s), u"Cloud AI — in the demo only with your own key (under Advanced); the "
                                           u"demo's answers come from its fixtures."_s);
        QCOMPARE(text(u"activeFilter"_s), u"No model — the demo's answers come from its fixtures"_s);
        SettingsGroup *group = m_view->group(SettingsView::Group::filtering);
        group->setExpanded(true);
        group->resize(SettingsView::formWidth, group->sizeHint().height());
        saveWidgetArtifact(group, u"settings_filtering_demo"_s);

        // With the own key switched on, the provider it names is the route.
        VelmoSettings s = VelmoSettings::load();
        s.useByokAdvanced = true;
        VelmoSettings::save(s);
        m_view->reloadSettings();
        QVERIFY(!text(u"activeFilter"_s).contains(u"demo"_s));
        QVERIFY(!text(u"activeFilter"_s).contains(u"Velmo's key"_s));
    }

    void smartFilterHidesJudgingControlsAndSavesTheProfile()
    {
        makeView();
        VelmoSettings s = VelmoSettings::load();
        s.filterSensitivity = FilterSensitivity::permissive;
        s.reactionBoostEnabled = false;
        s.useByokAdvanced = true;
        VelmoSettings::save(s);
        m_view->reloadSettings();
        QVERIFY(!filtering()->ownKeySection()->isHidden());

        filtering()->enginePicker()->setCurrentIndex(2);
        QCOMPARE(m_view->group(SettingsView::Group::filtering)->summary(), u"Smart Filter"_s);
        QVERIFY(filtering()->sensitivitySlider()->isHidden());
        QVERIFY(filtering()->reactionToggle()->isHidden());
        QVERIFY(filtering()->cloudBlock()->isHidden());
        QCOMPARE(filtering()->findChild<QLabel *>(u"activeFilter"_s)->text(), u"Smart Filter · keyword"_s);
        const VelmoSettings stored = VelmoSettings::load();
        QCOMPARE(stored.filterTier, AIFilterTier::smartFilter);
        QCOMPARE(stored.filterSensitivity, FilterSensitivity::permissive);
        QCOMPARE(stored.reactionBoostEnabled, false);
        QCOMPARE(stored.useByokAdvanced, true);

        QVERIFY(QTest::qWaitFor(
            [this] {
                const QList<QJsonObject> rows = m_harness->tables.rows(u"users"_s);
                return !rows.isEmpty() && rows.first().value(u"ai_filter_tier"_s) == u"smart_filter"_s;
            },
            10000));
        QCOMPARE(m_harness->tables.rows(u"users"_s).first().value(u"filter_sensitivity"_s).toString(),
                 u"permissive"_s);
    }

    void movingTheSliderSavesTheSensitivityWithTheCurrentEngine()
    {
        makeView();
        SensitivitySlider *slider = filtering()->sensitivitySlider();
        QCOMPARE(slider->slider()->value(), 1); // balanced: "Standard"
        slider->slider()->setValue(0);
        QCOMPARE(VelmoSettings::load().filterSensitivity, FilterSensitivity::permissive);
        QCOMPARE(m_view->group(SettingsView::Group::filtering)->summary(), u"Cloud AI · catch everything"_s);
        QCOMPARE(slider->descriptionLabel()->text(), u"Catches almost everything — expect some noise."_s);
        QVERIFY(QTest::qWaitFor(
            [this] {
                const QList<QJsonObject> rows = m_harness->tables.rows(u"users"_s);
                return !rows.isEmpty() && rows.first().value(u"filter_sensitivity"_s) == u"permissive"_s;
            },
            10000));
        QCOMPARE(m_harness->tables.rows(u"users"_s).first().value(u"ai_filter_tier"_s).toString(), u"cloud_ai"_s);

        // A reload moves the slider without writing anything back.
        VelmoSettings s = VelmoSettings::load();
        s.filterSensitivity = FilterSensitivity::conservative;
        VelmoSettings::save(s);
        m_view->reloadSettings();
        QCOMPARE(slider->slider()->value(), 2);
        QCOMPARE(slider->sensitivity(), FilterSensitivity::conservative);
    }

    // A provider whose key is not stored yet stays chosen through every
    // other writer, and loading the settings reads no keychain on this thread.
    void providerWithoutAKeySurvivesOtherWriters()
    {
        makeView();
        ownKey()->providerPicker()->setCurrentIndex(0);
        QCOMPARE(VelmoSettings::load().provider, AIProvider::perplexity);
        QVERIFY(QTest::qWaitFor([] { return detachedTasksRunning() == 0; }, 10000));

        secrets().clearCalls();
        filtering()->sensitivitySlider()->slider()->setValue(0);
        QCOMPARE(VelmoSettings::load().filterSensitivity, FilterSensitivity::permissive);
        for (const FakeSecretStore::Call &call : secrets().calls())
            QVERIFY(call.thread != QThread::currentThread());

        m_view->reloadSettings();
        QCOMPARE(VelmoSettings::load().provider, AIProvider::perplexity);
        QCOMPARE(ownKey()->providerPicker()->currentIndex(), 0);
    }

    void usageTexts()
    {
        CloudBudget::DayUsage usage;
        usage.byProvider.insert(u"anthropic"_s, {12, 40000, 8210, 0.0934});
        QCOMPARE(FilteringSettings::usageText(usage, 1.0), u"12 calls · 48210 tokens · ~$0.0934 of $1.00"_s);
        QCOMPARE(FilteringSettings::costPerMessageText(usage), u"—"_s);
        usage.byProvider[u"anthropic"_s].costUSD = 0.0936;
        usage.messagesScanned = 120;
        QCOMPARE(FilteringSettings::costPerMessageText(usage),
                 u"≈$0.00078 over 120 messages filtered (sent + received)"_s);
    }

    // Each appearance shows the rows with the day's figures as stored then.
    void usageRowsShowOnEveryAppearance()
    {
        VelmoSettings settings = VelmoSettings::defaults();
        settings.filterTier = AIFilterTier::cloudAI;
        VelmoSettings::save(settings);
        CloudBudget::DayUsage usage;
        usage.byProvider.insert(u"anthropic"_s, {12, 40000, 8210, 0.0934});
        CloudBudget::saveDay(usage, clock().now());
        makeView();
        m_view->group(SettingsView::Group::filtering)->setExpanded(true);
        m_view->show();
        auto *rows = m_view->findChild<QLabel *>(u"usageToday"_s);
        QVERIFY(rows->isVisible());
        QCOMPARE(rows->text(), u"12 calls · 48210 tokens · ~$0.0934 of $1.00"_s);
        QVERIFY(m_view->findChild<QPushButton *>(u"usageRefresh"_s)->isVisible());

        m_view->hide();
        usage.byProvider[u"anthropic"_s] = {13, 41000, 8300, 0.1};
        CloudBudget::saveDay(usage, clock().now());
        m_view->show();
        QCOMPARE(rows->text(), u"13 calls · 49300 tokens · ~$0.1000 of $1.00"_s);
    }

    void capStepperStopsAtItsBoundsAndStoresWhatItShows()
    {
        DefaultsStore::standard().setValue(QLatin1String(CloudBudget::dailyCapKey), u"abc"_s);
        makeView();
        QDoubleSpinBox *cap = filtering()->capStepper();
        QCOMPARE(cap->text(), u"$1.00"_s);
        for (int step = 0; step < 10; ++step)
            cap->stepDown();
        QCOMPARE(cap->text(), u"$0.05"_s);
        QCOMPARE(CloudBudget::dailyCapUSD(), 0.05);
        cap->setValue(49.9);
        for (int step = 0; step < 3; ++step)
            cap->stepUp();
        QCOMPARE(cap->text(), u"$50.00"_s);
        QCOMPARE(CloudBudget::dailyCapUSD(), 50.0);
    }

    void ownKeyOutcomes_data()
    {
        QTest::addColumn<AIProvider>("provider");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("status"); // the vendor's answer; 0: no request; -1: no connection
        QTest::addColumn<QString>("result");
        QTest::addColumn<bool>("stored");

        QTest::newRow("too short") << AIProvider::openai << u"abc"_s << 0 << u"That key looks too short."_s << true;
        QTest::newRow("another vendor's") << AIProvider::openai << u"AIzaSyExampleKey123"_s << 0
                                          << u"This looks like a Google (Gemini) key, but OpenAI (GPT) is selected. "
                                             "Pick Google (Gemini) above, or paste a OpenAI (GPT) key."_s
                                          << false;
        QTest::newRow("refused") << AIProvider::openai << u"sk-refusedkey1234"_s << 401
                                 << u"OpenAI (GPT) rejected this key. Check it's active and has credit."_s << true;
        QTest::newRow("works") << AIProvider::openai << u"sk-workingkey1234"_s << 200
                               << u"Key works — validated with OpenAI (GPT)."_s << true;
        QTest::newRow("vendor fails") << AIProvider::anthropic << u"sk-ant-failingkey"_s << 500
                                      << u"Couldn't validate: HTTP 500: oops"_s << true;
        QTest::newRow("no connection") << AIProvider::openai << u"sk-unreachable12"_s << -1
                                       << u"Couldn't validate: Could not connect to the server."_s << true;
    }

    void ownKeyOutcomes()
    {
        QFETCH(AIProvider, provider);
        QFETCH(QString, key);
        QFETCH(int, status);
        QFETCH(QString, result);
        QFETCH(bool, stored);

        makeView();
        const ClosedPort closed;
        if (status < 0)
            qputenv("VELMO_OPENAI_BASE_URL", closed.url().toString().toUtf8());
        if (status > 0)
            m_harness->models.script(provider == AIProvider::openai ? u"/v1/models"_s : u"/v1/messages"_s, status,
                                     status == 500 ? QByteArray("oops") : QByteArray("{}"));
        saveKey(provider, key);

        QCOMPARE(ownKey()->findChild<QLabel *>(u"keyValidation"_s)->text(), result);
        QCOMPARE(storedKey(provider), stored ? std::optional(key.toUtf8()) : std::nullopt);
        QCOMPARE(ownKey()->keyField()->text(), stored ? QString() : key);
        QLabel *note = filtering()->noteLabel();
        QCOMPARE(note->isHidden(), !stored);
        if (stored) {
            QCOMPARE(note->text(), u"Key saved to the keyring ("_s + CloudProviderKit::maskedKey(key) + u")."_s);
            QVERIFY(QTest::qWaitFor([this] { return ownKey()->savedKey().has_value(); }, 10000));
            QCOMPARE(*ownKey()->savedKey(), CloudProviderKit::maskedKey(key));
        }
        if (key.size() < 8)
            QCOMPARE(note->text(), u"Key saved to the keyring (…)."_s);
        QVERIFY(!debugLogLines().join(u'\n').contains(key));
    }

    void refusedKeychainWriteKeepsTheKeyAndSaysSo()
    {
        makeView();
        secrets().scriptStatus(FakeSecretStore::Operation::Add, Keychain::Legacy, SecretStatus::NotAvailable);
        secrets().scriptStatus(FakeSecretStore::Operation::Add, Keychain::DataProtection, SecretStatus::NotAvailable);
        m_harness->models.script(u"/v1/messages"_s, 200, "{}");
        saveKey(AIProvider::anthropic, u"sk-ant-goodkey1234"_s);

        QCOMPARE(filtering()->noteLabel()->text(),
                 u"Couldn't save the key to the keyring: no keyring service is available"_s);
        QCOMPARE(ownKey()->keyField()->text(), u"sk-ant-goodkey1234"_s);
        QCOMPARE(storedKey(AIProvider::anthropic), std::nullopt);
        QVERIFY(!debugLogLines().join(u'\n').contains(u"goodkey"_s));
    }

    void blankKeyCannotBeSavedAndAProviderChangeClearsTheResult()
    {
        makeView();
        saveKey(AIProvider::openai, u"abc"_s);
        QVERIFY(ownKey()->keyValidation().has_value());
        ownKey()->keyField()->setText(u"   "_s);
        QVERIFY(!ownKey()->saveButton()->isEnabled());

        ownKey()->providerPicker()->setCurrentIndex(3);
        QCOMPARE(VelmoSettings::load().provider, AIProvider::gemini);
        QVERIFY(!ownKey()->keyValidation().has_value());
        QCOMPARE(ownKey()->keyField()->placeholderText(), u"Paste your Google (Gemini) API key"_s);
    }
};

VELMO_TEST_CLASS(FilteringSettingsTest)

#include "filtering_settings_test.moc"
