/*
 * Tests the update check from version comparison up to real HTTPS requests. The pure steps
 * (comparing versions, judging a feed, checking links, parsing a body) are called directly. The
 * cache tests drive check_for_update() with hooks from CountingFetch, which replace clock and
 * fetch, so ages and request counts are exact. The network tests run the real fetch on a worker
 * thread against FeedServer, with a certificate from cert_pair(). Tests share the cache file and
 * the environment variables, so init() prepares a fresh state before each row and tests undo the
 * other variables they change.
 */
#include "support/testenv.h"

#include "zandrel/runner.h"
#include "zandrel_pro/updater.h"

#include <QFile>
#include <QScopeGuard>
#include <QJsonDocument>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QThread>

#include <atomic>
#include <memory>
#include <vector>

namespace {

// The fixed time of the fake clock. Its half second shows that fractions survive the way through
// the cache file.
constexpr double kNow = 1'700'000'000.5;

// value() gives an empty text for an index out of range instead of stopping the program. The tests
// use entry 0 for download links and entry 1 for upgrade links.
QString host(int k = 0)
{
    return updater::allowed_url_hosts().value(k);
}

// A feed whose links point to the allowed hosts.
QJsonObject feed(const QString& channels)
{
    // The channels text goes in as raw JSON, so a row can pass a list or another wrong type where
    // an object belongs. The arg() call with three values fills all places in one pass, so a
    // percent sign inside a value is not taken for a place.
    return QJsonDocument::fromJson(QStringLiteral(R"({"channels": %1, "download_url": "https://%2/download",
        "upgrade_url": "https://%3/upgrade"})").arg(channels, host(0), host(1)).toUtf8()).object();
}

void write_cache_text(const QByteArray& text)
{
    // On failure QVERIFY marks the test as failed but returns from this helper only; the calling
    // test goes on.
    QVERIFY(testenv::write_file(updater::cache_path(), text));
}

// Builds hooks with a fixed clock and a fetch that counts its calls. An empty doc makes the fetch
// fail, and delay_ms makes it slow enough for calls to overlap.
struct CountingFetch {
    // Shared, because the hooks are separate objects that must raise the same counter; atomic,
    // because one test calls them from several threads.
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    std::optional<QJsonObject> doc;
    int delay_ms = 0;
    updater::Hooks hooks(double now = kNow) const
    {
        // The lambda gets copies and not this, so the hooks stay valid without the object. A doc
        // or delay set after hooks() was called does not reach hooks made earlier.
        auto c = calls;
        auto d = doc;
        int delay = delay_ms;
        return {[now] { return now; }, [c, d, delay]() -> std::optional<QJsonObject> {
                    ++*c;
                    if (delay)
                        QThread::msleep(static_cast<unsigned long>(delay));
                    return d;
                }};
    }
};

// A small HTTPS server on 127.0.0.1 that answers a few fixed paths.
class FeedServer : public QObject {
public:
    QSslServer server;
    // Filled by the event loop of the test's own thread and read by that same thread, so no lock
    // is needed.
    QList<QByteArray> requests;
    qint64 header_bytes_sent = 0;

    bool start(const QString& cert, const QString& key)
    {
        QFile cf(cert), kf(key);
        if (!cf.open(QIODevice::ReadOnly) || !kf.open(QIODevice::ReadOnly))
            return false;
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.setLocalCertificate(QSslCertificate(cf.readAll()));
        // The key type must match the one cert_pair() asks openssl for; with another type the key
        // would not load.
        conf.setPrivateKey(QSslKey(kf.readAll(), QSsl::Ec));
        // The server asks no certificate of its clients. The check that matters here is the
        // client's check of the server.
        conf.setPeerVerifyMode(QSslSocket::VerifyNone);
        server.setSslConfiguration(conf);
        // Connected before listen(), so no client can arrive unseen. The loop empties the queue,
        // as several connections may be waiting, and ends when nextPendingConnection() returns
        // null.
        connect(&server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (auto* s = qobject_cast<QSslSocket*>(server.nextPendingConnection()))
                serve(s);
        });
        // Port 0 lets the system choose a free port, so test runs side by side do not collide;
        // port() tells which one it was.
        return server.listen(QHostAddress::LocalHost, 0);
    }
    quint16 port() const { return server.serverPort(); }

private:
    void serve(QSslSocket* s)
    {
        // A request may arrive in pieces, so the bytes are gathered across readyRead signals. The
        // lambda holds the buffer and it goes away with the socket's connection.
        auto buf = std::make_shared<QByteArray>();
        connect(s, &QSslSocket::disconnected, s, &QObject::deleteLater);
        connect(s, &QSslSocket::readyRead, s, [this, s, buf] {
            *buf += s->readAll();
            // The blank line ends the headers, and these requests have no body, so the request is
            // complete at this point.
            if (!buf->contains("\r\n\r\n"))
                return;
            requests << *buf;
            // The second word of the request line is the path: "GET /same HTTP/1.1" gives "/same".
            const QByteArray path = buf->split(' ').value(1);
            if (path == "/endless-headers") {
                endless_headers(s);
                return;
            }
            s->write(answer(path));
            // Closes after the waiting bytes are written, so the answer is not cut short.
            s->disconnectFromHost();
        });
    }
    // A status line, then header lines without end (up to 256 MiB), as
    // fast as the client takes them.
    void endless_headers(QSslSocket* s)
    {
        s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n");
        // One line is 7 + 1017 + 2 = 1026 bytes, and 64 of them make a chunk of 65664 bytes.
        const QByteArray chunk = QByteArray("X-Pad: " + QByteArray(1017, 'x') + "\r\n").repeated(64);
        const auto more = [this, s, chunk] {
            // Adds a chunk only while fewer than four are waiting, so the server does not pile up
            // the whole 256 MiB in its own memory. The counter sets the upper end if the client
            // never stops reading.
            while (s->bytesToWrite() < 4 * chunk.size() && header_bytes_sent < 256LL * 1024 * 1024) {
                s->write(chunk);
                header_bytes_sent += chunk.size();
            }
        };
        // Each time bytes leave the socket the queue is topped up again, so the pace follows the
        // client. The direct call after this starts the flow.
        connect(s, &QSslSocket::encryptedBytesWritten, s, more);
        more();
    }
    QByteArray answer(const QByteArray& path) const
    {
        // The length is taken from the body, so the two cannot disagree. Text in extra goes before
        // the blank line, so each header in it must bring its own line end.
        const auto reply = [](const QByteArray& status, const QByteArray& body, const QByteArray& extra = {}) {
            return "HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nContent-Length: "
                + QByteArray::number(body.size()) + "\r\nConnection: close\r\n" + extra + "\r\n" + body;
        };
        if (path == "/version.json")
            return reply("200 OK", R"({"channels": {"1": {"latest": "0.6.21"}}})");
        // The relative target keeps scheme, host and port. The cookie is there so that
        // https_round_trip() can check that the second request does not send it back.
        if (path == "/same")
            return reply("302 Found", "", "Location: /version.json\r\nSet-Cookie: track=1; Path=/\r\n");
        // Leads to the same server and port, but under the name localhost instead of 127.0.0.1.
        // The certificate covers both names, so a refusal comes from the change of host and not
        // from TLS.
        if (path == "/away")
            return reply("302 Found", "",
                         "Location: https://localhost:" + QByteArray::number(port()) + "/version.json\r\n");
        if (path == "/big")
            return reply("200 OK", "{\"pad\": \"" + QByteArray(300 * 1024, 'x') + "\"}");
        if (path == "/choices")  // a 3xx without a Location: no redirect, not a success
            return reply("300 Multiple Choices", R"({"channels": {"1": {"latest": "0.6.21"}}})");
        // Valid JSON with a success status, refused only because the top level is not an object.
        if (path == "/array")
            return reply("200 OK", "[1, 2]");
        return reply("404 Not Found", "{}");
    }
};

}  // namespace

class TestUpdater : public QObject {
    Q_OBJECT

    // A certificate and key for 127.0.0.1, made once per run; false without
    // a TLS backend or openssl.
    static bool cert_pair(QString& cert, QString& key)
    {
        // Fixed at the first call, so later calls in this process look for the pair in the same
        // place.
        static const QString dir = testenv::root() + "/tls";
        cert = dir + "/cert.pem";
        key = dir + "/key.pem";
        if (!QSslSocket::supportsSsl())
            return false;
        // The certificate is already there from an earlier call, so the rows of https_round_trip()
        // do not run openssl again.
        if (QFile::exists(cert))
            return true;
        QDir().mkpath(dir);
        runner::Options opt;
        opt.timeout_ms = testenv::HANG_MS;
        // Puts the error text of openssl into r.out, which is what the warning below prints.
        opt.merge_stderr = true;
        // The certificate signs itself, so the same file can be given to the client as its CA. The
        // subjectAltName entries are what a client matches against the address or name in the URL,
        // and -nodes leaves the key without a passphrase so that QSslKey can read it directly.
        const runner::Result r = runner::run(
            {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
             "subjectAltName=IP:127.0.0.1,DNS:localhost"},
            opt);
        if (!r.ok())
            qWarning("openssl: %s", r.out.constData());
        return r.ok();
    }

private slots:
    // A build with a product site; a case may take it away.
    void initTestCase()
    {
        qputenv("ZANDREL_SITE_HOST", "zandrel.example.org");
        // The test's own feed server answers within the hang bound, however
        // loaded the machine: the fetch's own time-out is not what is tested.
        qputenv("ZANDREL_UPDATE_TIMEOUT_MS", QByteArray::number(testenv::HANG_MS));
    }
    void init()
    {
        testenv::fresh();
        // Set again before each row, because no_feed_configured() changes it and a failed check
        // leaves a test at once, before any clean-up at its end.
        qputenv("ZANDREL_SITE_HOST", "zandrel.example.org");
    }

    // The source build has no feed: the check is off, says so, asks no
    // server (no request, nothing cached) and a cache from elsewhere is not
    // shown as its result.
    void no_feed_configured()
    {
        const QByteArray test_feed = qgetenv("ZANDREL_UPDATE_URL");
        // Puts the address back on every way out, also when a QVERIFY returns early.
        const auto restore = qScopeGuard([&] { qputenv("ZANDREL_UPDATE_URL", test_feed); });
        qunsetenv("ZANDREL_UPDATE_URL");
        qputenv("ZANDREL_SITE_HOST", "");
        QVERIFY(!updater::configured());
        // The last argument forces a check, so the age of a cache cannot be the reason that
        // nothing is asked.
        const updater::UpdateInfo info = updater::check_for_update("0.6.20", 1, true);
        QVERIFY(!info.configured);
        QVERIFY(!info.ok);
        QCOMPARE(info.kind, QStringLiteral("none"));
        QVERIFY(!QFile::exists(updater::cache_path()));
        // This cache is well formed. It is refused only because no feed is set up; the same file
        // is accepted at the end of the test.
        write_cache_text(R"({"checked_at": 1.0, "ok": true, "data": {}})");
        QVERIFY(!updater::read_cached_check("0.6.20", 1));
        // The site host alone turns the check on again, with the URL variable still unset.
        qputenv("ZANDREL_SITE_HOST", "zandrel.example.org");
        QVERIFY(updater::configured());
        QVERIFY(updater::read_cached_check("0.6.20", 1));
    }

    void version_order_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order");
        // Equal up to the end of the shorter one: the longer version is the newer.
        QTest::newRow("prefix first") << "0.6.20" << "0.6.20.1" << -1;
        // Parts are compared as numbers, so 3 is below 20. As text, "3" would come after "20".
        QTest::newRow("numeric parts") << "0.6.3" << "0.6.20" << -1;
        QTest::newRow("equal") << "0.6.20" << "0.6.20" << 0;
        QTest::newRow("leading zero") << "0.6.020" << "0.6.20" << 0;
        QTest::newRow("shorter newer") << "0.7" << "0.6.20" << 1;
        // A suffix such as -rc1 makes the whole version count as 0, not just its last part, so a
        // release candidate is never offered as newer.
        QTest::newRow("rc counts as 0") << "0.6.21-rc1" << "0" << 0;
        QTest::newRow("empty counts as 0") << "" << "0.0.1" << -1;
        // These parts are too large for a 64-bit integer and differ in the last digit only, so
        // they must be compared without overflow or rounding.
        QTest::newRow("huge part") << "1.99999999999999999999999" << "1.99999999999999999999998" << 1;
    }
    void version_order()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        QCOMPARE(updater::compare_versions(a, b), order);
        // The swapped call must give the opposite sign, so each row covers both directions.
        QCOMPARE(updater::compare_versions(b, a), -order);
    }

    void verdict_table_data()
    {
        QTest::addColumn<QString>("channels");
        QTest::addColumn<QString>("running");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("latest");
        QTest::addColumn<QString>("link");  // "download", "upgrade" or empty
        QTest::newRow("patch") << R"({"1": {"latest": "0.6.21"}})" << "0.6.20" << "patch" << "0.6.21" << "download";
        QTest::newRow("security") << R"({"1": {"latest": "0.6.21", "security": true}})" << "0.6.20" << "security"
                                  << "0.6.21" << "download";
        // The security flag alone raises nothing: the version must also be newer than the running
        // one.
        QTest::newRow("same") << R"({"1": {"latest": "0.6.20", "security": true}})" << "0.6.20" << "none" << ""
                              << "";
        QTest::newRow("older") << R"({"1": {"latest": "0.6.3"}})" << "0.6.20" << "none" << "" << "";
        QTest::newRow("shorter newer") << R"({"1": {"latest": "0.7"}})" << "0.6.20" << "patch" << "0.7"
                                       << "download";
        QTest::newRow("rc never newer") << R"({"1": {"latest": "0.6.21-rc1"}})" << "0.6.20" << "none" << "" << "";
        QTest::newRow("major wins over patch") << R"({"1": {"latest": "0.6.21"}, "2": {"latest": "2.0"}})"
                                               << "0.6.20" << "major" << "2.0" << "upgrade";
        // A release in the next line counts as major whatever its number; 0.0.1 is below 0.6.20
        // and is still offered.
        QTest::newRow("major not compared") << R"({"2": {"latest": "0.0.1"}})" << "0.6.20" << "major" << "0.0.1"
                                            << "upgrade";
        // With several offers, a security release in the running line goes first, then a major
        // one, then a patch.
        QTest::newRow("security wins over major")
            << R"({"1": {"latest": "0.6.21", "security": 1}, "2": {"latest": "2.0"}})" << "0.6.20" << "security"
            << "0.6.21" << "download";
        // The flag need not be a JSON bool. In these rows 0, an empty text and null count as not
        // set, while 1 and "yes" count as set.
        QTest::newRow("security zero") << R"({"1": {"latest": "0.6.21", "security": 0}})" << "0.6.20" << "patch"
                                       << "0.6.21" << "download";
        QTest::newRow("security empty text") << R"({"1": {"latest": "0.6.21", "security": ""}})" << "0.6.20"
                                             << "patch" << "0.6.21" << "download";
        QTest::newRow("security null") << R"({"1": {"latest": "0.6.21", "security": null}})" << "0.6.20"
                                       << "patch" << "0.6.21" << "download";
        QTest::newRow("security text") << R"({"1": {"latest": "0.6.21", "security": "yes"}})" << "0.6.20"
                                       << "security" << "0.6.21" << "download";
        QTest::newRow("line beyond next ignored") << R"({"3": {"latest": "3.0"}})" << "0.6.20" << "none" << ""
                                                  << "";
        QTest::newRow("empty next latest") << R"({"1": {"latest": "0.6.21"}, "2": {"latest": ""}})" << "0.6.20"
                                           << "patch" << "0.6.21" << "download";
        // Wrong types are treated as no offer. The result is still ok, because the feed itself was
        // received.
        QTest::newRow("latest not text") << R"({"1": {"latest": 7}, "2": {"latest": 2}})" << "0.6.20" << "none"
                                         << "" << "";
        QTest::newRow("channel not object") << R"({"1": "0.6.21"})" << "0.6.20" << "none" << "" << "";
        QTest::newRow("channels not object") << R"([{"latest": "9"}])" << "0.6.20" << "none" << "" << "";
    }
    void verdict_table()
    {
        QFETCH(QString, channels);
        QFETCH(QString, running);
        QFETCH(QString, kind);
        QFETCH(QString, latest);
        QFETCH(QString, link);
        const updater::UpdateInfo info = updater::evaluate(feed(channels), running, 1);
        QCOMPARE(info.kind, kind);
        QCOMPARE(info.latest, latest);
        // The comparison gives 0 or 1 and so picks the host: feed() puts the download link on host
        // 0 and the upgrade link on host 1. No offer means no link.
        QCOMPARE(info.url, link.isEmpty() ? QString() : QStringLiteral("https://%1/%2").arg(host(link == "upgrade"), link));
        QVERIFY(info.ok);
        QVERIFY(!info.notice);
    }

    void notice_is_passed_through()
    {
        QJsonObject doc = feed(R"({})");
        // The notice goes along even when there is nothing to install, and its content is handed
        // over unchanged.
        doc.insert("notice", QJsonObject{{"text", "maintenance"}});
        const auto info = updater::evaluate(doc, "0.6.20", 1);
        QCOMPARE(info.kind, QStringLiteral("none"));
        QVERIFY(info.notice);
        QCOMPARE(info.notice->toObject().value("text").toString(), QStringLiteral("maintenance"));
    }

    void link_rule_data()
    {
        // The column holds a JSON value and not a text, so that numbers and absent links can be
        // rows too. Links that are text but refused must be logged; empty, non-text and absent
        // ones are dropped silently.
        QTest::addColumn<QJsonValue>("link");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("warns");
        const QString h = host(0), w = host(1);
        QTest::newRow("feed host") << QJsonValue("https://" + h + "/download") << true << false;
        // The host is matched without regard to case, yet an accepted link comes back exactly as
        // it was written.
        QTest::newRow("www host, upper case") << QJsonValue("https://" + w.toUpper() + "/x?y=1#z") << true << false;
        QTest::newRow("with port") << QJsonValue("https://" + h + ":8443/x") << true << false;
        QTest::newRow("http") << QJsonValue("http://" + h + "/x") << false << true;
        QTest::newRow("other host") << QJsonValue("https://evil.test/x") << false << true;
        // The whole host must match; a host that merely begins with an allowed name is another
        // host.
        QTest::newRow("host as prefix") << QJsonValue("https://" + h + ".evil.test/x") << false << true;
        QTest::newRow("user info") << QJsonValue("https://user@" + h + "/x") << false << true;
        QTest::newRow("empty user info") << QJsonValue("https://@" + h + "/x") << false << true;
        // Programs disagree on this form: some read the backslash as a slash and go to evil.test,
        // others take the part after the @ as the host.
        QTest::newRow("backslash") << QJsonValue("https://evil.test\\@" + h + "/x") << false << true;
        QTest::newRow("space") << QJsonValue("https://" + h + "/a b") << false << true;
        QTest::newRow("tab") << QJsonValue("https://" + h + "/a\tb") << false << true;
        QTest::newRow("no slashes") << QJsonValue("https:" + h + "/x") << false << true;
        QTest::newRow("script") << QJsonValue("javascript:alert(1)") << false << true;
        QTest::newRow("empty") << QJsonValue("") << false << false;
        QTest::newRow("not text") << QJsonValue(42) << false << false;
        QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << false << false;
    }
    void link_rule()
    {
        QFETCH(QJsonValue, link);
        QFETCH(bool, accepted);
        QFETCH(bool, warns);
        // An expected message that does not come fails the test too, so the warning is required
        // here and not just allowed. The next line turns other warnings into failures.
        if (warns)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^updater\\.unsafe_url_rejected url=\""));
        QTest::failOnWarning(QRegularExpression(".*"));
        QCOMPARE(updater::safe_url(link), accepted ? link.toString() : QString());
    }

    void rejected_link_logged_without_control_characters()
    {
        // The log shows escape, carriage return and line feed as written-out escapes, so a link
        // cannot start a log line of its own or control a terminal.
        QTest::ignoreMessage(QtWarningMsg, "updater.unsafe_url_rejected url=\"https://x/\\u001b[2J\\r\\nfake\"");
        QCOMPARE(updater::safe_url(QJsonValue("https://x/\x1b[2J\r\nfake")), QString());
    }

    void body_cap()
    {
        QByteArray body = "{\"pad\": \"\"}";
        // Position 9 lies between the two quotes of the empty value, so the padding keeps the JSON
        // valid. The body ends up exactly at the cap, which is still accepted; one byte more is
        // refused.
        body.insert(9, QByteArray(updater::MAX_BODY_BYTES - body.size(), 'x'));
        QCOMPARE(body.size(), updater::MAX_BODY_BYTES);
        QVERIFY(updater::parse_body(body).doc);
        body.insert(9, "x");
        QVERIFY(!updater::parse_body(body).doc);
        QVERIFY(!updater::parse_body("[1]").doc);
        QVERIFY(!updater::parse_body("{\"a\":").doc);
    }

    void no_cache_fetches_at_once()
    {
        QVERIFY(!updater::read_cached_check("0.6.20", 1));
        CountingFetch f;
        f.doc = feed(R"({"1": {"latest": "0.6.21"}})");
        // The call is not forced; it fetches because there is no cache to answer from.
        const auto info = updater::check_for_update("0.6.20", 1, false, f.hooks());
        QCOMPARE(f.calls->load(), 1);
        QCOMPARE(info.kind, QStringLiteral("patch"));
        QVERIFY(info.ok);
        // One line, keys in order.
        const QByteArray text = testenv::read_file(updater::cache_path());
        // Pins the layout of the file, with key order and spacing, and not just its content.
        QVERIFY(text.startsWith("{\"checked_at\": 1700000000.5, \"ok\": true, \"data\": {"));
        QVERIFY(!text.contains('\n'));
        const auto cached = updater::read_cached_check("0.6.20", 1);
        QVERIFY(cached);
        QCOMPARE(cached->first.kind, QStringLiteral("patch"));
        QCOMPARE(cached->second, kNow);
    }

    // Within a day no request; the cached feed is judged against the
    // version that runs now.
    void within_a_day_answers_from_cache()
    {
        CountingFetch f;
        f.doc = feed(R"({"1": {"latest": "0.6.21"}})");
        updater::check_for_update("0.6.20", 1, false, f.hooks(kNow));
        // One second short of a day (86400 s), so the cache still answers.
        const auto later = updater::check_for_update("0.6.20", 1, false, f.hooks(kNow + 86399));
        QCOMPARE(f.calls->load(), 1);
        QCOMPARE(later.kind, QStringLiteral("patch"));
        // The cache keeps the feed and not the verdict: for 0.6.21 the same data gives none,
        // without a new request.
        QCOMPARE(updater::check_for_update("0.6.21", 1, false, f.hooks(kNow + 100)).kind, QStringLiteral("none"));
        QCOMPARE(f.calls->load(), 1);
        // At exactly 86400 seconds the cache is stale, so the limit itself already leads to a
        // request.
        updater::check_for_update("0.6.21", 1, false, f.hooks(kNow + 86400));
        QCOMPARE(f.calls->load(), 2);
    }

    // A time stamp from a clock that ran ahead does not silence the check.
    void future_checked_at_is_stale()
    {
        // The stamp lies 100 million seconds after kNow. The age is negative, and a plain test for
        // less than a day would call it fresh.
        write_cache_text("{\"checked_at\": 1800000000.0, \"ok\": true, \"data\": null}");
        CountingFetch f;
        f.doc = feed(R"({})");
        updater::check_for_update("0.6.20", 1, false, f.hooks());
        QCOMPARE(f.calls->load(), 1);
        QCOMPARE(updater::read_cached_check("0.6.20", 1)->second, kNow);
    }

    void forced_offline_keeps_data()
    {
        CountingFetch good;
        good.doc = feed(R"({"1": {"latest": "0.6.21"}})");
        updater::check_for_update("0.6.20", 1, false, good.hooks(kNow));
        CountingFetch offline;  // fetch fails
        // Forced, so a request goes out although the cache is just a minute old. When it fails,
        // the verdict comes from the stored feed and ok turns false.
        const auto info = updater::check_for_update("0.6.20", 1, true, offline.hooks(kNow + 60));
        QCOMPARE(offline.calls->load(), 1);
        QCOMPARE(info.kind, QStringLiteral("patch"));
        QVERIFY(!info.ok);
        const auto cached = updater::read_cached_check("0.6.20", 1);
        QVERIFY(cached);
        QVERIFY(!cached->first.ok);
        QCOMPARE(cached->first.latest, QStringLiteral("0.6.21"));
        // The stamp is that of the failed attempt, not that of the last success.
        QCOMPARE(cached->second, kNow + 60);
        // Before any success the data stays null.
        testenv::fresh();
        // With the cache gone there is no earlier feed to fall back on, so a failed fetch can only
        // give none.
        const auto first = updater::check_for_update("0.6.20", 1, false, offline.hooks());
        QCOMPARE(first.kind, QStringLiteral("none"));
        QVERIFY(!first.ok);
        QVERIFY(testenv::read_file(updater::cache_path()).endsWith("\"ok\": false, \"data\": null}"));
    }

    void corrupt_cache_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("not json") << QByteArray("{\"checked_at\": 17");
        QTest::newRow("array") << QByteArray("[1700000000.5, true]");
        QTest::newRow("empty object") << QByteArray("{}");
        // The length is given because the data starts with a zero byte, where a plain C string
        // would end.
        QTest::newRow("binary") << QByteArray("\x00\xff\x01", 3);
    }
    void corrupt_cache()
    {
        QFETCH(QByteArray, text);
        write_cache_text(text);
        // A cache that cannot be used counts as no cache: it yields nothing, causes one fetch and
        // is then replaced by a readable one.
        QVERIFY(!updater::read_cached_check("0.6.20", 1));
        CountingFetch f;
        f.doc = feed(R"({})");
        QVERIFY(updater::check_for_update("0.6.20", 1, false, f.hooks()).ok);
        QCOMPARE(f.calls->load(), 1);
        QVERIFY(updater::read_cached_check("0.6.20", 1));
    }

    void cache_with_wrong_types()
    {
        // Unlike the corrupt cases, this object has known keys and is accepted with fallbacks: the
        // text for the time reads as 0.0, the list as no feed data, and the missing ok as true.
        write_cache_text("{\"checked_at\": \"soon\", \"data\": [1]}");
        const auto cached = updater::read_cached_check("0.6.20", 1);
        QVERIFY(cached);
        QCOMPARE(cached->first.kind, QStringLiteral("none"));
        QVERIFY(cached->first.ok);
        QCOMPARE(cached->second, 0.0);
    }

    void unwritable_cache_still_answers()
    {
        // A plain file stands where the settings folder would be, so nothing can be stored below
        // it. The answer must come from the fetch alone.
        QVERIFY(testenv::write_file(testenv::root() + "/home/.config/zandrel", "a file, not a directory"));
        CountingFetch f;
        f.doc = feed(R"({"1": {"latest": "0.6.21"}})");
        QCOMPARE(updater::check_for_update("0.6.20", 1, true, f.hooks()).kind, QStringLiteral("patch"));
    }

    // Overlapping calls run one after the other: one fetch, one answer.
    void concurrent_calls_fetch_once()
    {
        CountingFetch f;
        f.doc = feed(R"({"1": {"latest": "0.6.21"}})");
        // Keeps the first fetch busy long enough for the other threads to start their calls while
        // it runs.
        f.delay_ms = 100;
        const updater::Hooks hooks = f.hooks();
        std::vector<std::unique_ptr<QThread>> threads;
        std::atomic<int> patches{0};
        // The threads use hooks and patches by reference, so they must have ended before this
        // function returns.
        for (int k = 0; k < 4; ++k) {
            threads.emplace_back(QThread::create([&] {
                if (updater::check_for_update("0.6.20", 1, false, hooks).kind == QLatin1String("patch"))
                    ++patches;
            }));
            threads.back()->start();
        }
        for (auto& t : threads)
            QVERIFY(t->wait(testenv::HANG_MS));
        // The first call fetches and fills the cache; the other three wait, find it fresh and
        // still report the patch.
        QCOMPARE(f.calls->load(), 1);
        QCOMPARE(patches.load(), 4);
    }

    // A feed that never ends its headers is cut off once they pass the
    // cap, as a long body is; the time-out alone would let it fill memory
    // for five seconds.
    void endless_headers_are_cut_off()
    {
        QString cert, key;
        if (!cert_pair(cert, key))
            QSKIP("no TLS backend or no openssl");
        FeedServer server;
        QVERIFY(server.start(cert, key));
        // The certificate signed itself, so naming it as the CA is what lets the client accept the
        // server.
        qputenv("ZANDREL_UPDATE_CA", QFile::encodeName(cert));
        const QString url = "https://127.0.0.1:" + QString::number(server.port()) + "/endless-headers";
        updater::FetchResult result;
        // fetch() must not run on this thread: the server answers from this thread's event loop,
        // so a blocking call here would wait for itself. QTRY_VERIFY keeps that loop turning until
        // the worker is done.
        std::unique_ptr<QThread> worker(QThread::create([&] { result = updater::fetch(url); }));
        worker->start();
        QTRY_VERIFY(worker->isFinished());
        // Joins the thread before result is read, as the worker writes it without a lock.
        worker->wait();
        // Undone before the checks, because a failed check returns at once and would leave the
        // variable to later tests.
        qunsetenv("ZANDREL_UPDATE_CA");
        QVERIFY(!result.doc);
        // The error text tells the header cap apart from a time-out, which would also leave doc
        // empty.
        QCOMPARE(result.error, QStringLiteral("response headers larger than %1 bytes").arg(updater::MAX_HEADER_BYTES));
    }

    void https_round_trip_data()
    {
        // trusted says whether the client is given the server's certificate as its CA, and ok
        // whether the check may succeed.
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<bool>("ok");
        QTest::newRow("trusted") << "/version.json" << true << true;
        QTest::newRow("untrusted") << "/version.json" << false << false;
        QTest::newRow("redirect same origin") << "/same" << true << true;
        QTest::newRow("redirect to other host") << "/away" << true << false;
        QTest::newRow("body over cap") << "/big" << true << false;
        QTest::newRow("http error") << "/missing" << true << false;
        QTest::newRow("not an object") << "/array" << true << false;
        QTest::newRow("status outside 2xx") << "/choices" << true << false;
    }
    void https_round_trip()
    {
        QFETCH(QString, path);
        QFETCH(bool, trusted);
        QFETCH(bool, ok);
        QString cert, key;
        if (!cert_pair(cert, key))
            QSKIP("no TLS backend or no openssl");
        FeedServer server;
        QVERIFY(server.start(cert, key));
        qputenv("ZANDREL_UPDATE_URL", "https://127.0.0.1:" + QByteArray::number(server.port()) + path.toUtf8());
        if (trusted)
            qputenv("ZANDREL_UPDATE_CA", QFile::encodeName(cert));
        else
            qunsetenv("ZANDREL_UPDATE_CA");
        testenv::fresh();

        updater::UpdateInfo info;
        // No hooks are passed, so the real clock and the real fetch are used. The call is forced
        // and runs on a worker for the same reason as in endless_headers_are_cut_off().
        std::unique_ptr<QThread> worker(QThread::create([&] { info = updater::check_for_update("0.6.20", 1, true); }));
        worker->start();
        QTRY_VERIFY(worker->isFinished());
        worker->wait();
        // Both variables go before the first check, since a failing one would skip the rest of the
        // function.
        qunsetenv("ZANDREL_UPDATE_URL");
        qunsetenv("ZANDREL_UPDATE_CA");

        QCOMPARE(info.ok, ok);
        // The feed offers 0.6.21 to 0.6.20, hence a patch. On failure there is no cached feed to
        // judge, so the kind is none.
        QCOMPARE(info.kind, ok ? QStringLiteral("patch") : QStringLiteral("none"));
        // Without trust the client gives up during the TLS handshake, so no request need arrive.
        if (trusted) {
            QVERIFY(!server.requests.isEmpty());
            for (const QByteArray& req : server.requests) {
                // Header names may come in any case, so the request is lowered before the search.
                // The line breaks around the text make sure that a whole header line is matched.
                QVERIFY(req.toLower().contains("\r\naccept: application/json\r\n"));
                QVERIFY(!req.toLower().contains("\r\ncookie:"));
            }
        }
        // One request for /same and one for its target /version.json, which shows that the
        // redirect was really followed.
        if (path == "/same")
            QCOMPARE(server.requests.size(), 2);
    }
};

ZANDREL_TEST_MAIN(TestUpdater)
#include "tst_updater.moc"
