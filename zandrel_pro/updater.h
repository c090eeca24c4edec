#pragma once
// Tells the running program whether a newer release exists. One small JSON
// document, the version feed, is fetched over HTTPS; the raw document is kept
// in a cache file and classified afresh against the running version on every
// call. At most one request per 24 hours unless a check is forced, and a
// network failure is never an error: the verdict carries a success flag.
//
// Callable from any thread: the fetch creates and ends its own network
// objects in the calling thread, and one process-wide lock runs overlapping
// calls one after the other.
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace updater {

inline constexpr int CHECK_INTERVAL_S = 86400;
inline constexpr int TIMEOUT_S = 5;
// The largest feed body read; a longer one fails the fetch.
inline constexpr qsizetype MAX_BODY_BYTES = 256 * 1024;
// The most the status line and headers of a response may take together; a
// longer head fails the fetch.
inline constexpr qsizetype MAX_HEADER_BYTES = 64 * 1024;

struct UpdateInfo {
    QString kind;                       // "security", "major", "patch" or "none"
    QString latest;                     // empty for "none"
    QString url;                        // empty when absent or not safe
    std::optional<QJsonValue> notice;   // the feed's notice, passed through
    bool ok = true;                     // false when the last fetch failed
    bool configured = true;             // false: the build has no feed (no request was made)
};

// The build has a version feed (site::configured(), or under test a
// ZANDREL_UPDATE_URL). Without one the check is off: no request is made.
bool configured();

// The feed's address: https://<feed host>/version.json. Only while
// ZANDREL_TEST is non-empty, ZANDREL_UPDATE_URL may name another one.
QString version_url();
// The only hosts a download or upgrade link may point to.
QStringList allowed_url_hosts();
// update-check.json in the configuration directory.
QString cache_path();

// Without a feed (configured() false) the verdict is kind "none", ok false,
// configured false, at once and without a request.
UpdateInfo check_for_update(const QString& current_version, int current_major, bool force = false);
// The verdict and checked_at of the cache alone; nothing when no attempt was
// ever recorded or the build has no feed. Never touches the network.
std::optional<std::pair<UpdateInfo, double>> read_cached_check(const QString& current_version, int current_major);

// ---- pieces, open for tests -------------------------------------------------

// A version text as a tuple of decimal parts (leading zeros dropped); any
// part that is not a decimal integer makes the whole text (0).
std::vector<QString> version_tuple(const QString& text);
// <0, 0, >0 like a tuple comparison.
int compare_versions(const QString& a, const QString& b);

// The link when it is a strict https link to an allowed host without user
// information, white space, backslashes or control characters; else empty
// text and one warning "updater.unsafe_url_rejected".
QString safe_url(const QJsonValue& url);
UpdateInfo evaluate(const QJsonObject& doc, const QString& current_version, int current_major);
UpdateInfo verdict(const QJsonObject& cache, const QString& current_version, int current_major);

QJsonObject read_cache();
void write_cache(double checked_at, bool ok, const QJsonValue& data);

// Result of one fetch: the document, or the reason it failed.
struct FetchResult {
    std::optional<QJsonObject> doc;
    QString error;
};
// One HTTPS GET of `url` (zandrel_pro/https_get.h), verified, same-origin
// redirects only, headers and body capped, no cookies kept, 5 s time-out
// (a build with the tests may take another: zandrel/test_switches.h).
FetchResult fetch(const QString& url);
// Parses a feed body: a JSON object within the size cap.
FetchResult parse_body(const QByteArray& body);

// Injected clock (wall seconds since the epoch) and fetch, for tests.
struct Hooks {
    std::function<double()> now;
    std::function<std::optional<QJsonObject>()> fetch;
};
UpdateInfo check_for_update(const QString& current_version, int current_major, bool force, const Hooks& hooks);

}  // namespace updater
