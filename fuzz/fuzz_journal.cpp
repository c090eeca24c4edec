// Kernel-log text from journalctl, searched for the GPU hang markers that
// turn an unclean end into a crash dump. The text is read as the crash box
// reads it (the locale's encoding, bytes that do not decode dropped), and a
// marker counts only within one line: the answer is that of some single
// line.
#include "support.h"

#include "zandrel/vendor.h"

#include <QStringList>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QString text = QString::fromLocal8Bit(fuzz::bytes(data, size));
    text.remove(QChar::ReplacementCharacter);
    const bool whole = vendor::shows_gpu_hang(text);
    bool some_line = false;
    for (const QString& line : text.split(QLatin1Char('\n')))
        some_line = some_line || vendor::shows_gpu_hang(line);
    fuzz::require(whole == some_line, "a marker is found within one line");
    return 0;
}
