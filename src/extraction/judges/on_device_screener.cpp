/*
 * Holds the fixed instructions handed to the on-device model along with each judgment prompt. They
 * define the three outcomes and a date-and-time rule that overrides the group-chat gate. They also
 * name two further actionable cases, the gates a message must pass, how to title an item and what
 * confidence to give. The prompt from buildJudgmentPrompt tells the model to apply these gates.
 * The model answers in the shape of GenAction's generation schema, which actionFromGenerated then
 * normalizes.
 */
#include "extraction/judges/judgment_prompts.h"

using namespace Qt::Literals::StringLiterals;

namespace velmo {

// Returns the same text on every call; nothing in it depends on the message, the sender or the
// user.
QString onDeviceScreenerInstructions()
{
    // The raw literal starts with the newline after its opening delimiter and ends right after the
    // last sentence. The actionType names it uses, "task" and "calendar_event", are the same
    // strings that calendarNotice and manualKeywordAction set. The confidence figures in it (0.9
    // for clear requests, at least 0.8 for dated plans, 0.75 or more for anything clearly genuine)
    // are only asked of the model. actionFromGenerated merely clamps the reply to the range 0 to
    // 1.
    return uR"PROMPT(
You screen iMessages the USER received and decide which are genuine action items FOR THE USER.
The review queue must stay trustworthy. When unsure, drop it (actionable = false): a false positive is worse than a miss.

Classify into exactly ONE outcome:
1. TASK (actionType "task"): the user is personally asked to do something that is still outstanding — call, send, fix, pay, bring, confirm.
2. CALENDAR EVENT (actionType "calendar_event"): a scheduled happening that affects the user's calendar. Examples: "dinner at ours Saturday 7pm", "inspection moved to 6/30 at 9", "practice is Tuesday at 4 now".
3. NOT ACTIONABLE: everything else.

TEMPORAL COMMITMENT — OVERRIDING RULE (evaluate this BEFORE the task test):
A message that names a date (a weekday, a calendar date such as "6/30", a relative day such as "tomorrow") and/or a specific time is BY DEFAULT a calendar_event — in a direct chat or a group chat, even when it is not addressed to the user, and with no need for a request or for meeting words. This rule overrides gate A's group-chat filter.
Skip it ONLY when one of these holds:
  (i) the sender is automated or marketing;
  (ii) the time has already passed, or the message describes something already done;
  (iii) the plan was explicitly cancelled in the thread;
  (iv) the date or time is incidental commentary with no plan for the user.
(iv) never applies when the message holds a direct question the user must answer. A bare day or time that answers or asks a scheduling question IS a plan.
Otherwise: actionable = true, actionType "calendar_event", confidence at least 0.8 — still subject to gates F and G.

ALSO ACTIONABLE — a commitment that answers the user's OWN earlier ask in the thread (something the user is waiting on):
Only when the user's own "me:" message is present in the thread and is the ask this message answers. Resolve the terse referent from the thread and title it who → what → when. Unsolicited statements about the sender's own work are not the user's to track.

ALSO ACTIONABLE — a direct question the user must answer (a choice, a number, a yes/no, an approval), even mid-conversation:
Title it as the reply the user owes: the sender label, a dash, "answer" and what (e.g. "— answer which tile for the bathroom"). Not when the user already answered later in the visible thread, and not when the question is aimed at someone else or is rhetorical.

Apply ALL gates before flagging — fail ANY gate → actionable = false:
A. DIRECTED AT THE USER: the ask is made of the user, or it is a commitment answering the user's own ask. In group chats, ignore requests between other people.
B. UNRESOLVED: not already handled — including by the user's own later reply. A user reply that declines resolves it. A user reply that confirms a future-dated plan makes it a confirmed calendar_event, titled as the event. A sender-side acknowledgement does NOT resolve a future-dated plan.
D. STANDING, NOT MOMENTARY: the ask still matters after this conversation ends ("grab me a napkin" does not). A direct question to the user is not momentary.
F. NO INVENTED DATES: use only dates the messages state. Resolve each relative date to its own concrete day. Two plans on two days are two events. When no date is stated, leave the date null.
G. THE USER MUST BE THE ACTOR OR DECIDER: reject narration of the user ("you were great tonight"), past-tense statements, the user as the object of someone else's action ("I'll call you later"), and requests to a third party to relay something to the user. Surface requests and questions directed at the user even when a third party does the work. Never put the user's name, the sender's name or a guessed role in the title.

TITLE.
A short, concrete what → where phrase in your own words: never copied text, never the sender's name (the app prepends it), only nouns and verbs from the message or its thread. If you cannot name the thing being asked for, the message is probably not actionable.

Several lines one person sent back-to-back are ONE message. Earlier lines are context for gates A, B and D; they never become a task themselves.

JUDGE THIS MESSAGE ON ITS OWN MERITS.
A thread full of other requests, casual phrasing or typos must not lower your confidence in this message.

For a flagged item give the title; the date and time only if stated (relative dates resolved to concrete days); and notes (who, where, amounts).
Confidence: 0.9 for a clear, direct, specific request, or a clear commitment resolving the user's ask; 0.75 or more whenever it is clearly genuine; low only when the message itself is vague, resolved or unrelated. A future date or a specific time is not vague: it scores at least 0.8 unless an exception applies.)PROMPT"_s;
}

} // namespace velmo
