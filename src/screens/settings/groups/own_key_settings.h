#pragma once

#include "ai/key_validation.h"

#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace velmo {

class SettingsView;

// The own-key section of the cloud block: the provider, how to get a key,
// the stored key masked, and a field whose key is checked with the vendor and
// kept in the keychain. The stored key is read and written off the main
// thread and only ever shown masked.
class OwnKeySettings : public QWidget
{
    Q_OBJECT
public:
    // The providers in picker order.
    static constexpr AIProvider providers[] = {AIProvider::perplexity, AIProvider::anthropic, AIProvider::openai,
                                               AIProvider::gemini};

    explicit OwnKeySettings(SettingsView &view, QWidget *parent = nullptr);

    static QString providerLabel(AIProvider provider);
    static QStringList keySteps(AIProvider provider);
    // The text of a check's outcome; the chosen provider names whose key it was.
    static QString validationText(const CloudProviderKit::ValidationResult &result, AIProvider chosen);

    QComboBox *providerPicker() const { return m_provider; }
    QLineEdit *keyField() const { return m_key; }
    QPushButton *saveButton() const { return m_save; }
    // The masked stored key, or none while nothing is stored or it is being read.
    std::optional<QString> savedKey() const { return m_savedKey; }
    std::optional<CloudProviderKit::ValidationResult> keyValidation() const { return m_keyValidation; }
    bool isValidating() const { return m_validating; }

    // Checks the typed key with the chosen provider, then stores it unless it
    // looks like another vendor's.
    void startKeyValidation();

Q_SIGNALS:
    // A check ended and, unless refused for a mismatch, its store too.
    void validationFinished();
    void savedKeyLoaded();

private:
    void refresh();
    void readSavedKey();
    void rebuildResult();

    SettingsView &m_view;
    QComboBox *m_provider;
    QLabel *m_help;
    QLabel *m_steps;
    QWidget *m_savedRow;
    QLabel *m_savedValue;
    QLineEdit *m_key;
    QPushButton *m_save;
    QWidget *m_busy;
    QWidget *m_resultBox;
    std::optional<QString> m_savedKey;
    std::optional<CloudProviderKit::ValidationResult> m_keyValidation;
    std::optional<AIProvider> m_shownProvider;
    bool m_validating = false;
    int m_readGeneration = 0;
};

} // namespace velmo
