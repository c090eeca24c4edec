#include "zandrel_pro/site.h"

#ifndef ZANDREL_UPDATE_HOST
#define ZANDREL_UPDATE_HOST ""
#endif

namespace site {

QString host()
{
    if (!qEnvironmentVariableIsEmpty("ZANDREL_TEST") && qEnvironmentVariableIsSet("ZANDREL_SITE_HOST"))
        return qEnvironmentVariable("ZANDREL_SITE_HOST").trimmed();
    return QStringLiteral(ZANDREL_UPDATE_HOST).trimmed();
}

bool configured()
{
    return !host().isEmpty();
}

QString start_page()
{
    return configured() ? QStringLiteral("https://") + host() + QLatin1Char('/') : QString();
}

QString support_address()
{
    return configured() ? QStringLiteral("support@") + host() : QString();
}

}  // namespace site
