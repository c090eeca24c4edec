/*
 * Decides whether a newer release exists by classifying a JSON feed against the running version.
 * check_for_update() takes the lock, reads the cache file and, if that is stale or the check is
 * forced, fetches the feed and writes the cache again. Either way verdict() turns the cache object
 * into the answer through evaluate(), which compares versions and passes links through safe_url().
 * The cache holds the feed document and not the verdict, so a changed program version is judged
 * correctly without a new request.
 */
#include "zandrel_pro/updater.h"

#include "zandrel/fileio.h"
#include "zandrel/jsonwriter.h"
#include "zandrel/logging.h"
#include "zandrel/paths.h"
#include "zandrel/test_switches.h"
#include "zandrel/timebase.h"
#include "zandrel_pro/https_get.h"
#include "zandrel_pro/site.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#ifndef ZANDREL_UPDATE_LINK_HOSTS
#define ZANDREL_UPDATE_LINK_HOSTS ""
#endif

ZANDREL_LOG_CATEGORY(lcUpdater, "zandrel.pro.updater")

namespace updater {

namespace {

// Held around each check's cache read, fetch decision, fetch and cache write.
// Never destroyed: a check thread may still hold it while the process ends.
std::mutex& check_lock()
{
    static auto* m = new std::mutex();
    return *m;
}

// Truth of a feed value as the feed's authors mean it: false, 0, "", null,
// [] and {} are false.
bool truthy(const QJsonValue& v)
{
    // Null and undefined end in the default branch. A string counts by length alone, so "0" and
    // "false" are true.
    switch (v.type()) {
    case QJsonValue::Bool: return v.toBool();
    case QJsonValue::Double: return v.toDouble() != 0.0;
    case QJsonValue::String: return !v.toString().isEmpty();
    case QJsonValue::Array: return !v.toArray().isEmpty();
    case QJsonValue::Object: return !v.toObject().isEmpty();
    default: return false;
    }
}

QString text_of(const QJsonObject& o, const char* key)
{
    // A value of another type reads as absent: a "latest" given as the number 2 yields empty text.
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

bool is_control(QChar c)
{
    const char16_t u = c.unicode();
    return u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0);
}

}  // namespace

bool configured()
{
    return site::configured() || test_switches::update_url();
}

QString version_url()
{
    if (const std::optional<QString> over = test_switches::update_url())
        return *over;
    return QStringLiteral("https://") + site::host() + QStringLiteral("/version.json");
}

QStringList allowed_url_hosts()
{
    QStringList hosts;
    for (const QString& h : QStringLiteral(ZANDREL_UPDATE_LINK_HOSTS).split(QLatin1Char(','), Qt::SkipEmptyParts))
        hosts << h.trimmed().toLower();
    if (hosts.isEmpty()) {
        const QString feed = site::host().toLower();
        hosts << feed << QStringLiteral("www.") + feed;
    }
    return hosts;
}

QString cache_path()
{
    return paths::config_dir() + QStringLiteral("/update-check.json");
}

std::vector<QString> version_tuple(const QString& text)
{
    std::vector<QString> parts;
    // Empty parts are kept by the split and fail the digit test, so "1..2" and an empty text both
    // become (0).
    for (const QString& part : text.split(QLatin1Char('.'))) {
        bool digits = !part.isEmpty();
        for (const QChar c : part)
            digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        if (!digits)
            return {QStringLiteral("0")};
        // Stops before the last digit, so "007" becomes "7" and "000" becomes "0". Parts stay
        // text, so a very long number can't overflow.
        qsizetype lead = 0;
        while (lead + 1 < part.size() && part.at(lead) == QLatin1Char('0'))
            ++lead;
        parts.push_back(part.mid(lead));
    }
    return parts;
}

int compare_versions(const QString& a, const QString& b)
{
    const auto ta = version_tuple(a);
    const auto tb = version_tuple(b);
    for (size_t k = 0; k < ta.size() && k < tb.size(); ++k) {
        // With leading zeros gone, the longer part is the larger number: in 0.6.20 against 0.6.9,
        // "20" beats "9" by length, where a plain text comparison would put "9" first. Equal
        // lengths compare digit by digit.
        if (ta[k].size() != tb[k].size())
            return ta[k].size() < tb[k].size() ? -1 : 1;
        if (const int c = ta[k].compare(tb[k]); c != 0)
            return c < 0 ? -1 : 1;
    }
    // All shared parts are equal, so the text with fewer parts is the smaller one: 1.2 sorts
    // before 1.2.0.
    if (ta.size() == tb.size())
        return 0;
    return ta.size() < tb.size() ? -1 : 1;
}

QString safe_url(const QJsonValue& value)
{
    // An absent or empty link is normal and returns without the warning below.
    if (!value.isString() || value.toString().isEmpty())
        return {};
    const QString text = value.toString();
    bool ok = true;
    for (const QChar c : text)
        ok = ok && !is_control(c) && !c.isSpace() && c != QLatin1Char('\\');
    const QUrl url(text, QUrl::StrictMode);
    // QUrl lower-cases the scheme, so the raw text is tested too. That prefix is 8 characters
    // long, which the mid(8) below depends on.
    ok = ok && url.isValid() && url.scheme() == QLatin1String("https") && url.userInfo().isEmpty()
        && text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
    if (ok) {
        // No user information, not even an empty one ("https://@host/").
        const QString rest = text.mid(8);
        // The host part ends at the first slash, question mark or hash; an "@" after that belongs
        // to the path or query and is allowed.
        const qsizetype end = rest.indexOf(QRegularExpression(QStringLiteral("[/?#]")));
        ok = !rest.left(end < 0 ? rest.size() : end).contains(QLatin1Char('@'));
    }
    ok = ok && allowed_url_hosts().contains(url.host().toLower());
    if (ok)
        return text;
    // The link is outside text: logged as an escaped JSON string, so no
    // control character reaches the log.
    qCWarning(lcUpdater).noquote() << QStringLiteral("updater.unsafe_url_rejected url=")
            + QString::fromStdString(json::quote(text, true));
    return {};
}

UpdateInfo evaluate(const QJsonObject& doc, const QString& current_version, int current_major)
{
    UpdateInfo info;
    // A notice that is present but null is still passed on as a null value; only a missing key
    // leaves the field empty.
    if (doc.contains(QLatin1String("notice")))
        info.notice = doc.value(QLatin1String("notice"));
    const QJsonObject channels = doc.value(QLatin1String("channels")).toObject();
    const QJsonObject own = channels.value(QString::number(current_major)).toObject();
    const QJsonObject next = channels.value(QString::number(current_major + 1)).toObject();
    const QString own_latest = text_of(own, "latest");
    // An unreadable version becomes (0) and so is not newer than 0.6.20: the first parts are equal
    // and it has fewer of them.
    const bool own_update = !own_latest.isEmpty() && compare_versions(own_latest, current_version) > 0;
    const QString next_latest = text_of(next, "latest");

    // The order sets the priority. For major 1, a security update in channel "1" beats any entry
    // in channel "2", which in turn hides an ordinary patch. The next channel needs only a
    // non-empty "latest"; it is not compared with the running version.
    if (own_update && own.contains(QLatin1String("security")) && truthy(own.value(QLatin1String("security")))) {
        info.kind = QStringLiteral("security");
        info.latest = own_latest;
        info.url = safe_url(doc.value(QLatin1String("download_url")));
    } else if (!next_latest.isEmpty()) {
        info.kind = QStringLiteral("major");
        info.latest = next_latest;
        info.url = safe_url(doc.value(QLatin1String("upgrade_url")));
    } else if (own_update) {
        info.kind = QStringLiteral("patch");
        info.latest = own_latest;
        info.url = safe_url(doc.value(QLatin1String("download_url")));
    } else {
        info.kind = QStringLiteral("none");
    }
    return info;
}

UpdateInfo verdict(const QJsonObject& cache, const QString& current_version, int current_major)
{
    const QJsonValue data = cache.value(QLatin1String("data"));
    UpdateInfo info;
    if (data.isObject() && !data.toObject().isEmpty())
        info = evaluate(data.toObject(), current_version, current_major);
    else
        info.kind = QStringLiteral("none");
    const QJsonValue ok = cache.value(QLatin1String("ok"));
    // A cache without an "ok" key counts as a success, also when it holds no data.
    info.ok = ok.isUndefined() ? true : truthy(ok);
    return info;
}

QJsonObject read_cache()
{
    return fileio::read_json_object(cache_path());
}

void write_cache(double checked_at, bool ok, const QJsonValue& data)
{
    json::Value obj = json::Value::object();
    obj.add(QStringLiteral("checked_at"), checked_at);
    obj.add(QStringLiteral("ok"), ok);
    obj.add(QStringLiteral("data"), json::Value::from_qjson(data.isObject() ? data : QJsonValue()));
    QString error;
    // A failed write is only logged. The running check still gets its answer, since it classifies
    // its copy in memory.
    if (!paths::make_dirs(paths::config_dir()))
        error = QStringLiteral("cannot create ") + paths::config_dir();
    else
        fileio::replace(cache_path(), obj.dump(-1), {}, &error);
    if (!error.isEmpty())
        qCDebug(lcUpdater).noquote() << "Could not write update-check cache: " + error;
}

FetchResult parse_body(const QByteArray& body)
{
    // A body of exactly 262144 bytes still passes.
    if (body.size() > MAX_BODY_BYTES)
        return {std::nullopt, QStringLiteral("response larger than %1 bytes").arg(MAX_BODY_BYTES)};
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &err);
    if (err.error != QJsonParseError::NoError)
        return {std::nullopt, QStringLiteral("not JSON: ") + err.errorString()};
    if (!doc.isObject())
        return {std::nullopt, QStringLiteral("not a JSON object")};
    return {doc.object(), {}};
}

namespace {

// The whole exchange's time-out (a test may give a longer one:
// zandrel/test_switches.h).
int fetch_timeout_ms()
{
    return test_switches::update_timeout_ms().value_or(TIMEOUT_S * 1000);
}

}  // namespace

FetchResult fetch(const QString& url_text)
{
    https_get::Request req;
    req.url = QUrl(url_text, QUrl::StrictMode);
    req.headers = {{"Accept", "application/json"}};
    req.max_head_bytes = MAX_HEADER_BYTES;
    req.max_body_bytes = MAX_BODY_BYTES;
    req.timeout_ms = fetch_timeout_ms();
    req.max_redirects = 5;
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // Adds to the default certificates and does not replace them; peer verification stays on.
    if (const std::optional<QString> ca = test_switches::update_ca())
        ssl.addCaCertificates(*ca);
    req.tls = ssl;
    const https_get::Response r = https_get::get(req);
    if (!r.body)
        return {std::nullopt, r.error};
    return parse_body(*r.body);
}

UpdateInfo check_for_update(const QString& current_version, int current_major, bool force, const Hooks& hooks)
{
    // An injected fetch needs no configured feed, so this exit applies only to real requests.
    if (!hooks.fetch && !configured()) {
        UpdateInfo off;
        off.kind = QStringLiteral("none");
        off.ok = false;
        off.configured = false;
        return off;
    }
    // Taken before the cache is read: a second unforced caller waits for the first one's fetch,
    // then finds the fresh cache and sends no request of its own. Even a call the cache can answer
    // may wait that long.
    std::lock_guard<std::mutex> guard(check_lock());
    const QJsonObject cache = read_cache();
    const double now = hooks.now ? hooks.now() : timebase::wall_seconds();
    if (!force) {
        const double checked_at = cache.value(QLatin1String("checked_at")).toDouble(0.0);
        // A time stamp in the future (the clock once ran ahead) counts as stale.
        const double age = now - checked_at;
        // Failed attempts are stamped too, so after one the next unforced request also waits the
        // full interval: an age of 86399 s is answered from the cache, 86400 s fetches. A missing
        // time stamp reads as 0 and is stale.
        if (age >= 0.0 && age < CHECK_INTERVAL_S)
            return verdict(cache, current_version, current_major);
    }
    std::optional<QJsonObject> doc;
    if (hooks.fetch) {
        doc = hooks.fetch();
    } else {
        const FetchResult r = fetch(version_url());
        if (!r.doc)
            qCDebug(lcUpdater).noquote() << "Update check failed: " + r.error;
        doc = r.doc;
    }
    QJsonObject fresh;
    fresh.insert(QLatin1String("checked_at"), now);
    fresh.insert(QLatin1String("ok"), doc.has_value());
    if (doc) {
        fresh.insert(QLatin1String("data"), *doc);
    } else {
        // A failure keeps the last good document, so a known update is still reported, now with ok
        // false.
        const QJsonValue prev = cache.value(QLatin1String("data"));
        fresh.insert(QLatin1String("data"), prev.isObject() ? prev : QJsonValue());
    }
    write_cache(now, doc.has_value(), fresh.value(QLatin1String("data")));
    return verdict(fresh, current_version, current_major);
}

UpdateInfo check_for_update(const QString& current_version, int current_major, bool force)
{
    return check_for_update(current_version, current_major, force, Hooks{});
}

std::optional<std::pair<UpdateInfo, double>> read_cached_check(const QString& current_version, int current_major)
{
    if (!configured())
        return std::nullopt;
    // Read without check_lock(), so this call does not wait for a fetch running in another thread.
    const QJsonObject cache = read_cache();
    if (cache.isEmpty())
        return std::nullopt;
    return std::make_pair(verdict(cache, current_version, current_major),
                          cache.value(QLatin1String("checked_at")).toDouble(0.0));
}

}  // namespace updater
