#pragma once
// One logging category per module, e.g. in hwinfo.cpp:
//
//     ZANDREL_LOG_CATEGORY(lc, "zandrel.pro.hwinfo")
//     ...
//     qCWarning(lc) << "dmidecode failed";
//
// Categories made this way show warnings and above only; debug and info
// lines are dropped. Warnings go to standard error.
#include <QLoggingCategory>

#define ZANDREL_LOG_CATEGORY(name, id) Q_LOGGING_CATEGORY(name, id, QtWarningMsg)
