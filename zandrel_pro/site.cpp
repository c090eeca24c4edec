#include "zandrel_pro/site.h"

#ifndef ZANDREL_UPDATE_HOST
#define ZANDREL_UPDATE_HOST "example.invalid"
#endif

namespace site {

QString host()
{
    return QStringLiteral(ZANDREL_UPDATE_HOST);
}

QString start_page()
{
    return QStringLiteral("https://") + host() + QLatin1Char('/');
}

QString support_address()
{
    return QStringLiteral("support@") + host();
}

}  // namespace site
