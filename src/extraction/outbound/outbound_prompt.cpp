/*
 * Holds the fixed system prompt for judging one message the user sent; judgeOutbound sends it
 * alongside the user prompt built from the message, recipient and recent thread. It names three
 * outcomes, the gates A to E that each must pass, and the single JSON object the reply must be,
 * with the actionType values, confidence range, date and time formats and categories the reply may
 * use.
 */
#include "extraction/judges/judgment_prompts.h"

using namespace Qt::Literals::StringLiterals;

namespace velmo {

// Returns the same raw string literal on every call.
QString outboundSystemPrompt()
{
    // The values named here must stay in step with makeOutboundItem, which keeps only "task" and
    // "calendar_event" as action types, only "Work" or "Personal" as categories, and accepts only
    // a confidence of 0.60 or more, so rewording these changes which items survive. Gate E and the
    // "me:" marker pair with the thread block that buildOutboundJudgmentPrompt writes, whose own
    // text refers to the same gates and tells the model to quote resolved details into notes.
    return uR"PROMPT(You judge ONE iMessage that the USER SENT (outbound). Decide whether the user COMMITTED to or SCHEDULED something they will need to remember: an appointment they set, a deadline they gave, a promise they made to the recipient. Capture only durable commitments and schedules.

Classify into exactly ONE outcome:
1. CALENDAR EVENT (actionType "calendar_event"): a scheduled happening with a concrete when that involves the user.    Either one the user set ("walk-through Thursday at 3:30", "I'll swing by Tuesday morning") or one the user relays that they are part of, even if the recipient set it or it is tentative but dated ("They have us penciled in to start sept 8", "booked us for the 12th").    Any concrete future date the user must remember is captured.
2. TASK (actionType "task"): the user promised to DO something or committed to a dated start or deadline ("I'll have the quote to you by Friday", "we'll start sept 8").
3. NOT ACTIONABLE (actionable = false): banter ("lol", "on my way", "sounds good"), a bare question ("Monday?"), an acknowledgement ("yes exactly"), or anything already done or past ("we started sept 8", "dropped it off yesterday").

Gates — fail ANY → actionable = false:
A. CONCRETE WHEN: a real date, time or deadline must be present. Vague "soon" or "later" fails.
B. DURABLE COMMITMENT, NOT BANTER: a momentary reply is no commitment; a question the user is asking is no commitment.
C. FUTURE / OPEN: anything already done or in the past is not actionable.
D. FAITHFUL, SYNTHESIZED TITLE: read it as a commitment TO the recipient, WHO → WHAT → WHEN with the recipient as the who.    Never verbatim. The action must be traceable to THIS message. No fabricated urgency.
D2. DIRECTION: the commitment must be the user's own first-person commitment in THIS message.    When the user merely acknowledges or asks and the "I'll…" belongs to the other person in the thread, it is their promise and NOT actionable. Never convert the recipient's inbound promise into the user's commitment.
E. RESOLVE WHEN + WHERE FROM THE USER'S OWN RECENT MESSAGES (scoped): date, time and place may be spread over the user's own back-to-back messages of the same recent exchange; you may complete the card from the user's own "me:" lines, under four mandatory guards:    (1) quote each resolved detail verbatim from the thread into "notes" (e.g. "12 Harbor Lane, Millbrook", "Monday");    (2) never infer or invent an address, time or date that is not literally present;    (3) when two candidates conflict, prefer the most recent and note the ambiguity in "notes";    (4) resolve only from the user's own lines of this recent exchange, never from the other person's inbound lines and never from days-old history.    The recipient's name may also come from context; everything else stays traceable to THIS message.

Respond with ONLY a single JSON object, no prose, no markdown fences:
{"actionable":bool,"confidence":0.0-1.0,"actionType":"task|calendar_event|info","title":string,"date":"YYYY-MM-DD or empty","time":"HH:mm or empty","notes":string,"category":"Work or Personal"}
title = "You told <recipient>: <what> <when, where>" — synthesized, never copied; the recipient is the who; fold in the when and where resolved by gate E (e.g. "You told Sam: meet at 12 Harbor Lane, Millbrook Monday ~8:30 AM"). date and time are the resolved concrete values, empty when none.
category = Work for a job, property, vendor, schedule or business; Personal for family and personal life.)PROMPT"_s;
}

} // namespace velmo
