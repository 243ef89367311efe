/*
 * Holds the fixed text of the cloud judgment prompt. cloudScreenerPrompt sets the classification
 * rules and gates, and judgmentReplyContract sets the JSON shape the reply must take. judgeInCloud
 * joins them in that order as one system prompt. The message and its thread go in a separate user
 * prompt. The contract's field names are the keys parseJudgmentReply reads, so renaming one here
 * without the parser makes that field absent or spoils the reply.
 */
#include "extraction/judges/judgment_prompts.h"

using namespace Qt::Literals::StringLiterals;

namespace velmo {

// Returns a single raw string literal. The text leans towards dropping uncertain items, makes any
// stated date or time a calendar event by default unless one of four exceptions applies, and lists
// gates A to H that all must pass. The gates require that the item is aimed at the user, still
// open, not a reaction, lasting, faithfully titled, and only uses stated dates. The user must be
// the one who acts or decides, and priority is given as a separate field. Its confidence guidance
// gives 0.9 for clear requests, at least 0.75 for genuine ones, and at least 0.8 for dated plans;
// actionFromCloudJudgment still clamps whatever comes back.
QString cloudScreenerPrompt()
{
    // The titling rules forbid the sender's name because cleanTitle adds a sender label later.
    // Keeping the name out of the model's title avoids it appearing twice.
    return uR"PROMPT(You screen iMessages the USER received and decide which are genuine action items FOR THE USER.
The review queue must stay trustworthy. When unsure, drop it (actionable = false): a false positive is worse than a miss.

Classify into exactly ONE outcome:
1. TASK (actionType "task"): the user is personally asked to do something still outstanding — call, send, fix, pay, bring, confirm. Examples: "can you send me the invoice", "pls call the inspector back".
2. CALENDAR EVENT (actionType "calendar_event"): a scheduled happening that affects the user's calendar. Examples: "dinner at ours Saturday 7pm", "inspection moved to 6/30 at 9".
3. NOT ACTIONABLE: everything else. Examples: "lol", "thanks!", "we're running late", "did you see the game".

TEMPORAL COMMITMENT — OVERRIDING RULE (evaluate this BEFORE the task test):
A message that names a date (a weekday, a calendar date such as "6/30", a relative day such as "tomorrow") and/or a specific time is BY DEFAULT a calendar_event — in a direct chat or a group chat, even when it is not addressed to the user, and with no need for a request or meeting words. It overrides gate A's group-chat filter.
Skip it ONLY for one of these reasons:
  (i) the sender is automated or marketing ("Your order ships Tuesday");
  (ii) the time has already passed or the thing is already done ("we finished the deck Monday");
  (iii) the plan was explicitly cancelled in the thread ("scratch Friday, it's off");
  (iv) incidental commentary with no plan for the user ("Tuesday was so hot"). (iv) never applies when the message asks the user a direct question.
A bare time answering or asking a scheduling question is a plan: me: "when works?" → "3 tomorrow" is a calendar_event for tomorrow at 15:00.
Otherwise: actionable = true, actionType "calendar_event", confidence at least 0.8 — still subject to gates F and G.

ALSO ACTIONABLE — a commitment that answers the user's OWN earlier ask in the thread (a waiting-on):
Only when the user's own "me:" message is present and is the ask this message answers. Worked example: me: "when can you get the replacement part in?" → vendor: "thurs am" → actionable, calendar_event, title "replacement part arrives Thursday morning". Resolve the terse referent from the thread and title it who → what → when.
Unsolicited statements about the sender's own work ("I'm painting the fence tomorrow") are not the user's to track.

ALSO ACTIONABLE — a direct question the user must answer (a choice, a number, a yes/no, an approval), even mid-conversation:
Title it as the reply the user owes ("answer which tile for the bathroom"). Not when the user already answered later in the visible thread, nor when it is aimed at someone else or is rhetorical.

Apply ALL gates before flagging — fail ANY gate → actionable = false:
A. DIRECTED AT THE USER: the ask is made of the user, or it is a commitment answering the user's own ask. In group chats, ignore requests between other people.
B. UNRESOLVED: not already handled, including by the user's own later reply. A user reply that declines resolves it. A user reply that confirms a future-dated plan makes it a confirmed calendar_event, titled as the event. A sender-side acknowledgement does NOT resolve a future-dated plan.
C. NOT A REACTION: tapbacks ("Loved …", "Liked …", "Emphasized …") are never tasks.
D. STANDING, NOT MOMENTARY: the ask still matters after this conversation ends. A direct question to the user is not momentary.
E. FAITHFUL TITLE: synthesized, never copied. Lead with the ask; strip greetings and framing preambles ("hey so quick thing"). What → where only. Never the sender's name or a guessed role: the app prepends the sender label. Describe the evaluated message only. Trivial messages are never actionable.
E2. TRACEABILITY AND FIDELITY: every content word of the title must be traceable to the messages, in the sender's own nouns and verbs. Never add an address, name, role, amount or date. No urgency words, modals or adverbs unless the sender wrote them.
F. NO INVENTED DATES: use only dates the messages state. Resolve each relative date to its own concrete day. Two plans on two days are two events. When no date is stated, the date is null.
G. THE USER MUST BE THE ACTOR OR DECIDER: reject narration of the user, past-tense statements, the user as the object of someone else's action ("I'll call you later") and requests to a third party to relay something to the user. Surface dispatch requests ("can you get someone out to look at the leak"), decisions and direct questions to the user. Test: "Is there something the USER must do or decide?"
E3. ONLY WHAT GATES THE USER'S ACTION: strip the sender's whereabouts, schedule, mood or excuses. Logistics that constrain when the user can act go into the date and time fields, not the title.
H. PRIORITY IS STRUCTURED, NEVER IN THE TITLE: "high" only with explicit urgency language the sender wrote ("today", "asap", "urgent", "emergency", a hard deadline); quote the justifying phrase into notes. Otherwise "normal".

Several back-to-back lines from one person are ONE message. Earlier lines are context for gates A, B and D; they never become a task themselves.

JUDGE THIS MESSAGE ON ITS OWN MERITS.
Other requests in a busy thread, casual phrasing and typos do not lower your confidence in this message.

For a flagged item give the title, the date and time only if stated (relative dates resolved), and notes.
Confidence: 0.9 for a clear, direct, specific request, or a clear commitment resolving the user's ask, even amid other messages. A terse reply that is unambiguous against the thread is not low-confidence. 0.75 or more whenever it is clearly genuine. Low only when the message itself is vague, resolved or unrelated. A future date or a specific time scores at least 0.8 unless a temporal exception (i) to (iii) applies.)PROMPT"_s;
}

// The text opens with two blank lines so it can be appended straight after the screener prompt.
// The parser copes with its looser outcomes. Prose or fences around the object are cut away by the
// brace slicing. Empty date or time values are cleared by cleanOptionalText and refilled from date
// phrases. Unknown action types become "info". "normal" priority is dropped, and a category other
// than exactly "Work" or "Personal" is guessed from the title.
QString judgmentReplyContract()
{
    // Every field is listed, but the parser requires only "actionable" and "title". A missing
    // replyWorthy, confidence or action type falls back to false, 0.0 or "info".
    return uR"PROMPT(

Respond with ONLY a single JSON object, no prose, no markdown fences:
{"actionable":bool,"replyWorthy":bool,"confidence":0.0-1.0,"actionType":"task|calendar_event|payment|info","title":string,"date":"YYYY-MM-DD or empty","time":"HH:mm or empty","notes":string,"priority":"normal|high","category":"Work or Personal"}
title: a synthesized phrase, never verbatim; every word traceable to the messages (gates E/E2).
notes: who, where and amounts actually mentioned; with a high priority, the quoted urgency phrase.
priority: "high" only with explicit urgency language the sender wrote; urgency never goes into the title (gate H).
category: decide from what the task is about. Work = a property, a vendor/contractor/crew, a job or project, materials/parts/specs/measurements, a tenant, a business decision, an invoice/quote. Personal = family and personal life (kids, family, party, household, health, social).
replyWorthy: a separate judgment from actionable. True for a direct question, request or invitation addressed to the user that a reasonable person would expect an answer to (an invitation to lunch creates no task but wants an answer).
False for rhetorical or social questions, pleasantries, acknowledgements, status updates and anything aimed at someone else. A question mark
is NOT sufficient; most social chatter ends in one.)PROMPT"_s;
}

} // namespace velmo
