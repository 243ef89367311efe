#include "foundation/text/text_memo.h"

namespace velmo {

namespace {

// Plain data, so that it outlives every memo of its thread.
thread_local detail::TextMemoLink *firstMemo = nullptr;

} // namespace

namespace detail {

TextMemoLink::TextMemoLink()
    : m_next(firstMemo)
{
    firstMemo = this;
}

TextMemoLink::~TextMemoLink()
{
    for (TextMemoLink **link = &firstMemo; *link; link = &(*link)->m_next) {
        if (*link == this) {
            *link = m_next;
            break;
        }
    }
}

} // namespace detail

void forgetTextMemos()
{
    for (detail::TextMemoLink *memo = firstMemo; memo; memo = memo->m_next)
        memo->forget();
}

} // namespace velmo
