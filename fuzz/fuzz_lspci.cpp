// The word splitter used on `lspci -mm` lines. Any words it returns,
// single-quoted as a shell would and joined by spaces, split back into the
// same words.
#include "support.h"

#include "zandrel_pro/gpu.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<QStringList> words = gpu::split_words(QString::fromUtf8(fuzz::bytes(data, size)).trimmed());
    if (!words)
        return 0;
    QStringList quoted;
    for (QString w : *words)
        quoted << QLatin1Char('\'') + w.replace(QLatin1Char('\''), QStringLiteral("'\\''")) + QLatin1Char('\'');
    const std::optional<QStringList> again = gpu::split_words(quoted.join(QLatin1Char(' ')));
    fuzz::require(again.has_value() && *again == *words, "quoted words split back unchanged");
    return 0;
}
