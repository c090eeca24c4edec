#pragma once
// One small HTTPS GET with hard limits on everything the server sends: the
// head (status line and headers) and the body each have a cap, checked as
// the bytes arrive, and the whole exchange, redirects included, has one
// deadline. Qt's network access manager keeps a response's headers in
// memory without a limit until they end, so a server that never ends them
// could fill memory until the time-out; this reads the socket itself.
//
// HTTP/1.0 over TLS (certificate and host name verified): the server
// closes the connection after one response and never sends it in chunks.
// Redirects are followed only to the same origin (scheme, host, port). No
// cookies, no cache, no proxy but Qt's application proxy.
//
// Runs a local event loop on the calling thread; callable from any thread.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <optional>

namespace https_get {

struct Request {
    QUrl url;                                      // https only
    QList<QPair<QByteArray, QByteArray>> headers;  // besides Host
    QSslConfiguration tls;                         // verification settings
    qsizetype max_head_bytes = 64 * 1024;
    qsizetype max_body_bytes = 256 * 1024;
    int timeout_ms = 5000;
    int max_redirects = 5;
};

struct Response {
    int status = 0;                   // of the last response; 0 when none arrived
    std::optional<QByteArray> body;   // a 2xx response's body; nothing on any failure
    QString error;                    // why there is no body
};

Response get(const Request& request);

}  // namespace https_get
