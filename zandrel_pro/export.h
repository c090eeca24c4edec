#pragma once
// Session CSV export: the text of a CSV file (spreadsheet dialect, CRLF row
// ends) with one row per stored session. Builds text only; writes no file.
//
// The namespace carries a trailing underscore because "export" is a C++
// keyword.
#include "zandrel_pro/session.h"

#include <QString>

#include <vector>

namespace export_ {

// A header row, then one row per record in the order given.
QString session_to_csv(const std::vector<SessionRecord>& records);

}  // namespace export_
