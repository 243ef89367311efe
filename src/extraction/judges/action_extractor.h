#pragma once

#include "ai/cloud_call.h"
#include "ai/cloud_provider_kit.h"
#include "extraction/judges/extracted_action.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

namespace velmo {

// The judging configuration and the rules that judge a text without a model.
// The keyword tier below is pure: it touches only the debug log, the clock and
// the date-phrase parser. The judges themselves (judgeMessage and its routes)
// take a copy of the configuration and never change it.
class ActionExtractor
{
public:
    // Never the on-device model; without a cloud route the keywords decide.
    bool forceHeuristic = false;
    // The provider of the user's own key: the cloud judge uses that key.
    std::optional<AIProvider> cloudProvider;
    // The backend's model proxy: the cloud judge goes through it.
    std::optional<CloudProviderKit::ManagedAI> managed;
    // Used instead of the key stored for cloudProvider.
    std::optional<QString> cloudKeyOverride;
    // The run's one reading of the key stored for cloudProvider, shared by
    // every copy; without one each call reads the keychain itself.
    std::shared_ptr<ProviderKey> ownKey;
    // How long one cloud request may take.
    std::chrono::milliseconds requestTimeout{30000};

    bool hasCloudRoute() const { return managed || cloudProvider; }
    // The judges' route: the proxy, else the key override, else the stored
    // key (of Anthropic when no provider is set).
    CloudRoute judgingRoute() const;
    // The summary's route: the proxy, else the stored key, never the
    // override; none without either.
    CloudRoute summaryRoute() const;

    // The on-device model can be asked.
    static bool isOnDeviceModelAvailable();
    struct BudgetedPrompt
    {
        QString text;
        QStringList context;

        friend bool operator==(const BudgetedPrompt &, const BudgetedPrompt &) = default;
    };
    // Cuts the text to 2,500 characters and keeps the newest context lines
    // that fit, with the text, in 4,000.
    static BudgetedPrompt budgetPromptContext(const QString &text, const QStringList &context);

    // A verdict read out of a cloud model's reply.
    struct RawModelJudgment
    {
        bool actionable = false;
        bool replyWorthy = false;
        double confidence = 0.0;
        QString actionType;
        QString title;
        std::optional<QString> date;
        std::optional<QString> time;
        std::optional<QString> notes;
        QString category;
        QString summary;
        std::optional<QString> priority;

        friend bool operator==(const RawModelJudgment &, const RawModelJudgment &) = default;
    };

    // Model replies and their fields.
    // The object between the first "{" and the last "}" of a reply; none when
    // it does not decode or lacks "actionable" or a usable "title".
    static std::optional<RawModelJudgment> parseJudgmentReply(const QString &reply);
    // "reminder" and "follow_up" become "task"; unknown types become "info".
    static QString normalizeActionType(const QString &type);
    // Trimmed; none when empty or "null" in any case.
    static std::optional<QString> cleanOptionalText(const std::optional<QString> &text);

    // Deterministic pre-gates: a verdict for the cheap, certain cases, none to
    // let the judges decide. text is the trimmed message text.
    static std::optional<ExtractedAction> preGates(const QString &text, const std::optional<QString> &senderHandle,
                                                   const QStringList &context);
    static bool isTapbackReaction(const QString &text);
    static bool isAttachmentOrLinkOnly(const QString &text);
    static bool isAutomatedNotice(const QString &text, const std::optional<QString> &senderHandle);
    static bool isSolicitationOrReceipt(const QString &text);
    static bool isServiceNotice(const QString &text);
    static bool isCompletionReport(const QString &text);
    static bool isShortThanks(const QString &text);
    static bool isBareAcknowledgement(const QString &text);
    static std::optional<ExtractedAction> infoUnlessCalendarNotice(const QString &text);
    // An appointment or reservation notice that is not dated before the
    // reference day, as a calendar verdict.
    static std::optional<ExtractedAction> calendarNotice(const QString &text, const QDateTime &reference);
    static QString noticeTitle(const QString &text);
    // Both take text that is already lower-cased.
    static bool isCodeOrPromo(const QString &lowercasedText);
    static bool isCancellation(const QString &lowercasedText);
    // Whether the text opens with the keyword "velmo" (any case, after
    // optional blanks, Unicode ones included) followed by a hyphen, dash or
    // colon: the one test of the scan, the judges and the audit.
    static bool startsWithManualKeyword(const QString &text);
    // A message that starts with the keyword "velmo" becomes a task.
    static ExtractedAction manualKeywordAction(const QString &text);
    static QString manualKeywordTitle(const QString &text);

    // Shared by every verdict builder.
    static QString guessCategory(const QString &text);
    // The text without its greeting and pleasantry sentences.
    static QString stripPreamble(const QString &text);
    // The standard not-actionable verdict for a text.
    static ExtractedAction infoVerdict(const QString &text);

    // Guard overrides applied to model and keyword verdicts.
    static ExtractedAction guardSpamAndMisdirection(const ExtractedAction &verdict,
                                                    const std::optional<QString> &userName);
    static ExtractedAction spamGuard(const ExtractedAction &verdict);
    static ExtractedAction guardTitleAndCalendar(const ExtractedAction &verdict, const QString &text,
                                                 const QStringList &context, bool fromCloud);
    static QSet<QString> titleKeywords(const QString &title);
    static ExtractedAction guardSummaryFromTitle(const ExtractedAction &verdict);

    // Titles, summaries and compound messages.
    static bool isTaskClause(const QString &text);
    static QStringList splitClauses(const QString &text);
    static QStringList splitOnConjunctions(const QString &clause);
    // "Sender — task", with a short leading label of the model's removed.
    static QString cleanTitle(const QString &title, const std::optional<QString> &senderHandle,
                              const std::optional<QString> &senderName);
    static QString senderDisplayName(const std::optional<QString> &name, const std::optional<QString> &handle);
    static std::optional<QString> cleanSummaryReply(const QString &reply);
};

} // namespace velmo
