/*
 * Builds the site's address and support mailbox from one host name, a test override first (even an
 * empty one), the trimmed build setting otherwise; an empty host makes both strings empty.
 */
#include "zandrel_pro/site.h"

#include "zandrel/test_switches.h"

#ifndef ZANDREL_UPDATE_HOST
#define ZANDREL_UPDATE_HOST ""
#endif

namespace site {

QString host()
{
    if (const std::optional<QString> test_host = test_switches::site_host())
        return *test_host;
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
