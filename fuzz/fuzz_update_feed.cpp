// The update feed: the input is the body of version.json. The verdict is
// one of the four kinds, a link in it is a checked https link, and the same
// verdict comes back from the cache the check writes. The same bytes are
// then read as the cache file itself, as a later start reads it.
#include "support.h"

#include "zandrel_pro/updater.h"

#include <QFileInfo>
#include <QUrl>

namespace {

bool known_kind(const QString& kind)
{
    static const QStringList kinds{QStringLiteral("security"), QStringLiteral("major"), QStringLiteral("patch"),
                                   QStringLiteral("none")};
    return kinds.contains(kind);
}

void check_verdict(const QJsonObject& doc, const QString& version, int major)
{
    const updater::UpdateInfo info = updater::evaluate(doc, version, major);
    fuzz::require(known_kind(info.kind), "the verdict is a known kind");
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
    fuzz::make_dir(QFileInfo(updater::cache_path()).path());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzz::bytes(data, size);
    fuzz::write_file(updater::cache_path(), bytes);
    if (const auto cached = updater::read_cached_check(QStringLiteral("1.0.0"), 1))
        fuzz::require(known_kind(cached->first.kind), "a cached verdict is a known kind");

    const updater::FetchResult r = updater::parse_body(bytes);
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
