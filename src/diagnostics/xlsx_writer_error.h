#pragma once

#include <QString>

namespace velmo {

// Why a workbook or its archive could not be built. Nothing is written then.
struct XLSXWriterError
{
    QString description;
};

} // namespace velmo
