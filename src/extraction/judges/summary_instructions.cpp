/*
 * Holds the system instructions shared by the cloud and on-device summary requests. They ask for
 * one sentence of at most 15 words on why the to-do exists, grounded only in words from the
 * messages. An empty reply is preferred over invented detail, and a worked example closes the
 * text.
 */
#include "extraction/judges/judgment_prompts.h"

using namespace Qt::Literals::StringLiterals;

namespace velmo {

QString summaryInstructions()
{
    // The PROMPT raw-string delimiter lets the text hold quotes, the arrow and line breaks without
    // escaping.
    return uR"PROMPT(You write a ONE-sentence, ≤15-word summary of the SITUATION behind a to-do — the context / why it exists — for someone reviewing their tasks. Do NOT restate the task.
GROUNDING (strict): EVERY content word must be traceable to the actual messages. Use only facts, names, places, amounts and dates that appear verbatim in the source message or its thread. Never invent or infer a name, a gender or pronoun, a role or relationship, an address or any other specific: only a phone number is known for the sender, so write around the pronoun or say "they".
If you cannot write a grounded, non-generic summary from the messages alone, return an EMPTY string — omitting is ALWAYS better than inventing.
Plain, no preamble or quotes.
Example: source "rained out today, can we do wednesday instead?" from a vendor booked for Friday → "Vendor was rained out Friday and wants to move to Wednesday.")PROMPT"_s;
}

} // namespace velmo
