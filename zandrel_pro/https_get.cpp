/*
 * Fetches one https resource by running a chain of separate connections, one for each redirect
 * followed. get() checks each address and hands it to exchange() together with a deadline shared
 * by the whole chain. exchange() turns the socket's signals into one blocking call: its lambdas
 * share a few local flags and buffers, and a nested event loop runs until one of them marks the
 * exchange finished. The bytes go first to parse_head() and then to the body. The first error
 * recorded ends the chain.
 */
#include "zandrel_pro/https_get.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QSslSocket>
#include <QTimer>

namespace https_get {

namespace {

bool same_origin(const QUrl& a, const QUrl& b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(443) == b.port(443);
}

struct Head {
    int status = 0;
    // -1 means that no length was announced; the body then runs until the connection closes.
    qint64 content_length = -1;
    QByteArray location;
};

// The status line and header lines (without the blank line that ends
// them); nothing when the status line is not HTTP's.
std::optional<Head> parse_head(const QByteArray& head)
{
    // Splitting at the line feed leaves a carriage return on the lines, which trimmed() takes off.
    const QList<QByteArray> lines = head.split('\n');
    const QByteArray status_line = lines.value(0).trimmed();
    const QList<QByteArray> parts = status_line.split(' ');
    if (parts.size() < 2 || !parts[0].startsWith("HTTP/1."))
        return std::nullopt;
    bool ok = false;
    Head h;
    h.status = parts[1].toInt(&ok);
    // The code must be three characters long, so "20" and "0200" are both refused.
    if (!ok || parts[1].size() != 3)
        return std::nullopt;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            h.content_length = value.toLongLong(&ok);
            // A malformed or negative length rejects the whole head, so -1 can never come from the
            // server.
            if (!ok || h.content_length < 0)
                return std::nullopt;
        } else if (name == "location") {
            h.location = value;
        }
    }
    return h;
}

// A head and an error can be present together, as when a body is too large; the body counts only
// while the error is empty.
struct Exchange {
    std::optional<Head> head;
    QByteArray body;
    QString error;
};

// One request on a connection of its own, read until the server closes it
// (or the body's announced length has come).
Exchange exchange(const Request& req, const QUrl& url, const QDeadlineTimer& deadline)
{
    Exchange ex;
    QSslSocket socket;
    socket.setSslConfiguration(req.tls);
    socket.setPeerVerifyName(url.host());
    // What the socket itself keeps before we read it.
    socket.setReadBufferSize(64 * 1024);

    QEventLoop loop;
    QByteArray head_bytes;
    bool head_done = false;
    bool finished = false;
    // abort() can emit disconnected and so enter these handlers again. The message and the
    // finished flag are therefore set first: the nested take() does nothing, and a later message
    // cannot replace the first.
    const auto fail = [&](const QString& why) {
        if (ex.error.isEmpty())
            ex.error = why;
        finished = true;
        socket.abort();
        loop.quit();
    };
    const auto done = [&] {
        finished = true;
        loop.quit();
    };
    const auto take = [&] {
        while (!finished && socket.bytesAvailable() > 0) {
            if (!head_done) {
                // Byte by byte up to the blank line would be slow; read what
                // may still fit under the cap, then look for the end.
                const qsizetype room = req.max_head_bytes + 1 - head_bytes.size();
                head_bytes += socket.read(std::min<qint64>(socket.bytesAvailable(), room));
                const qsizetype end = head_bytes.indexOf("\r\n\r\n");
                if (end < 0 || end + 4 > req.max_head_bytes) {
                    if (head_bytes.size() > req.max_head_bytes)
                        return fail(QStringLiteral("response headers larger than %1 bytes").arg(req.max_head_bytes));
                    continue;
                }
                ex.head = parse_head(head_bytes.left(end));
                if (!ex.head)
                    return fail(QStringLiteral("not an HTTP response"));
                // An announced length over the cap is refused before more of the body is read.
                if (ex.head->content_length > req.max_body_bytes)
                    return fail(QStringLiteral("response larger than %1 bytes").arg(req.max_body_bytes));
                // The last read may have gone past the blank line; those bytes begin the body.
                ex.body = head_bytes.mid(end + 4);
                head_done = true;
            } else {
                // Again one byte over the cap: with a cap of 262144 and 262000 held, at most 145
                // are read, and 262145 fails the check below.
                ex.body += socket.read(std::min<qint64>(socket.bytesAvailable(), req.max_body_bytes + 1 - ex.body.size()));
            }
            if (ex.body.size() > req.max_body_bytes)
                return fail(QStringLiteral("response larger than %1 bytes").arg(req.max_body_bytes));
            // This also runs in the pass that completes the head, so a length of 0 finishes at
            // once. Surplus bytes are dropped.
            if (ex.head && ex.head->content_length >= 0 && ex.body.size() >= ex.head->content_length) {
                ex.body.truncate(ex.head->content_length);
                return done();
            }
        }
    };

    // The request is written only once the TLS handshake has succeeded.
    QObject::connect(&socket, &QSslSocket::encrypted, &loop, [&] {
        QByteArray target = url.path(QUrl::FullyEncoded).toUtf8();
        if (target.isEmpty())
            target = "/";
        if (url.hasQuery())
            target += '?' + url.query(QUrl::FullyEncoded).toUtf8();
        QByteArray host = url.host(QUrl::FullyEncoded).toUtf8();
        // QUrl gives an IPv6 host without brackets, but the Host header needs them: ::1 becomes
        // [::1].
        if (host.contains(':'))
            host = '[' + host + ']';
        if (url.port(443) != 443)
            host += ':' + QByteArray::number(url.port());
        QByteArray request = "GET " + target + " HTTP/1.0\r\nHost: " + host + "\r\n";
        for (const auto& [name, value] : req.headers)
            request += name + ": " + value + "\r\n";
        socket.write(request + "\r\n");
    });
    QObject::connect(&socket, &QSslSocket::readyRead, &loop, take);
    QObject::connect(&socket, &QSslSocket::sslErrors, &loop, [&](const QList<QSslError>& errors) {
        fail(errors.isEmpty() ? QStringLiteral("TLS error") : errors.first().errorString());
    });
    QObject::connect(&socket, &QSslSocket::errorOccurred, &loop, [&](QAbstractSocket::SocketError e) {
        // After the head, the server closing the connection is the normal end of a body. The bytes
        // still buffered are taken first; if that take() fails, its error survives done().
        if (e == QAbstractSocket::RemoteHostClosedError && head_done) {
            take();
            return done();
        }
        fail(socket.errorString());
    });
    QObject::connect(&socket, &QSslSocket::disconnected, &loop, [&] {
        take();
        if (head_done)
            done();
        else
            fail(QStringLiteral("connection closed before a response"));
    });
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] { fail(QStringLiteral("timed out")); });
    // Each hop gets only what is left: with 5000 ms in all and 3200 ms spent, the next has 1800
    // ms.
    timer.start(static_cast<int>(std::max<qint64>(0, deadline.remainingTime())));

    socket.connectToHostEncrypted(url.host(), static_cast<quint16>(url.port(443)));
    // Connecting may fail at once, before the loop runs. quit() has no effect on a loop not yet
    // started, so entering it then would wait for the timer.
    if (!finished)
        loop.exec();
    if (!head_done && ex.error.isEmpty())
        ex.error = QStringLiteral("no response");
    // A close after 400 of 1000 announced bytes looks like a normal end to the handlers; it is
    // caught here.
    if (ex.head && ex.head->content_length >= 0 && ex.body.size() < ex.head->content_length && ex.error.isEmpty())
        ex.error = QStringLiteral("response cut short");
    socket.abort();
    return ex;
}

}  // namespace

Response get(const Request& request)
{
    Response res;
    const QDeadlineTimer deadline(request.timeout_ms);
    QUrl url = request.url;
    // The counter holds the redirects already followed, so a limit of 5 allows six exchanges.
    for (int redirects = 0;; ++redirects) {
        if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
            res.error = QStringLiteral("not an https address");
            return res;
        }
        const Exchange ex = exchange(request, url, deadline);
        // The status is kept even when the exchange failed after its head.
        if (ex.head)
            res.status = ex.head->status;
        if (!ex.error.isEmpty()) {
            res.error = ex.error;
            return res;
        }
        // A head is certain here, because exchange() reports an error whenever none was parsed.
        const int status = ex.head->status;
        const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
        if (redirect && !ex.head->location.isEmpty()) {
            // A relative Location such as /v2/x is resolved against the current address, not the
            // first one.
            const QUrl next = url.resolved(QUrl::fromEncoded(ex.head->location, QUrl::StrictMode));
            // The request's own headers are sent again on each hop; this check keeps them within
            // the origin they were meant for.
            if (!same_origin(request.url, next)) {
                res.error = QStringLiteral("redirect to another origin");
                return res;
            }
            if (redirects >= request.max_redirects) {
                res.error = QStringLiteral("too many redirects");
                return res;
            }
            url = next;
            continue;
        }
        // A 3xx without a place to go is no success either.
        if (status < 200 || status > 299) {
            res.error = QStringLiteral("HTTP status ") + QString::number(status);
            return res;
        }
        res.body = ex.body;
        return res;
    }
}

}  // namespace https_get
