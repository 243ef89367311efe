// Rows the backend answers with. The first byte picks the kind of row, the
// rest is the answer's body.

#include "fuzz_environment.h"

#include "backend/rest/rest_rows.h"
#include "backend/wire/away_request.h"
#include "backend/wire/profile_row.h"
#include "backend/wire/push_address.h"
#include "records/calendar/velmo_event.h"
#include "records/digest/daily_velmo.h"
#include "records/review/pending_item.h"
#include "records/tasks/velmo_task.h"

#include <concepts>

namespace {

template<velmo::JsonRecord T>
void decodeRows(const QByteArray &body)
{
    try {
        const QList<T> rows = velmo::RestRows::decode<T>(body);
        // What was read is written back and reads as the same row.
        for (const T &row : rows) {
            const std::optional<QJsonObject> written = velmo::encodeRecord(row, velmo::DateCoding::backendTimestamp);
            velmo::fuzz::check(written.has_value(), "a row read encodes");
            const std::optional<T> again = velmo::decodeRecord<T>(*written, velmo::DateCoding::backendTimestamp);
            velmo::fuzz::check(again.has_value(), "a row written reads back");
            if constexpr (std::equality_comparable<T>)
                velmo::fuzz::check(*again == row, "a row read survives encoding");
            else
                velmo::fuzz::check(velmo::encodeRecord(*again) == written, "a row read survives encoding");
        }
    } catch (const velmo::BackendError &) {
        // A clear decoding error is the expected answer to a bad body.
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    velmo::fuzz::prepare();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace velmo;
    if (size == 0)
        return 0;
    const QByteArray body = fuzz::bytes(data + 1, size - 1);
    switch (data[0] % 6) {
    case 0:
        decodeRows<PendingItem>(body);
        break;
    case 1:
        decodeRows<VelmoTask>(body);
        break;
    case 2:
        decodeRows<DailyVelmo>(body);
        break;
    case 3:
        decodeRows<VelmoEvent>(body);
        break;
    case 4:
        decodeRows<SupabaseService::ProfileRow>(body);
        break;
    case 5:
        decodeRows<SupabaseService::AwayRequest>(body);
        break;
    }
    return 0;
}
