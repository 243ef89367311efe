/*
 * Gives the open-main request one process-wide object, built on first use.
 */
#include "shell/requests/open_main_center.h"

namespace velmo {

OpenMainCenter &OpenMainCenter::shared()
{
    static OpenMainCenter center;
    return center;
}

} // namespace velmo
