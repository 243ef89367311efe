#include "app_state/app_state.h"

namespace velmo {

// Nothing to tell until the daily scheduler joins the state.
void AppState::markDigestRanToday() {}

} // namespace velmo
