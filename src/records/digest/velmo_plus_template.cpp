#include "records/digest/velmo_plus_template.h"

namespace velmo {

QString composeInstruction(VelmoPlusTemplate kind, QStringView blank)
{
    const QString trimmed = blank.trimmed().toString();
    const auto sentence = [&trimmed](QStringView prefix, QStringView filler, QStringView joiner, QStringView closing) {
        return prefix.toString() + (trimmed.isEmpty() ? filler.toString() : trimmed) + joiner.toString() + closing.toString();
    };

    switch (kind) {
    case VelmoPlusTemplate::stocks:
        return sentence(u"Give me a quick daily stock briefing: ",
                        u"the biggest movers and most-talked-about stocks today", u". ",
                        u"Lead with the key numbers and one reason each.");
    case VelmoPlusTemplate::sports:
        return sentence(u"Give me today's sports update \u2014 ", u"just my teams", u", nothing else. ",
                        u"Latest result, next game, and one headline.");
    case VelmoPlusTemplate::workout:
        return sentence(u"Give me today's workout: ", u"a 30-minute mix: 10 min run, 10 min weights, 10 min jog",
                        u". ", u"Adapt the intensity to how busy my day looks.");
    case VelmoPlusTemplate::motivation:
        return sentence(u"Write me one short motivational note for today, ", u"based on my day ahead", u". ",
                        u"Reference what my actual day looks like.");
    case VelmoPlusTemplate::horoscope:
        // No filler: an empty sign runs straight into the closing.
        return QStringLiteral("Give me today's horoscope for ") + trimmed + QStringLiteral(". Keep it short and upbeat.");
    case VelmoPlusTemplate::custom:
        break;
    }
    if (!trimmed.isEmpty())
        return trimmed;
    return QStringLiteral("Tell me ONE genuinely interesting, little-known fun fact for today \u2014 surprising but "
                          "true, in one or two sentences. Vary the subject each day (science, history, nature, "
                          "space, language, sport, etc.). No preamble, just the fact.");
}

} // namespace velmo
