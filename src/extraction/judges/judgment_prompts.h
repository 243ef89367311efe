#pragma once

#include <QString>

namespace velmo {

// The fixed instruction texts of the model judges, each kept in a file of its
// own.

// The screener the on-device model is given as its instructions.
QString onDeviceScreenerInstructions();
// The cloud judge's screener; its system text is this followed by
// judgmentReplyContract().
QString cloudScreenerPrompt();
// How the cloud judge must answer: one JSON object.
QString judgmentReplyContract();
// The system text of the outbound commitment judge.
QString outboundSystemPrompt();
// The instructions of the one-sentence situation summary.
QString summaryInstructions();

} // namespace velmo
