#pragma once
// The product's web site and support address, in one place. The host is a
// build setting (ZANDREL_UPDATE_HOST, the host of the version feed); its
// neutral default, "example.invalid", names no real site. The update check,
// the Benchmark card's footer and the Help tab's links all read it here.
#include <QString>

namespace site {

// The product site's host name, e.g. "example.invalid".
QString host();
// The site's start page: https://<host>/
QString start_page();
// The support mailbox: support@<host>
QString support_address();

}  // namespace site
