// The update feed: the input is the body of version.json. The verdict is
// one of the four kinds, a link in it is a checked https link, and the same
// verdict comes back from the cache the check writes.
#include "support.h"

#include "zandrel_pro/updater.h"

#include <QUrl>

namespace {

void check_verdict(const QJsonObject& doc, const QString& version, int major)
{
    const updater::UpdateInfo info = updater::evaluate(doc, version, major);
    static const QStringList kinds{QStringLiteral("security"), QStringLiteral("major"), QStringLiteral("patch"),
                                   QStringLiteral("none")};
    fuzz::require(kinds.contains(info.kind), "the verdict is a known kind");
    fuzz::require((info.kind == QLatin1String("none")) == info.latest.isEmpty(), "only \"none\" names no version");
    if (!info.url.isEmpty()) {
        const QUrl url(info.url, QUrl::StrictMode);
        fuzz::require(url.isValid() && url.scheme() == QLatin1String("https") && url.userInfo().isEmpty()
                          && updater::allowed_url_hosts().contains(url.host().toLower()),
                      "a link in the verdict is a safe https link");
    }
    if (info.kind == QLatin1String("patch") || info.kind == QLatin1String("security"))
        fuzz::require(updater::compare_versions(info.latest, version) > 0, "an update is newer than the running version");

    // The cache keeps the document and classifies it again on the next call.
    updater::write_cache(1.0, true, doc);
    const updater::UpdateInfo cached = updater::verdict(updater::read_cache(), version, major);
    fuzz::require(cached.kind == info.kind && cached.latest == info.latest && cached.url == info.url
                      && cached.notice == info.notice && cached.ok,
                  "the cached feed gives the same verdict");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const updater::FetchResult r = updater::parse_body(fuzz::bytes(data, size));
    fuzz::require(r.doc.has_value() != !r.error.isEmpty(), "a body is a document or has a reason");
    if (!r.doc)
        return 0;
    check_verdict(*r.doc, QStringLiteral("1.0.0"), 1);
    check_verdict(*r.doc, QStringLiteral("2.10.3"), 2);
    // A version taken from the feed itself exercises the comparison with
    // whatever the feed writes.
    const QJsonObject own = r.doc->value(QLatin1String("channels")).toObject().value(QLatin1String("1")).toObject();
    const QString latest = own.value(QLatin1String("latest")).toString();
    if (!latest.isEmpty()) {
        fuzz::require(updater::compare_versions(latest, latest) == 0, "a version equals itself");
        const int a = updater::compare_versions(latest, QStringLiteral("1.0.0"));
        const int b = updater::compare_versions(QStringLiteral("1.0.0"), latest);
        fuzz::require(a == -b, "version comparison is antisymmetric");
        check_verdict(*r.doc, latest, 1);
    }
    return 0;
}
