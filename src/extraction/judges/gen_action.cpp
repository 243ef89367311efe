/*
 * Describes the ten-property schema the on-device model fills by guided generation, and turns the
 * generated object into a GenAction. generationSchema builds the schema on its first call and
 * returns that same instance afterwards. Each property carries a name, a kind, the instruction
 * text the model reads, an optional numeric range, and a list of values to choose from.
 * fromGenerated first checks every schema property in the generated object against its kind, and
 * only then copies the ten values. A missing or mistyped property therefore yields nothing rather
 * than a partly filled result.
 */
#include "extraction/judges/gen_action.h"

using namespace Qt::Literals::StringLiterals;

namespace velmo {

namespace {

using Kind = GenerationProperty::Kind;

GenerationSchema makeSchema()
{
    GenerationSchema schema;
    // The name the generated type is given in the schema.
    schema.typeName = u"GenAction"_s;
    // Each entry gives the property name, its kind, the instruction, a numeric range or nullopt,
    // and the values it may take (empty for free text). Date, time and notes ask for an empty
    // string instead of leaving the property out, because fromGenerated rejects output with any
    // property missing. Category and priority are limited to their listed values, so the model
    // answers "normal" rather than nothing.
    schema.properties = {
        {u"actionable"_s, Kind::Boolean,
         u"True if the message asks the RECIPIENT to do something specific — a favor, a request, a plan to meet, "
         "something to bring/send/fix/pay, or a concrete commitment — EVEN IF phrased casually. False for vague or "
         "rhetorical asks ('let me know', 'can you believe it?'), casual reactions/thank-yous/acknowledgments/status "
         "updates with nothing to do, spam/marketing/automated messages, a question with no concrete task, or "
         "anything needing context you don't have. Don't penalize casual phrasing on a genuine request."_s,
         std::nullopt, {}},
        {u"confidence"_s, Kind::Number,
         u"Confidence 0–1. Use about 0.75 or higher for genuine, reasonably clear requests; lower for borderline or "
         "vague ones."_s,
         std::pair(0.0, 1.0), {}},
        {u"actionType"_s, Kind::Text, u"The kind of action."_s, std::nullopt,
         {u"calendar_event"_s, u"task"_s, u"payment"_s, u"info"_s}},
        {u"title"_s, Kind::Text,
         u"A specific, concrete reminder-style title SYNTHESIZED from THIS message in WHAT → WHERE form (the action, "
         "then the place or object). Do NOT include the sender's name or a guessed role — the app adds the sender "
         "itself. Never verbatim message text, never a copied sentence, no quotes. Use ONLY nouns/verbs present in "
         "the message; never add an address."_s,
         std::nullopt, {}},
        {u"date"_s, Kind::Text, u"The date in ISO yyyy-MM-dd if explicitly mentioned, else an empty string."_s,
         std::nullopt, {}},
        {u"time"_s, Kind::Text, u"The time in 24-hour HH:mm if explicitly mentioned, else an empty string."_s,
         std::nullopt, {}},
        {u"notes"_s, Kind::Text,
         u"Key details: who, where, contact info, specific items/amounts. Empty string if none."_s, std::nullopt, {}},
        {u"category"_s, Kind::Text,
         u"Work or Personal — decide from WHAT THE TASK IS ABOUT, not who sent it. WORK = anything about a property, "
         "a vendor/contractor/crew, a job or PROJECT, materials/parts/specs/measurements, a tenant, a business "
         "decision, or an invoice/quote — even if the sender's name has no company in it (e.g. choosing between "
         "lineset covers, couplings or straights for a client's project is WORK: trade parts for a project). "
         "PERSONAL = family and personal life (kids, family, party, household, health, social)."_s,
         std::nullopt, {u"Work"_s, u"Personal"_s}},
        {u"summary"_s, Kind::Text,
         u"An action-oriented one-line summary of the task, in plain words drawn only from THIS message. No "
         "placeholder or example text."_s,
         std::nullopt, {}},
        {u"priority"_s, Kind::Text,
         u"\"high\" ONLY when the sender wrote explicit urgency — \"today\", \"asap\", \"urgent\", \"emergency\" or "
         "a hard deadline; otherwise \"normal\". Never invent urgency."_s,
         std::nullopt, {u"normal"_s, u"high"_s}},
    };
    return schema;
}

} // namespace

const GenerationSchema &GenAction::generationSchema()
{
    // A function-local static is initialised once, safely even under concurrent first calls; every
    // caller then shares this object.
    static const GenerationSchema schema = makeSchema();
    return schema;
}

std::optional<GenAction> GenAction::fromGenerated(const QJsonObject &values)
{
    // The loop follows the schema, so every listed property must be present. Extra keys in values
    // are ignored.
    for (const GenerationProperty &property : generationSchema().properties) {
        // A missing key gives an undefined QJsonValue. That fits no kind, so it rejects the
        // output.
        const QJsonValue value = values.value(property.name);
        // Only the JSON kind is checked here. A confidence of 1.5, or an actionType outside its
        // listed values, still passes this test.
        const bool fits = property.kind == Kind::Boolean ? value.isBool()
            : property.kind == Kind::Number              ? value.isDouble()
                                                         : value.isString();
        if (!fits)
            return std::nullopt;
    }
    // Past the loop every value has its expected kind, so the to* conversions below never fall
    // back to their defaults.
    GenAction action;
    action.actionable = values.value(u"actionable"_s).toBool();
    action.confidence = values.value(u"confidence"_s).toDouble();
    action.actionType = values.value(u"actionType"_s).toString();
    action.title = values.value(u"title"_s).toString();
    // Date, time and notes keep the empty string the model gives when it has none. Nothing here
    // turns that string into an absent value.
    action.date = values.value(u"date"_s).toString();
    action.time = values.value(u"time"_s).toString();
    action.notes = values.value(u"notes"_s).toString();
    action.category = values.value(u"category"_s).toString();
    action.summary = values.value(u"summary"_s).toString();
    // Per the schema, priority is "normal" or "high".
    action.priority = values.value(u"priority"_s).toString();
    return action;
}

} // namespace velmo
