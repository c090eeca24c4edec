/*
 * Writes one prefixed UTF-8 line straight to descriptor 2, carrying on after partial writes and
 * giving up silently when a write fails.
 */
#include "zandrel/diag.h"

#include <unistd.h>

namespace diag {

void line(const QString& text)
{
    const QByteArray bytes = "[Zandrel] " + text.toUtf8() + "\n";
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t w = ::write(2, p, static_cast<size_t>(left));
        if (w <= 0)
            return;
        p += w;
        left -= w;
    }
}

}  // namespace diag
