#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstddef>
#include <cstdint>

// What every fuzz target shares: a private home and a fixed clock, so a run
// never touches the user's files and an input behaves the same on every run.
namespace velmo::fuzz {

// Points HOME and the XDG folders at a fresh temporary folder (removed at
// exit) and installs a clock fixed at referenceTime() in Europe/Berlin. Call
// once, from LLVMFuzzerInitialize.
void prepare();

// Wednesday 4 March 2026, 10:00 in Europe/Berlin.
QDateTime referenceTime();

// The input copied into a byte array, for parsers that take one. Parsers
// that take a view get the fuzzer's own buffer, whose end ASan guards.
inline QByteArray bytes(const std::uint8_t *data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
}

// Declared first in a target that reaches the text helpers: when the input
// ends it releases what their per-thread memos keep, so that an input frees
// all it allocates (the fuzzer takes anything else for a possible leak and
// runs a costly leak check).
class InputScope
{
public:
    InputScope() = default;
    ~InputScope();
    InputScope(const InputScope &) = delete;
    InputScope &operator=(const InputScope &) = delete;
};

// Stops the run with a message when a property every input must keep fails
// (a sanitizer-style abort, so the fuzzer keeps the input).
void check(bool condition, const char *what);

} // namespace velmo::fuzz
