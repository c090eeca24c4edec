#pragma once
// The product's web site and support address, in one place. The host is a
// build setting (ZANDREL_UPDATE_HOST, the host of the version feed and of
// the product's links); a build that leaves it unset (the source build) has
// no site: no update request is made and no link to a site is shown. The
// update check, the Benchmark card's footer and the Help tab's links all
// read it here.
#include <QString>

namespace site {

// The product site's host name, or "" when the build has none. While
// ZANDREL_TEST is non-empty a set ZANDREL_SITE_HOST (also empty) stands in
// for the build's.
QString host();
// A site is configured for this build.
bool configured();
// The site's start page: https://<host>/, or "" without a site.
QString start_page();
// The support mailbox: support@<host>, or "" without a site.
QString support_address();

}  // namespace site
